#!/usr/bin/env bash
# Builds the Debian package of both programs, out/quarnel_VERSION_ARCH.deb, with CPack:
# an optimised build installed under /usr, its library dependencies found by dpkg-shlibdeps,
# the fonts and display plugins of the window program named besides. Install it with
#   sudo apt install ./out/quarnel_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
build=build-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQUARNEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2
rm -f "$build"/quarnel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
mkdir -p out
rm -f out/quarnel_*.deb
cp "$build"/quarnel_*.deb out/
deb=$(ls out/quarnel_*.deb)
echo "== $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
