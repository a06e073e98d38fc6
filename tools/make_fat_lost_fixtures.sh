#!/bin/sh
# Makes the FAT test images of deleted folders whose clusters after the first are lost (the
# FAT no longer links them), under tests/fixtures/fat, with mkfs.fat and mtools, patching the
# FAT and folder clusters by hand where mtools cannot make the layout:
#
#   lost_contiguous  FAT16, 4 KiB clusters: a deleted folder of 200 files with long names in
#                    four clusters in a row (made with empty files first, then filled in a
#                    shuffled order, so the files' data says nothing of the folder).
#   lost_moved       the same folder with its second cluster moved far away, a sub-folder
#                    whose entry lies in a lost cluster, and one file moved out of the lost
#                    cluster into a live folder and deleted there (its entry is met twice).
#   lost_layouts     FAT12 floppy: two deleted folders written the way mtools writes, each
#                    folder's second cluster after its files' data (one mcopy for all files,
#                    one mcopy per file), with 8.3 and long names.
#   lost_lookalike   FAT32: data of deleted files that looks like folder entries, wholly
#                    (a known deleted file) or in part (a file whose entry is gone).
#
# Each image comes with NAME.manifest: one line per deleted file the scan must find,
# "PATH<TAB>ORIGINAL NAME<TAB>SIZE", PATH as the scan names it (below "_orphaned" when its
# folder is unknown). A file holds its original name repeated ("NAME|NAME|…"), cut to size;
# "-" as the original name: other content, not checked.
#
# Usage: tools/make_fat_lost_fixtures.sh [OUTDIR]   (default: tests/fixtures/fat)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/tests/fixtures/fat}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1
export TZ=UTC

# content NAME SIZE FILE: what a fixture file holds.
content() {
    yes "$1|" | tr -d '\n' | head -c "$2" >"$3"
    touch -d '2024-05-20 09:15:00' "$3"
}

# The FAT editor: "chain IMG CLUSTER" prints a folder's chain; "move IMG FROM TO" moves a
# cluster's bytes and relinks the chain through it; "forget IMG FOLDER_CLUSTER NAME11" turns a
# deleted entry into one of an empty file, so that nothing names its data any more;
# "plant IMG PATH" writes a file of folder-shaped bytes (see below) for mcopy.
fatedit() {
    python3 - "$@" <<'EOF'
import struct, sys

def geometry(b):
    res = struct.unpack_from('<H', b, 14)[0]
    fats = b[16]
    size16 = struct.unpack_from('<H', b, 22)[0]
    fat_size = size16 or struct.unpack_from('<I', b, 36)[0]
    roots = struct.unpack_from('<H', b, 17)[0]
    per = b[13]
    total = struct.unpack_from('<H', b, 19)[0] or struct.unpack_from('<I', b, 32)[0]
    data = res + fats * fat_size + roots * 32 // 512
    clusters = (total - data) // per
    kind = 12 if clusters < 4085 else 16 if clusters < 65525 else 32
    if size16 == 0 and roots == 0:
        kind = 32
    return dict(res=res, fats=fats, fat_size=fat_size, per=per, data=data, kind=kind)

def get(b, g, c):
    base = g['res'] * 512
    if g['kind'] == 12:
        o = base + c + c // 2
        v = b[o] | (b[o + 1] << 8)
        return v >> 4 if c & 1 else v & 0xFFF
    if g['kind'] == 16:
        return struct.unpack_from('<H', b, base + c * 2)[0]
    return struct.unpack_from('<I', b, base + c * 4)[0] & 0x0FFFFFFF

def put(b, g, c, value):
    for f in range(g['fats']):
        base = (g['res'] + f * g['fat_size']) * 512
        if g['kind'] == 12:
            o = base + c + c // 2
            v = b[o] | (b[o + 1] << 8)
            v = (v & 0x000F) | (value << 4) if c & 1 else (v & 0xF000) | value
            b[o], b[o + 1] = v & 0xFF, v >> 8
        elif g['kind'] == 16:
            struct.pack_into('<H', b, base + c * 2, value)
        else:
            struct.pack_into('<I', b, base + c * 4, value)

def at(g, c):
    return (g['data'] + (c - 2) * g['per']) * 512

def chain(b, g, c):
    out = []
    while 2 <= c < 0xFF8 or (g['kind'] > 12 and 2 <= c < 0xFFF8) or (g['kind'] == 32 and 2 <= c < 0x0FFFFFF8):
        out.append(c)
        c = get(b, g, c)
        if len(out) > 100000:
            break
    return out

cmd, path = sys.argv[1], sys.argv[2]
if cmd == 'plant':
    # 2 KiB of well-formed deleted folder entries: what a file that is a copy of a folder
    # cluster looks like (so the sweep would take it if nothing claimed it).
    out = bytearray()
    for i in range(64):
        e = bytearray(b'\xe5' + ('LANT%03d' % i).encode() + b'TXT')
        e += bytes([0x20, 0, 0]) + struct.pack('<HHHHHHHI', 0x6000, 0x58B4, 0x58B4, 0, 0x6000,
                                               0x58B4, 300 + i, 100)
        out += e
    with open(path, 'wb') as f:
        f.write(out)
    sys.exit(0)
b = bytearray(open(path, 'rb').read())
g = geometry(b)
cs = g['per'] * 512
if cmd == 'chain':
    print(' '.join(map(str, chain(b, g, int(sys.argv[3])))))
elif cmd == 'move':
    src, dst = int(sys.argv[3]), int(sys.argv[4])
    assert get(b, g, dst) == 0
    b[at(g, dst):at(g, dst) + cs] = b[at(g, src):at(g, src) + cs]
    b[at(g, src):at(g, src) + cs] = bytes(cs)
    put(b, g, dst, get(b, g, src))
    put(b, g, src, 0)
    for c in range(2, 1 << 28):
        if get(b, g, c) == src:
            put(b, g, c, dst)
            break
elif cmd == 'forget':
    folder, name = int(sys.argv[3]), sys.argv[4].encode()
    base = at(g, folder) if folder else (g['res'] + g['fats'] * g['fat_size']) * 512
    for o in range(base, base + (cs if folder else 512 * 32), 32):
        if b[o] == 0xE5 and b[o + 1:o + 11] == name[1:]:
            struct.pack_into('<H', b, o + 20, 0)
            struct.pack_into('<H', b, o + 26, 0)
            struct.pack_into('<I', b, o + 28, 0)
            break
    else:
        sys.exit('entry not found')
open(path, 'wb').write(b)
EOF
}

# first_cluster IMG PATH: the first cluster of a folder, from mtools' own listing.
first_cluster() {
    mshowfat -i "$1" "::$2" | sed -n 's/.*<\([0-9]*\)[->].*/\1/p' | head -n 1
}

# holiday IMG: the folder of 200 files in four clusters in a row, filled in a shuffled order.
holiday() {
    mkdir -p "$work/empty" "$work/full"
    i=1
    while [ $i -le 200 ]; do
        name=$(printf 'Pic %03d.jpeg' $i)
        : >"$work/empty/$name"
        content "$name" $((500 + (i * 37) % 5500)) "$work/full/$name"
        i=$((i + 1))
    done
    mmd -i "$1" ::/Holiday
    (cd "$work/empty" && mcopy -i "$1" ./* ::/Holiday/)
    (cd "$work/full" && ls | sort -t ' ' -k2 -n | awk '{ print (NR * 7919) % 200, $0 }' |
        sort -n | cut -d ' ' -f 2- | tr '\n' '\0' |
        xargs -0 sh -c 'mcopy -o -i "$0" "$@" ::/Holiday/' "$1")
}

manifest_holiday() {  # PREFIX FIRST LAST [SKIP]: lines for Pic FIRST..LAST
    i=$2
    while [ $i -le $3 ]; do
        name=$(printf 'Pic %03d.jpeg' $i)
        [ "$i" = "${4:-0}" ] || printf '%s%s\t%s\t%d\n' "$1" "$name" "$name" $((500 + (i * 37) % 5500))
        i=$((i + 1))
    done
}

# lost_contiguous.
img=$work/lost_contiguous.img
mkfs.fat -C -F 16 -s 8 -i 31313131 -n CONTIG "$img" 20480 >/dev/null
holiday "$img"
mdeltree -i "$img" ::/Holiday
manifest_holiday "Holiday/" 1 200 >"$work/lost_contiguous.manifest"

# lost_moved.
img=$work/lost_moved.img
rm -rf "$work/empty" "$work/full"
mkfs.fat -C -F 16 -s 8 -i 32323232 -n MOVED "$img" 20480 >/dev/null
holiday "$img"
mmd -i "$img" ::/Holiday/Inner ::/Keep
for name in "inner one.txt" "inner two.txt" "inner three.txt"; do
    content "$name" 700 "$work/$name"
    mcopy -i "$img" "$work/$name" "::/Holiday/Inner/$name"
done
# Entries 2..127 of the first cluster hold Pic 001..063, the second cluster Pic 064..127.
mmove -i "$img" "::/Holiday/Pic 100.jpeg" "::/Keep/Pic 100.jpeg"
mdel -i "$img" "::/Keep/Pic 100.jpeg"
start=$(first_cluster "$img" /Holiday)
set -- $(fatedit chain "$img" "$start")
[ $# -eq 4 ] || { echo "Holiday should span four clusters, not: $*" >&2; exit 1; }
fatedit move "$img" "$2" 4500
mdeltree -i "$img" ::/Holiday
{
    manifest_holiday "Holiday/" 1 63
    manifest_holiday "_orphaned/" 64 200 100
    printf 'Keep/Pic 100.jpeg\tPic 100.jpeg\t%d\n' $((500 + (100 * 37) % 5500))
    for name in "inner one.txt" "inner two.txt" "inner three.txt"; do
        printf 'Holiday/Inner/%s\t%s\t700\n' "$name" "$name"
    done
} >"$work/lost_moved.manifest"

# lost_layouts.
img=$work/lost_layouts.img
mkfs.fat -C -F 12 -i 12341234 -n LAYOUTS "$img" 1440 >/dev/null
mmd -i "$img" "::/Camera one" "::/Camera two"
mkdir -p "$work/one"
: >"$work/lost_layouts.manifest"
i=1
while [ $i -le 30 ]; do
    name=$(printf 'IMG_%04d.JPG' $i)
    content "$name" $((900 + i * 61)) "$work/one/$name"
    printf 'Camera one/#%s\t%s\t%d\n' "$(echo "$name" | cut -c 2-)" "$name" $((900 + i * 61)) \
        >>"$work/lost_layouts.manifest"
    i=$((i + 1))
done
(cd "$work/one" && mcopy -i "$img" ./* "::/Camera one/")
i=1
while [ $i -le 24 ]; do
    name=$(printf 'Beach photo %02d.jpg' $i)
    content "$name" $((700 + i * 83)) "$work/$name"
    mcopy -i "$img" "$work/$name" "::/Camera two/$name"
    printf 'Camera two/%s\t%s\t%d\n' "$name" "$name" $((700 + i * 83)) >>"$work/lost_layouts.manifest"
    i=$((i + 1))
done
mdeltree -i "$img" "::/Camera one" "::/Camera two"

# lost_lookalike.
img=$work/lost_lookalike.img
mkfs.fat -C -F 32 -s 1 -i 32163216 -n LOOKALIKE "$img" 34000 >/dev/null
fatedit plant "$work/planted"
cp "$work/planted" "$work/known dump.bin"
mcopy -i "$img" "$work/known dump.bin" "::/known dump.bin"
# Folder entries for the first half of its first cluster, then text.
{ head -c 256 "$work/planted"; yes 'Lorem ipsum dolor sit amet, consectetur.' | head -c 3840; } \
    >"$work/partial.bin"
mcopy -i "$img" "$work/partial.bin" "::/PARTIAL.BIN"
content "Meeting notes.txt" 3000 "$work/notes.txt"
mcopy -i "$img" "$work/notes.txt" "::/Meeting notes.txt"
mdel -i "$img" "::/known dump.bin" "::/PARTIAL.BIN" "::/Meeting notes.txt"
fatedit forget "$img" 0 "PARTIAL BIN"
printf 'Meeting notes.txt\tMeeting notes.txt\t3000\nknown dump.bin\t-\t2048\n' >"$work/lost_lookalike.manifest"

for name in lost_contiguous lost_moved lost_layouts lost_lookalike; do
    gzip -9n <"$work/$name.img" >"$out/$name.img.gz"
    cp "$work/$name.manifest" "$out/$name.manifest"
done
ls -l "$out"
