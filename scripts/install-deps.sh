#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, if any is missing.
set -e
packages="cmake ninja-build g++ pkg-config clang-format git qt6-base-dev qt6-serialport-dev qt6-qpa-plugins libgl-dev
fonts-noto-cjk qt6-translations-l10n desktop-file-utils appstream dpkg-dev file"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
