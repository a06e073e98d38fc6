#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, and nothing that is already there.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config qt6-base-dev libblkid-dev
          libgtest-dev zlib1g-dev dosfstools mtools ntfs-3g fdisk util-linux gzip nasm
          # the repaired boot record is booted in an emulator
          qemu-system-x86
          # GUI: the X11 compositing check, the fonts the frame and pages use, Xvfb for the
          # program's own runs (tools/make_images.py needs python3-pil, optipng and
          # fonts-noto-core besides, only to redraw the pictures)
          libxcb1-dev fonts-liberation2 fonts-dejavu-core fonts-comic-neue fonts-noto-cjk
          xvfb xauth
          # the installed tree's checks: the desktop entry's, metainfo's and polkit policy's
          # validators (polkitd holds the policy's DTD), manual pages, bash completion
          desktop-file-utils appstream libxml2-utils polkitd man-db bash-completion
          # tools/package.sh: CPack's library dependencies
          dpkg-dev file
          # the window program's end-to-end test reads it over the accessibility bus and
          # clicks and types through the X test extension
          dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0 libx11-6 libxtst6)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
