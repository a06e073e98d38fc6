#!/bin/bash
# Builds the images of deleted files whose clusters were taken by live files afterwards, under
# tests/fixtures/condition, with the real tools:
#
#   fat   FAT16 (512-byte clusters) made with mkfs.fat and mtools, which allocate the first
#         free clusters: a deleted file whose first cluster now holds a live file's data
#         (overwritten), one whose data ran on past a live file (the clusters after its first
#         ones belong to that live file: partly overwritten) and one left alone (intact).
#   ntfs  NTFS (1 KiB clusters) made with mkntfs and written through an ntfs-3g FUSE mount
#         (needs root): deleted files, then the free space filled to the last cluster, then
#         one filler file deleted again; a resident file and a file deleted after the fill
#         stay intact, a file wholly under the fillers is overwritten, one under them but for
#         the freed filler is partly overwritten.
#
# Each image comes with NAME.manifest: "CONDITION<TAB>SIZE<TAB>SHA256<TAB>PATH" for each deleted
# file, PATH as the scan lists it, SHA256 of the file as it was before it was deleted.
#
# Usage: tools/make_condition_fixtures.sh [OUTDIR]   (default: tests/fixtures/condition)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/tests/fixtures/condition}
work=$(mktemp -d)
mnt="$work/mnt"
mkdir -p "$out" "$mnt"
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt" || true
    rm -rf "$work"
}
trap cleanup EXIT
export MTOOLS_SKIP_CHECK=1
export TZ=UTC

gen() {  # gen FILE SIZE SEED: random bytes, the same for the same seed
    python3 -c 'import random,sys; r=random.Random(sys.argv[3]); open(sys.argv[1],"wb").write(r.randbytes(int(sys.argv[2])))' "$1" "$2" "$3"
    touch -d '2024-05-20 09:15:00' "$1"
}
note() {  # note MANIFEST CONDITION FILE PATH
    printf '%s\t%s\t%s\t%s\n' "$2" "$(stat -c %s "$3")" "$(sha256sum "$3" | cut -d' ' -f1)" \
        "$4" >>"$1"
}

# --- fat --------------------------------------------------------------------------------
img="$work/fat.img"
manifest="$out/fat.manifest"
: >"$manifest"
truncate -s 4M "$img"
mkfs.fat -F 16 -s 1 -n CONDITION "$img" >/dev/null
m() { "$@" -i "$img"; }
for f in spacer:1024 keep:2048 part:3072 gone:2048 intact:1536 new:2048; do
    gen "$work/${f%%:*}" "${f##*:}" "${f%%:*}"
done
m mmd ::live                               # cluster 2
m mcopy "$work/spacer" ::live/spacer.bin   # 3-4
m mcopy "$work/keep" ::live/keep.bin       # 5-8
m mdel ::live/spacer.bin                   # 3-4 free again
m mcopy "$work/part" ::part.jpg            # 3-4, then 9-12 after keep.bin
m mcopy "$work/gone" ::gone.jpg            # 13-16
m mcopy "$work/intact" ::intact.txt        # 17-19
m mdel ::gone.jpg
m mcopy "$work/new" ::live/new.bin         # 13-16: gone.jpg's clusters
m mdel ::part.jpg
m mdel ::intact.txt
note "$manifest" "partly overwritten" "$work/part" "#art.jpg"
note "$manifest" overwritten "$work/gone" "#one.jpg"
note "$manifest" intact "$work/intact" "#ntact.txt"
gzip -9 -n -c "$img" >"$out/fat.img.gz"

# --- ntfs -------------------------------------------------------------------------------
img="$work/ntfs.img"
manifest="$out/ntfs.manifest"
: >"$manifest"
truncate -s 4M "$img"
mkntfs -F -q -s 512 -c 1024 -L condition "$img" >/dev/null 2>&1
ntfs-3g "$img" "$mnt"
gen "$mnt/keep.bin" 5000 keep
gen "$mnt/gone.bin" 8192 ngone
gen "$mnt/part.bin" 16384 npart
gen "$mnt/intact.bin" 6144 nintact
gen "$mnt/small.txt" 300 nsmall
for f in gone part intact; do cp "$mnt/$f.bin" "$work/n$f"; done
cp "$mnt/small.txt" "$work/nsmall"
# The fillers' records exist before anything is deleted: a file made later would take the
# record of a deleted one, and a file whose record is reused cannot be found at all.
mkdir "$mnt/fill"
for i in $(seq 0 599); do : >"$mnt/fill/f$i"; done
umount "$mnt"
# Where part.bin lies: the LCN of its only run.
part_lcn=$(ntfsinfo -F part.bin -v "$img" 2>/dev/null | awk '/Runlist:/ {getline; print $2; exit}')
ntfs-3g "$img" "$mnt"
rm "$mnt/gone.bin" "$mnt/part.bin"
umount "$mnt"
# Fill every free cluster, 8 clusters a file, until the volume is full.
ntfs-3g "$img" "$mnt"
python3 - "$mnt/fill" <<'PY'
import os, sys
for i in range(600):
    path = os.path.join(sys.argv[1], "f%d" % i)
    try:
        with open(path, "r+b") as f:
            f.write((b"filler %d|" % i) * 1000)
            f.truncate(8192)
    except OSError:
        open(path, "wb").close()
        break
else:
    sys.exit("the fillers did not fill the volume")
PY
umount "$mnt"
# The filler in part.bin's first cluster goes again: its first clusters are free, the rest not.
owner=$(ntfscluster -c "$((part_lcn))" "$img" 2>/dev/null | sed -n 's/.*\/fill\/\(f[0-9]*\).*/\1/p' | head -1)
test -n "$owner"
ntfs-3g "$img" "$mnt"
rm "$mnt/fill/$owner" "$mnt/intact.bin" "$mnt/small.txt"
umount "$mnt"
note "$manifest" overwritten "$work/ngone" gone.bin
note "$manifest" "partly overwritten" "$work/npart" part.bin
note "$manifest" intact "$work/nintact" intact.bin
note "$manifest" intact "$work/nsmall" small.txt
gzip -9 -n -c "$img" >"$out/ntfs.img.gz"
ls -l "$out"
