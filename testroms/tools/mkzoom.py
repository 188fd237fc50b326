#!/usr/bin/env python3
"""Builds the 64 KB vertical-shrink table.

Entry vs * 256 + i tells which of the 256 source lines of a sprite column
(tile index * 16 + row) line i shows at vertical shrink vs: lines 0..vs show
the source lines spread evenly, i * 256 // (vs + 1), so vs = 255 is full size
and vs = 127 shows every second line. Lines past vs point at the last line
of the column's last tile (0xFF), which the demo game keeps blank.
"""
import sys


def main():
    table = bytearray(0x10000)
    for vs in range(256):
        for i in range(256):
            table[vs * 256 + i] = (i * 256) // (vs + 1) if i <= vs else 0xFF
    with open(sys.argv[1], "wb") as f:
        f.write(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
