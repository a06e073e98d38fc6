#!/bin/sh
# FAT scan and recovery against The Sleuth Kit (fls -rd + tsk_recover) on one FAT32 image:
# FILES files with long names in FOLDERS folders; a third of the folders is deleted with
# mdeltree, and those folders are large enough to span several clusters, so that most of
# their entries lie in clusters the FAT no longer links to them; in the other folders a
# sixth of the files is deleted one by one. Reports, in one run:
#   - wall times of scan + recovery for quarnel-cli (with and without the search of lost
#     clusters) and for fls + tsk_recover, and their ratio;
#   - recall: deleted files recovered byte-identical anywhere in the output, and under their
#     real folder and name;
#   - the cost of the search of lost clusters on a cold cache (it reads the free clusters):
#     a scan without recovery, the image dropped from the page cache before each run.
#
# Usage: bench/fat_bench.sh [QUARNEL_CLI]
# Environment: BENCH_DIR (default /tmp/quarnel-fat-bench, the image is kept and reused),
#              BENCH_OUT (where the tools write, default BENCH_DIR; /dev/shm takes the
#              disk's write speed out), FILES (20000), FOLDERS (500), IMAGE_MIB (2048).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$here/build/cli/quarnel-cli}
dir=${BENCH_DIR:-/tmp/quarnel-fat-bench}
files=${FILES:-20000}
folders=${FOLDERS:-500}
image_mib=${IMAGE_MIB:-2048}
image=$dir/fat32-lost-$files-$folders.img
manifest=$dir/fat32-lost-$files-$folders.manifest
export MTOOLS_SKIP_CHECK=1

for tool in mkfs.fat mcopy mdel mdeltree fls tsk_recover python3 sha256sum dd bc /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "no quarnel-cli at $cli (give its path)" >&2; exit 1; }
mkdir -p "$dir"

if [ ! -s "$image" ] || [ ! -s "$manifest" ]; then
    echo "making $image ($files files in $folders folders)..." >&2
    start=$(date +%s)
    tree=$dir/tree
    rm -rf "$tree" "$image"
    # The tree, the list of what gets deleted and the manifest of the deleted files.
    python3 - "$tree" "$files" "$folders" "$dir/delete-files" "$dir/delete-folders" \
        "$manifest" <<'EOF'
import hashlib, os, random, sys
tree, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
delete_files, delete_folders, manifest = sys.argv[4], sys.argv[5], sys.argv[6]
rng = random.Random(20241216)
kinds = [("IMG_2024%04d holiday photo.jpg", 40_000, 400_000),
         ("Report %04d final version.docx", 5_000, 80_000),
         ("Notes from meeting %04d.txt", 200, 8_000),
         ("Scan %04d Übersicht naïve.pdf", 20_000, 200_000)]
folder_names = [f"Folder {n:03d} Trip to the coast" for n in range(folders)]
doomed = set(rng.sample(range(folders), max(1, folders // 3)))
# A deleted folder gets three times the files of a kept one: about 80 names of four entries
# each fill three clusters of 4 KiB.
weights = [3 if f in doomed else 1 for f in range(folders)]
owner = []
for f in range(folders):
    owner += [f] * weights[f]
deleted, by_folder = [], {}
for n in range(files):
    f = owner[n % len(owner)]
    pattern, low, high = kinds[n % len(kinds)]
    name = pattern % n
    rel = f"{folder_names[f]}/{name}"
    data = rng.randbytes(rng.randint(low, high))
    os.makedirs(os.path.join(tree, folder_names[f]), exist_ok=True)
    with open(os.path.join(tree, rel), "wb") as out:
        out.write(data)
    gone = f in doomed or rng.random() < 1 / 6
    if gone:
        deleted.append((rel, hashlib.sha256(data).hexdigest()))
        if f not in doomed:
            by_folder.setdefault(folder_names[f], []).append(name)
with open(delete_files, "w") as out:
    for folder, names in by_folder.items():
        for name in names:
            out.write(f"::/{folder}/{name}\n")
with open(delete_folders, "w") as out:
    for f in sorted(doomed):
        out.write(f"::/{folder_names[f]}\n")
with open(manifest, "w") as out:
    for rel, digest in deleted:
        out.write(f"{digest}  {rel}\n")
EOF
    mkfs.fat -C -F 32 -n BENCH "$image" $((image_mib * 1024)) >/dev/null
    (cd "$tree" && mcopy -s -i "$image" ./* ::/)
    tr '\n' '\0' <"$dir/delete-files" | xargs -0 -n 200 mdel -i "$image"
    tr '\n' '\0' <"$dir/delete-folders" | xargs -0 -n 20 mdeltree -i "$image"
    rm -rf "$tree"
    echo "image made in $(($(date +%s) - start)) s" >&2
fi

# recall DIR: "IDENTICAL AT_PATH TOTAL": deleted files of the manifest found byte-identical
# anywhere under DIR, and at their own path under DIR.
recall() {
    total=$(wc -l <"$manifest")
    [ -d "$1" ] || { echo "0 0 $total"; return; }
    at_path=$( (cd "$1" && sha256sum --quiet -c "$manifest" 2>/dev/null | grep -c ': FAILED' || true) |
        { read -r failed; echo $((total - failed)); })
    identical=$(find "$1" -type f -print0 | xargs -0 -r sha256sum | cut -d ' ' -f 1 | sort -u |
        join - "$dir/want" | wc -l)
    echo "$identical $at_path $total"
}

cut -d ' ' -f 1 "$manifest" | sort -u >"$dir/want"
# timed NAME COMMAND...: runs it; adds its wall time and its CPU time (user + system) to
# $dir/NAME.time ("WALL CPU"). On a machine shared with other jobs the CPU time is the
# steadier figure: the wall time then holds the waits for a core.
timed() {
    name=$1
    shift
    /usr/bin/time -f '%e %U %S' -o "$dir/$name.one" "$@" || true
    read -r wall user system <"$dir/$name.one"
    if [ -s "$dir/$name.time" ]; then
        read -r old_wall old_cpu <"$dir/$name.time"
    else
        old_wall=0 old_cpu=0
    fi
    echo "$(echo "$old_wall + $wall" | bc -l) $(echo "$old_cpu + $user + $system" | bc -l)" \
        >"$dir/$name.time"
}
wall_of() { cut -d ' ' -f 1 "$dir/$1.time"; }
cpu_of() { cut -d ' ' -f 2 "$dir/$1.time"; }
# Drops the image from the page cache (only this file; the rest of the machine is left alone).
drop_cache() { sync; dd if="$image" iflag=nocache count=0 status=none; }

out=${BENCH_OUT:-$dir}
ours=$out/out-quarnel
walk=$out/out-quarnel-walk
theirs=$out/out-tsk
rm -rf "$ours" "$walk" "$theirs" "$dir"/*.time
load=$(cut -d ' ' -f 1-3 /proc/loadavg)

# Cold cache: the scan alone, without and with the search of lost clusters.
drop_cache
timed cold_walk "$cli" scan "$image" --no-lost-clusters >/dev/null 2>&1
drop_cache
timed cold_lost "$cli" scan "$image" >/dev/null 2>&1

# Warm: every tool reads the image from the page cache. Each run starts with no dirty pages
# of the one before; the output is not synced inside the timing, for any tool.
cat "$image" >/dev/null
timed warm_walk "$cli" scan "$image" --no-lost-clusters >/dev/null 2>&1
timed warm_lost "$cli" scan "$image" >/dev/null 2>&1
sync
timed ours "$cli" scan "$image" --recover "$ours" >"$dir/quarnel.list" 2>"$dir/quarnel.err"
sync
timed walk "$cli" scan "$image" --no-lost-clusters --recover "$walk" >/dev/null 2>&1
sync
timed theirs sh -c 'fls -r -d -p "$1" >"$2"' sh "$image" "$dir/fls.list"
timed theirs sh -c 'tsk_recover "$1" "$2" >"$3" 2>&1' sh "$image" "$theirs" "$dir/tsk.log"

set -- $(recall "$ours")
our_identical=$1 our_path=$2 total=$3
set -- $(recall "$walk")
walk_identical=$1 walk_path=$2
set -- $(recall "$theirs")
their_identical=$1 their_path=$2
our_orphans=$(find "$ours/_orphaned" -type f 2>/dev/null | wc -l)
their_orphans=$(find "$theirs/\$OrphanFiles" -type f 2>/dev/null | wc -l)

printf 'image: %s (%s MiB, %s files in %s folders, %s deleted), output in %s\n' "$image" \
    "$image_mib" "$files" "$folders" "$total" "$out"
printf 'load average before the runs: %s (cores: %s)\n' "$load" "$(nproc)"
printf '%-36s %8s %8s  %-16s %s\n' "" "wall" "cpu" "byte-identical" "at folder+name"
row() {
    printf '%-36s %7.2fs %7.2fs  %-16s %s\n' "$1" "$(wall_of "$2")" "$(cpu_of "$2")" "$3/$total" \
        "$4/$total"
}
row "quarnel-cli scan --recover" ours "$our_identical" "$our_path"
row "quarnel-cli ... --no-lost-clusters" walk "$walk_identical" "$walk_path"
row "fls -rd + tsk_recover" theirs "$their_identical" "$their_path"
printf 'files below _orphaned: quarnel %s; below $OrphanFiles: tsk %s\n' "$our_orphans" \
    "$their_orphans"
printf 'ratio quarnel / tsk: wall %.3f, cpu %.3f\n' \
    "$(echo "$(wall_of ours) / $(wall_of theirs)" | bc -l)" \
    "$(echo "$(cpu_of ours) / $(cpu_of theirs)" | bc -l)"
printf 'scan alone, warm: %.2fs wall %.2fs cpu; with --no-lost-clusters %.2fs wall %.2fs cpu\n' \
    "$(wall_of warm_lost)" "$(cpu_of warm_lost)" "$(wall_of warm_walk)" "$(cpu_of warm_walk)"
printf 'scan alone, cold: %.2fs wall; with --no-lost-clusters %.2fs wall (the search: %.2fs)\n' \
    "$(wall_of cold_lost)" "$(wall_of cold_walk)" \
    "$(echo "$(wall_of cold_lost) - $(wall_of cold_walk)" | bc -l)"
