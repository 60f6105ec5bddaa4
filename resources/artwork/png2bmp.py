#!/usr/bin/env python3
"""Flattens an RGBA PNG from rsvg-convert onto a background colour and writes a 24-bit BMP.

--bmp writes an ordinary .bmp file (14-byte file header + DIB); --dib writes the bare DIB
(40-byte BITMAPINFOHEADER, no colour table, bottom-up BI_RGB rows) as the run/stop glyphs
are stored. The toolbar draws the bottom-left pixel's colour as transparent, so every pixel
the drawing touches is kept off that exact colour, and the bottom-left pixel must be blank.
Standard library only (zlib, struct).
"""
import argparse
import struct
import sys
import zlib


def read_png_rgba(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        sys.exit(f"{path}: expected 8-bit RGBA without interlacing")
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prev[i]
            upleft = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line
    return width, height, rows


def flatten(width, height, rows, background, path):
    """Composites onto the background; returns rows of (r, g, b) top to bottom."""
    nudged = tuple(c - 1 if c > 0 else 1 for c in background)
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            r, g, b, a = rows[y][4 * x:4 * x + 4]
            if a == 0:
                row.append(background)
                continue
            pixel = tuple((c * a + bg * (255 - a) + 127) // 255
                          for c, bg in zip((r, g, b), background))
            # Drawn pixels never take the transparent colour, or they would show as holes.
            row.append(nudged if pixel == background else pixel)
        out.append(row)
    if out[height - 1][0] != background or rows[height - 1][3] != 0:
        sys.exit(f"{path}: the bottom-left pixel must stay background")
    return out


def dib_bytes(width, height, pixels):
    stride = (width * 3 + 3) & ~3
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height,
                       3780, 3780, 0, 0)
    body = bytearray()
    for row in reversed(pixels):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        body += line
    return info + bytes(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--background", default="255,255,255", help="R,G,B")
    kind = parser.add_mutually_exclusive_group(required=True)
    kind.add_argument("--bmp", action="store_true", help="write a .bmp file")
    kind.add_argument("--dib", action="store_true", help="write a bare DIB resource")
    parser.add_argument("png")
    parser.add_argument("out")
    args = parser.parse_args()

    background = tuple(int(c) for c in args.background.split(","))
    width, height, rows = read_png_rgba(args.png)
    dib = dib_bytes(width, height, flatten(width, height, rows, background, args.png))
    if args.bmp:
        dib = b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, 14 + 40) + dib
    with open(args.out, "wb") as f:
        f.write(dib)


if __name__ == "__main__":
    main()
