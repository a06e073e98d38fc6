#!/usr/bin/env bash
# Pictures of the window program's pages for the README, taken by the end-to-end test itself:
#   tools/make_screenshots.sh [BUILD_DIR]   (default build-dev; quarnel and grab_screen built)
# Writes docs/home.png, docs/volumes.png, docs/disks.png, docs/partitions.png, docs/results.png
# (a scanned folder with ticked files) and docs/preview.png (a deleted picture previewed).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-dev}
cmake --build "$build" --target quarnel grab_screen
dbus-run-session -- /usr/bin/python3 tests/app/window_end_to_end.py \
    --program "$build/app/quarnel" --grab "$build/tests/app/grab_screen" \
    --demo demo/demo.img.gz --shots docs
