#!/usr/bin/env bash
# Recovery of a few thousand deleted files through the results page beside
# `quarnel-cli scan --recover` of the same files, in one run. Build in Release first:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-rel --target quarnel-cli quarnel-export-bench
#   bench/export_bench.sh build-rel [FILES] [RUNS]
# The image (FILES deleted files of 1-64 KiB in 30 folders, the folders kept) is made with
# mkfs.fat and mtools in a private folder and removed at the end. The CLI's export time is
# its --recover run less its scan-only run, in each run; the page's is timed inside
# quarnel-export-bench from the folder's choice to the report. Medians (and best) of RUNS;
# both trees are compared.
# The work folder is made under $TMPDIR: TMPDIR=/dev/shm keeps the disk out of the times.
set -euo pipefail
build=${1:?usage: bench/export_bench.sh BUILD_DIR [FILES] [RUNS]}
files=${2:-3000}
runs=${3:-3}
cli=$build/cli/quarnel-cli
page=$build/bench/quarnel-export-bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

python3 - "$work/files" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i % 30))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%05d.bin" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 65536)))
PY
kib=$(( $(du -sk "$work/files" | cut -f1) * 2 + 32768 ))
mkfs.fat -F 32 -C "$work/fat.img" "$kib" >/dev/null
(cd "$work/files" && mcopy -s -i "$work/fat.img" d* ::/)
for d in "$work"/files/d*; do
    mdel -i "$work/fat.img" "::/$(basename "$d")/*"
done

now() { date +%s.%N; }
best() { sort -g | head -1; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $files files, $(du -sh "$work/files" | cut -f1)"
cli_exports=() page_times=()
for r in $(seq "$runs"); do
    t0=$(now); "$cli" scan "$work/fat.img" >/dev/null; t1=$(now)
    rm -rf "$work/cli"
    "$cli" scan "$work/fat.img" --recover "$work/cli" >/dev/null 2>&1; t2=$(now)
    cli_export=$(echo "($t2 - $t1) - ($t1 - $t0)" | bc)
    cli_exports+=("$cli_export")
    rm -rf "$work/page" && mkdir "$work/page"
    line=$("$page" "$work/fat.img" "$work/page" 2>/dev/null)
    page_times+=("$(echo "$line" | sed -n 's/.*, \([0-9.]*\) s$/\1/p')")
    printf '  run %d: CLI export %.3f s; %s\n' "$r" "$cli_export" "$line"
done
written=$(find "$work/cli" -type f | wc -l)
if diff -r "$work/cli" "$work/page" >/dev/null; then same="the same files, byte for byte"
else same="DIFFERENT files"; fi
cli_median=$(printf '%s\n' "${cli_exports[@]}" | median)
page_median=$(printf '%s\n' "${page_times[@]}" | median)
printf 'export of %d files, median (best) of %d runs: quarnel-cli %.3f s (%.3f s), results page %.3f s (%.3f s)\n' \
    "$written" "$runs" "$cli_median" "$(printf '%s\n' "${cli_exports[@]}" | best)" \
    "$page_median" "$(printf '%s\n' "${page_times[@]}" | best)"
printf 'ratio page / CLI (medians): %.2f; %s\n' "$(echo "$page_median / $cli_median" | bc -l)" "$same"
