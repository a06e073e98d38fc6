#!/usr/bin/env bash
# Builds Quarnel and shows it on the bundled demo disk image: with a display, the window opens
# on the image; without one, quarnel-cli recovers the image's deleted files into
# out/recovered and the way to open the window is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
mkdir -p out
gzip -dc demo/demo.img.gz > out/demo.img
window=build/app/quarnel
cli=build/cli/quarnel-cli
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BUILD_TESTS=OFF >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -f app/CMakeLists.txt ]; then
    cmake --build build --target quarnel quarnel-cli -j2
    echo "== opening the window on the demo image: $window --image out/demo.img"
    exec "$window" --image out/demo.img
fi

cmake --build build --target quarnel-cli -j2
echo "== volumes of the demo image"
$cli volumes --image out/demo.img
rm -rf out/recovered
for part in 1 2; do
    echo "== partition $part: deleted files, recovered into out/recovered/partition-$part"
    $cli scan out/demo.img --partition $part --recover out/recovered/partition-$part
done
echo "== recovered files"
find out/recovered -type f | sort
echo
if [ -f app/CMakeLists.txt ]; then
    echo "No display here, so the command line showed the demo. On a desktop, open the window on"
    echo "the same image with:  cmake --build build --target quarnel && $window --image out/demo.img"
fi
