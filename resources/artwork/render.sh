#!/bin/sh
# Renders the SVG sources in svg/ into the bitmaps and icons in rendered/, which are
# committed so that a build needs no renderer. Run it after changing a drawing.
# Needs rsvg-convert (Debian librsvg2-bin) and python3 (standard library only).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
svg=$here/svg
out=$here/rendered
appId=com.example.tarvik.orvn16
white=255,255,255
lightGrey=209,209,209

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# picture <svg name> <size> <background R,G,B> <--bmp|--dib> <output file>
picture() {
    rsvg-convert --width "$2" --height "$2" "$svg/$1.svg" --output "$tmp/$1.png"
    python3 "$here/png2bmp.py" --background "$3" "$4" "$tmp/$1.png" "$out/$5"
}

mkdir -p "$out"
picture open 40 $white --bmp open.bmp
picture save 34 $white --bmp save.bmp
picture addcmd 40 $white --bmp addcmd.bmp
picture insertcmd 40 $lightGrey --bmp insertcmd.bmp
picture option 40 $white --bmp option.bmp
picture about 40 $white --bmp about.bmp
picture logo 120 $white --bmp logo.bmp
picture run 40 $white --dib BMP_RUN.dib
picture stop 40 $white --dib BMP_STOP.dib

# Program icon in the freedesktop hicolor layout; the 32x32 one is also MAINICON.
for size in 32 48 64 128 256; do
    dir=$out/hicolor/${size}x$size/apps
    mkdir -p "$dir"
    rsvg-convert --width "$size" --height "$size" "$svg/icon.svg" --output "$dir/$appId.png"
done
mkdir -p "$out/hicolor/scalable/apps"
cp "$svg/icon.svg" "$out/hicolor/scalable/apps/$appId.svg"
