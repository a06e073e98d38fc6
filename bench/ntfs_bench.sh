#!/bin/bash
# NTFS benchmark: a 2 GiB NTFS image with many small files in many folders, a third of them
# deleted (whole folders and single files), scanned and recovered by quarnel-cli, by The
# Sleuth Kit (fls -rd, tsk_recover) and by ntfsundelete. Reports wall time, peak memory and
# recall: deleted files recovered byte-identical (anywhere, matched by their unique names)
# and under their real folder path, against a manifest written while deleting.
#
# The leaf folders sit in groups of 25 below the root (1,000 leaf folders: 1,040 folders).
# Every fourth leaf folder carries named streams that fill its file record, so its name sits
# in an extension record behind an attribute list; deleting such a folder through ntfs-3g
# removes that name, and only what the volume still holds elsewhere (freed extension
# records, removed entries left in the group's index) can give it back. The script counts
# the names quarnel-cli found in each place and how many of the lost names the image no
# longer holds anywhere (a raw search for their UTF-16 text).
#
# Usage: bench/ntfs_bench.sh [FILES] [FOLDERS] [WORK_DIR]
#        (defaults: 100000 files, 1000 leaf folders, /tmp/quarnel-ntfs-bench)
# Env:   QUARNEL_CLI  path of quarnel-cli (default: build/cli/quarnel-cli under the source tree)
#        OUT_DIR      where the tools write their files (default: a folder in /dev/shm, so that
#                     each run measures the tool and not the target file system's inode
#                     allocator, which slows down right after many files were deleted)
# Needs: root and FUSE (ntfs-3g mount), mkntfs, ntfs-3g, sleuthkit, python3, GNU time.
# The image is kept in WORK_DIR and reused while FILES and FOLDERS stay the same.
set -euo pipefail

files=${1:-100000}
folders=${2:-1000}
work=${3:-/tmp/quarnel-ntfs-bench}
src=$(cd "$(dirname "$0")/.." && pwd)
cli=${QUARNEL_CLI:-$src/build/cli/quarnel-cli}
[ -x "$cli" ] || { echo "quarnel-cli not found at $cli (set QUARNEL_CLI)" >&2; exit 2; }
mkdir -p "$work"
cd "$work"
img="$work/bench.img"
tag="$files-$folders-lostnames"

# 1. The image, made once: files written through ntfs-3g, then a third deleted.
if [ ! -f "$img" ] || [ "$(cat made 2>/dev/null)" != "$tag" ]; then
    rm -f "$img" made manifest.tsv lost_folders.txt
    mkdir -p mnt
    truncate -s 2G "$img"
    mkntfs -F -q -f -L bench "$img" 2>/dev/null
    ntfs-3g -o big_writes "$img" mnt
    start=$(date +%s)
    python3 - mnt "$files" "$folders" <<'PY'
import hashlib, os, random, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(2026)
words = ["holiday", "photos", "scans", "invoices", "projects", "music", "old", "backup",
         "tax", "family", "garden", "school", "reports", "drafts"]
groups = max(1, folders // 25)
group_names = [f"g{g:02d} " + " ".join(rng.sample(words, 1 + g % 3)) for g in range(groups)]
for name in group_names:
    os.mkdir(f"{root}/{name}")
leaf = []
for d in range(folders):
    # Names of different lengths, as people give them: index entries of different sizes.
    name = f"{group_names[d % groups]}/d{d:04d} " + " ".join(rng.sample(words, 1 + d % 4))
    os.mkdir(f"{root}/{name}")
    if d % 4 == 0:
        # Named streams (thumbnails, zone marks) fill the folder's record: its name moves to
        # an extension record behind an attribute list.
        for s in range(8):
            os.setxattr(f"{root}/{name}", f"user.stream{s}", rng.randbytes(200))
    leaf.append(name)
paths = []
for i in range(files):
    d = i % folders
    # Unique names, so tools that recover into one flat folder can be matched too.
    path = f"{leaf[d]}/f{i:06d}.dat"
    size = rng.choice([200, 700, 1500, 3000, 6000, 12000, 30000])
    data = rng.randbytes(size)
    with open(f"{root}/{path}", "wb") as f:
        f.write(data)
    paths.append((path, size, hashlib.sha256(data).hexdigest()))
# A third deleted: every sixth folder whole, and every fifth file of the other folders.
gone_folders = {d for d in range(folders) if d % 6 == 0}
with open("manifest.tsv", "w") as m:
    for i, (path, size, digest) in enumerate(paths):
        d = i % folders
        if d in gone_folders or i % 5 == 0:
            m.write(f"{path}\t{size}\t{digest}\n")
            os.remove(f"{root}/{path}")
# The deleted folders whose name sat in an extension record, for the lost-name count.
with open("lost_folders.txt", "w") as lost:
    for d in sorted(gone_folders):
        os.rmdir(f"{root}/{leaf[d]}")
        if d % 4 == 0:
            lost.write(leaf[d] + "\n")
PY
    sync
    umount mnt
    echo "$tag" > made
    echo "image made in $(( $(date +%s) - start )) s" >&2
fi
deleted=$(wc -l < manifest.tsv)

# 2. The runs, each from a warm page cache, with wall time and peak memory.
out=${OUT_DIR:-/dev/shm/quarnel-ntfs-bench-out}
rm -rf "$out"
mkdir -p "$out"
cat "$img" > /dev/null
measure() {  # measure NAME COMMAND... ; appends "NAME seconds peak_kib" to times.txt
    local name=$1
    shift
    /usr/bin/time -f "%e %M" -o time.out "$@" > "$name.out" 2> "$name.err" || true
    echo "$name $(cat time.out)" >> times.txt
}
rm -f times.txt
measure quarnel_scan "$cli" scan "$img"
measure quarnel_recover "$cli" scan "$img" --recover "$out/quarnel"
"$cli" scan "$img" --json > quarnel.json 2> /dev/null || true
measure fls fls -rd -p "$img"
measure tsk_recover tsk_recover "$img" "$out/tsk"
measure ntfsundelete_scan ntfsundelete --scan "$img"
mkdir -p "$out/undelete"
measure ntfsundelete_recover ntfsundelete "$img" --undelete --match '*' --destination "$out/undelete" \
    --truncate --force

# 3. Recall against the manifest: byte-identical under the real folder path ("tree"), and
# byte-identical anywhere in the tool's output ("any", matched by the unique file name).
python3 - "$out" "$img" <<'PY' > recall.txt
import hashlib, json, mmap, os, re, sys
out, img = sys.argv[1], sys.argv[2]
rows = [line.rstrip("\n").split("\t") for line in open("manifest.tsv")]
def digest(p):
    try:
        with open(p, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError:
        return None
def tree(top):
    return sum(1 for path, size, d in rows if digest(os.path.join(top, path)) == d)
def anywhere(top):
    where = {}
    for folder, _, names in os.walk(top):
        for name in names:
            where.setdefault(name, []).append(os.path.join(folder, name))
    return sum(1 for path, size, d in rows
               if any(digest(p) == d for p in where.get(os.path.basename(path), [])))
listed = {line.rsplit("/", 1)[-1].split()[0] for line in open("fls.out") if ".dat" in line}
for tool in ("quarnel", "tsk"):
    print(f"{tool}_recover {tree(f'{out}/{tool}')} {anywhere(f'{out}/{tool}')}")
print("ntfsundelete_recover -", anywhere(f"{out}/undelete"))
print("fls_listed", sum(1 for path, size, d in rows if os.path.basename(path) in listed))
# The lost names: where quarnel-cli found them, and which the image holds nowhere.
lost = [line.rstrip("\n") for line in open("lost_folders.txt")]
entries = json.load(open("quarnel.json"))["entries"]
by_path = {e["path"]: e for e in entries}
sources = {}
for path in lost:
    e = by_path.get(path)
    where = e.get("name_found_in", "own record") if e else "not named"
    sources[where] = sources.get(where, 0) + 1
with open(img, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
    names = [p.rsplit("/", 1)[-1] for p in lost]
    pattern = re.compile(b"|".join(re.escape(n.encode("utf-16-le")) for n in names))
    held = {m_.group(0).decode("utf-16-le") for m_ in pattern.finditer(m)}
print("lost_names", len(lost), "held_on_disk", sum(1 for n in names if n in held),
      " ".join(f"{k.replace(' ', '_')}={v}" for k, v in sorted(sources.items())),
      "folder_N", sum(1 for e in entries if e["folder"] and
                      re.fullmatch(r"_orphaned/folder-\d+", e["path"])),
      "reused_listed", sum(1 for e in entries if e.get("record_reused")))
PY

# 4. The table.
echo "NTFS benchmark: $files files in $folders leaf folders, $deleted deleted, 2 GiB image"
printf '%-22s %10s %12s %16s %16s\n' tool seconds peak_MiB "under_real_path" "byte-identical"
while read -r name secs kib; do
    tree=$(awk -v n="$name" -v d="$deleted" '$1 == n {print ($2 == "-" ? "-" : $2 "/" d)}' recall.txt)
    any=$(awk -v n="$name" -v d="$deleted" '$1 == n {print $3 "/" d}' recall.txt)
    printf '%-22s %10s %12.1f %16s %16s\n' "$name" "$secs" "$(echo "$kib / 1024" | bc -l)" \
        "$tree" "$any"
done < times.txt
grep fls_listed recall.txt | awk -v n="$deleted" '{print "fls lists " $2 "/" n " deleted files by name"}'
grep lost_names recall.txt | sed 's/^/quarnel-cli: /'
rm -rf "$out"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
t() { awk -v n="$1" '$1 == n {print $2}' times.txt; }
echo "scan ratio quarnel/fls: $(ratio "$(t quarnel_scan)" "$(t fls)")," \
    "quarnel/ntfsundelete: $(ratio "$(t quarnel_scan)" "$(t ntfsundelete_scan)")"
echo "recover ratio quarnel/tsk_recover: $(ratio "$(t quarnel_recover)" "$(t tsk_recover)")," \
    "quarnel/ntfsundelete: $(ratio "$(t quarnel_recover)" "$(t ntfsundelete_recover)")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
