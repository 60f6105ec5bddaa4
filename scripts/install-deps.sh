#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need, if any is missing, and
# generates the Chinese locales the tests run the window under. The AVR compiler, the Arduino
# core and simavr are for the exported sketches' tests; arduino-builder for the README's build of
# the example sketch with Debian's own Arduino tools.
set -e
packages="cmake ninja-build g++ pkg-config clang-format git qt6-base-dev qt6-serialport-dev qt6-qpa-plugins libgl-dev
fonts-noto-cjk qt6-translations-l10n desktop-file-utils appstream dpkg-dev file locales
gcc-avr avr-libc arduino-core-avr arduino-builder simavr libsimavr-dev"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

need_gen=""
for locale in zh_CN zh_TW; do
    locale -a 2>/dev/null | grep -qx "$locale.utf8" && continue
    grep -qx "$locale.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null ||
        echo "$locale.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    need_gen=1
done
if [ -n "$need_gen" ]; then
    echo "Generating the zh_CN and zh_TW locales"
    $sudo locale-gen
fi
