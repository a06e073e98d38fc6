#!/usr/bin/env bash
# Median repaint time of the idle 800 x 600 main-window frame under Xvfb, beside the same
# window painted the first design's way (every page rendered into the frame picture on each
# paint). Build in Release first:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-rel --target quarnel-frame-bench
#   bench/frame_bench.sh build-rel [ROUNDS]
set -euo pipefail
build=${1:?usage: bench/frame_bench.sh BUILD_DIR [ROUNDS]}
rounds=${2:-400}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/quarnel-frame-bench" "$rounds" 2>/dev/null
