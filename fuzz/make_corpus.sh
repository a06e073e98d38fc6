#!/bin/bash
# Makes the seed corpora under fuzz/corpus/<target>/ from the test fixtures and from small
# volumes made here with mkfs.fat and mtools. Seeds keep only the part of an image that is
# not blank: the FAT and NTFS targets read zeros up to the size the boot sector gives.
# Needs python3, mkfs.fat and mtools. Usage: fuzz/make_corpus.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$here/tests/fixtures"
corpus="$here/fuzz/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC

rm -rf "$corpus"
mkdir -p "$corpus"/{fuzz_fat_scan,fuzz_ntfs_scan,fuzz_ntfs_record,fuzz_ntfs_index,fuzz_sigscan}
mkdir -p "$corpus"/{fuzz_partition_search,fuzz_sav_load,fuzz_language_file}

# Small FAT volumes of each type: long names, a deleted file, a deleted folder tree.
small_fat() {  # small_fat NAME FAT_BITS KIB [mkfs options]
    local img="$work/$1.img"
    mkfs.fat -C -F "$2" "${@:4}" -i 12345678 "$img" "$3" >/dev/null 2>&1
    mmd -i "$img" ::/Docs "::/Old Projects" "::/Old Projects/Sub"
    local i
    for i in "readme.txt:300" "Long file name.txt:1500" "Docs/report.pdf:2600" \
             "Old Projects/notes.txt:700" "Old Projects/Sub/deep.bin:1200" "gone.jpg:3000"; do
        (set +o pipefail; yes "${i%%:*}|" | tr -d '\n' | head -c "${i##*:}" > "$work/file")
        mcopy -i "$img" "$work/file" "::/${i%%:*}"
    done
    mdel -i "$img" ::/gone.jpg "::/Docs/report.pdf"
    mdeltree -i "$img" "::/Old Projects"
}
small_fat fat12 12 256
small_fat fat16 16 4200 -s 1
# mtools cannot write a FAT32 volume this small, which the reader accepts: fill a full-size
# one, then move its first clusters and their FAT entries into a small one (python below).
small_fat fat32big 32 33800 -s 1 -f 1
mkfs.fat -C -F 32 -s 1 -f 1 -i 12345678 "$work/fat32.img" 2048 >/dev/null 2>&1

# The unblank prefix of an image, in whole sectors; or some byte ranges of it.
python3 - "$work" "$fixtures" "$corpus" <<'PY'
import gzip, hashlib, os, struct, sys
work, fixtures, corpus = sys.argv[1:4]

def fixture(name):
    with gzip.open(os.path.join(fixtures, name + ".gz")) as f:
        return f.read()

def prefix(data, limit=None):
    end = len(data) if limit is None else min(limit, len(data))
    while end > 0 and data[end - 1] == 0:
        end -= 1
    return data[: (end + 511) // 512 * 512]

def seed(target, name, data):
    with open(os.path.join(corpus, target, name), "wb") as f:
        f.write(data)

def geometry(data):
    reserved = struct.unpack_from("<H", data, 0x0E)[0]
    fat_size = struct.unpack_from("<I", data, 0x24)[0]
    return reserved * 512, (reserved + fat_size * data[0x10]) * 512

big = open(os.path.join(work, "fat32big.img"), "rb").read()
small = bytearray(open(os.path.join(work, "fat32.img"), "rb").read())
clusters = 64
(big_fat, big_data), (small_fat, small_data) = geometry(big), geometry(small)
small[small_fat:small_fat + 4 * clusters] = big[big_fat:big_fat + 4 * clusters]
small[small_data:small_data + 512 * (clusters - 2)] = big[big_data:big_data + 512 * (clusters - 2)]
open(os.path.join(work, "fat32.img"), "wb").write(small)

# FAT: the small volumes, and the floppy fixture.
for name in ("fat12", "fat16", "fat32"):
    seed("fuzz_fat_scan", name, prefix(open(os.path.join(work, name + ".img"), "rb").read()))
seed("fuzz_fat_scan", "fixture_fat12", prefix(fixture("fat/fat12.img")))
# Deleted folders whose later clusters only the search of lost clusters finds.
seed("fuzz_fat_scan", "fixture_lost_layouts", prefix(fixture("fat/lost_layouts.img")))

# NTFS: boot sector and MFT zone of the fixtures (file data outside it reads as zeros).
ntfs = {name: fixture(f"ntfs/{name}.img") for name in ("mixed", "sector4k", "lostnames")}
for name, data in ntfs.items():
    sector = struct.unpack_from("<H", data, 0x0B)[0]
    cluster = sector * data[0x0D]
    mft = struct.unpack_from("<Q", data, 0x30)[0] * cluster
    raw = data[0x40]
    record = 1 << (256 - raw) if raw >= 128 else raw * cluster
    # The MFT's own extent: as many records as are in use before the first blank run.
    end = mft
    blank = 0
    while end + record <= len(data) and blank < 8:
        blank = blank + 1 if data[end:end + 4] != b"FILE" else 0
        end += record
    seed("fuzz_ntfs_scan", name, prefix(data[:end]))
    # The records one by one, for the record parser (distinct ones only).
    seen = set()
    for at in range(mft, end, record):
        rec = data[at:at + record]
        if rec[:4] == b"FILE" and hashlib.sha1(rec).digest() not in seen and len(seen) < 24:
            seen.add(hashlib.sha1(rec).digest())
            seed("fuzz_ntfs_record", "%s_%d" % (name, (at - mft) // record), rec)

# Index search: the lost-names fixture's index blocks and the records whose unused end holds
# removed entries or a removed $FILE_NAME, each after the number of the folder it belongs to.
lost = ntfs["lostnames"]
cluster = struct.unpack_from("<H", lost, 0x0B)[0] * lost[0x0D]
mft = struct.unpack_from("<Q", lost, 0x30)[0] * cluster
for at in range(0, len(lost) - 4096, cluster):
    if lost[at:at + 4] == b"INDX":
        first = at + 0x18 + struct.unpack_from("<I", lost, at + 0x18)[0]
        folder = struct.unpack_from("<Q", lost, first + 0x10)[0] & 0xFFFFFFFFFFFF
        seed("fuzz_ntfs_index", "indx_%d" % (at // cluster), struct.pack("<Q", folder) + lost[at:at + 4096])
for number in range(64, 128):
    rec = lost[mft + number * 1024:mft + (number + 1) * 1024]
    base = struct.unpack_from("<Q", rec, 0x20)[0] & 0xFFFFFFFFFFFF
    in_use, flags = struct.unpack_from("<I", rec, 0x18)[0], struct.unpack_from("<H", rec, 0x16)[0]
    folder_record = base == 0 and flags & 2
    freed_extension = base != 0 and not flags & 1
    if rec[:4] == b"FILE" and (folder_record or freed_extension) and any(rec[in_use:1022]):
        seed("fuzz_ntfs_index", "record_%d" % number, struct.pack("<Q", base or number) + rec)

# Carving: each file of the carving fixture on its own, and one stretch with several.
carve = fixture("carve/carve.img")
with open(os.path.join(fixtures, "carve/carve.manifest")) as f:
    for line in f:
        if line.startswith("#") or not line.strip():
            continue
        name, offset, size = line.split()[:3]
        offset, size = int(offset), int(size)
        # A first byte of 0 hands the file straight to the end-finders.
        seed("fuzz_sigscan", "%d_%s" % (offset, name), b"\0" + carve[offset:offset + size + 512])
# A first byte of 1: the whole scan.
seed("fuzz_sigscan", "scan_stretch", b"\1" + carve[12288:36864])
seed("fuzz_sigscan", "scan_tail", b"\1" + carve[122880:])
# The cases fixture: GIMP images and text files on their own, a JPEG in two pieces with the
# noise between them (for the end-finder and for the whole scan).
cases = fixture("carve/cases.img")
with open(os.path.join(fixtures, "carve/cases.manifest")) as f:
    for line in f:
        if line.startswith("#") or not line.strip():
            continue
        name, offset, size, _, expect = line.split()[:5]
        offset, size = int(offset), int(size)
        if name.endswith((".xcf", ".sh", ".py", ".svg", ".html", ".json", ".csv")):
            seed("fuzz_sigscan", "cases_%d_%s" % (offset, name), b"\0" + cases[offset:offset + size + 512])
        elif expect == "split" and name in ("split_noise.jpg", "split_restarts.jpg"):
            second = int(line.split()[6])
            end = second + size - int(line.split()[5])
            seed("fuzz_sigscan", "cases_%d_%s" % (offset, name), b"\0" + cases[offset:end + 512])
            seed("fuzz_sigscan", "scan_%s" % name, b"\1" + cases[offset:end + 512])

# Partition search: a small disk with an MBR, a FAT32 volume and an NTFS boot sector.
fat32 = open(os.path.join(work, "fat32.img"), "rb").read()
mbr = fixture("fat/disk.img")[:512]
disk = bytearray(512 * 64)
disk[:512] = mbr
disk[512 * 8:512 * 8 + 512 * 16] = fat32[:512 * 16]
disk[512 * 40:512 * 40 + 512 * 16] = ntfs["mixed"][:512 * 16]
seed("fuzz_partition_search", "disk", bytes(disk))
seed("fuzz_partition_search", "fat32", fat32[:512 * 40])
seed("fuzz_partition_search", "ntfs", ntfs["mixed"][:512 * 32])

# Scan-result files: a header with the device path, then 32-byte records.
def sav(path, records):
    out = path.encode().ljust(256, b"\0")
    for index, start, size, ext in records:
        out += struct.pack("<QQQ8s", index, start, size, ext.encode())
    return out
seed("fuzz_sav_load", "plain", sav("/dev/sdb1", [(0, 12288, 1895, "jpg"), (1, 15360, 11008, "png"),
                                                  (2, 51712, 2392, "pdf")]))
seed("fuzz_sav_load", "sparse_indexes", sav("/tmp/disk.img@2", [(7, 0, 1, "txt"),
                                                                 (7, 512, 2, "txt"),
                                                                 (3, 1024, 3, "mp4xxxxx")]))
# A result with its fragment map: flags, the result's length, the result, map entries.
pieces = sav("/dev/sdb1", [(0, 81920, 9419, "jpg"), (1, 86016, 608, "gif")])
seed("fuzz_sav_load", "with_fragments",
     b"\x80" + struct.pack("<H", len(pieces)) + pieces + struct.pack("<QQQ", 0, 4096, 90112))

# Language files: the shipped one's first sections, and the grammar's corners.
with open(os.path.join(os.path.dirname(fixtures), "..", "language.ini"), "rb") as f:
    shipped = f.read()
seed("fuzz_language_file", "shipped", shipped[: shipped.find(b"[", 200)] if b"[" in shipped[200:] else shipped)
seed("fuzz_language_file", "corners",
     b'[English]\nhome_text1="Start\\tnow\\n"\n  [ Deutsch ]  \nhome_text1 = "Los"\n'
     b'broken line\nkey="unterminated\n[]\n=""\n[English]\r\nx="\\\\n"\r\n')
PY
for t in "$corpus"/*; do
    echo "$(basename "$t"): $(ls "$t" | wc -l) seeds, $(du -sk "$t" | cut -f1) KiB"
done
