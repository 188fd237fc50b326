#!/usr/bin/env python3
"""Builds a fix-layer tile ROM from the glyph file.

Every glyph becomes the 8x8 tile whose number is its ASCII code; tile 0x7F is
a solid block. The "system" style draws ink in colour 1; the "game" style adds
a drop shadow in colour 2 below and to the right of the ink, so a screenshot
tells at once which of the two fonts the fix layer is drawing.
"""
import argparse
import sys


def read_glyphs(path):
    glyphs = {}
    name = None
    rows = []
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#") and name is None:
                continue
            if line.startswith("char "):
                name = line[5:]
                rows = []
                continue
            rows.append(line)
            if len(rows) == 7:
                glyphs[ord(name)] = rows
                name = None
    return glyphs


def glyph_pixels(rows, style):
    px = [[0] * 8 for _ in range(8)]
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch == "#":
                px[y][x] = 1
    if style == "game":
        for y in range(7, -1, -1):
            for x in range(7, -1, -1):
                if px[y][x] == 0 and x > 0 and y > 0 and px[y - 1][x - 1] == 1:
                    px[y][x] = 2
    return px


def encode_tile(px):
    # Each row is spread over four bytes: pixels 4-5, 6-7, 0-1, 2-3, left pixel
    # in the low nibble.
    out = bytearray(32)
    for r in range(8):
        for pair, base in ((0, 16), (1, 24), (2, 0), (3, 8)):
            lo = px[r][2 * pair]
            hi = px[r][2 * pair + 1]
            out[base + r] = lo | (hi << 4)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("glyphs")
    ap.add_argument("output")
    ap.add_argument("--style", choices=("system", "game"), required=True)
    ap.add_argument("--size", type=lambda s: int(s, 0), required=True)
    a = ap.parse_args()
    rom = bytearray(a.size)
    glyphs = read_glyphs(a.glyphs)
    for code, rows in glyphs.items():
        rom[code * 32:code * 32 + 32] = encode_tile(glyph_pixels(rows, a.style))
    rom[0x7F * 32:0x80 * 32] = encode_tile([[1] * 8 for _ in range(8)])
    with open(a.output, "wb") as f:
        f.write(rom)
    return 0


if __name__ == "__main__":
    sys.exit(main())
