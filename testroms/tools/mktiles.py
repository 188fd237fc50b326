#!/usr/bin/env python3
"""Builds the sprite ROM files from the tile art.

Each 16x16 tile becomes 128 bytes in the board's bit-plane format: the right
half (pixels 8-15) first, then the left half; per half-row four bytes holding
colour bits 0, 2, 1 and 3, pixel x of the half in bit x. The image is then cut
into consecutive stretches, one per file pair, and each stretch is split
byte by byte into an even file and an odd file.
"""
import argparse
import sys


def read_tiles(path):
    tiles = {}
    count = 0
    pending = None
    rows = []
    with open(path, encoding="ascii") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip() if not pending else raw.strip()
            if pending is not None:
                if not line:
                    continue
                rows.append([0 if c == "." else int(c, 16) for c in line])
                if len(rows) == 16:
                    tiles[pending] = rows
                    pending = None
                continue
            if not line:
                continue
            word = line.split()
            if word[0] == "count":
                count = int(word[1])
            elif word[0] == "solid":
                n, c = int(word[1]), int(word[2])
                tiles[n] = [[c] * 16 for _ in range(16)]
            elif word[0] == "framed":
                n, c, b = int(word[1]), int(word[2]), int(word[3])
                tiles[n] = [[b if x in (0, 15) or y in (0, 15) else c
                             for x in range(16)] for y in range(16)]
            elif word[0] == "tile":
                pending = int(word[1])
                rows = []
            else:
                raise SystemExit(f"{path}: unknown directive {word[0]}")
    for n, rows in tiles.items():
        if n >= count or any(len(r) != 16 for r in rows):
            raise SystemExit(f"{path}: tile {n} is malformed or beyond the count")
    return tiles, count


def encode_tile(px):
    out = bytearray(128)
    for half, base in ((1, 0), (0, 64)):
        for r in range(16):
            planes = [0, 0, 0, 0]
            for x in range(8):
                c = px[r][half * 8 + x]
                planes[0] |= (c & 1) << x
                planes[1] |= ((c >> 2) & 1) << x
                planes[2] |= ((c >> 1) & 1) << x
                planes[3] |= ((c >> 3) & 1) << x
            out[base + 4 * r:base + 4 * r + 4] = bytes(planes)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("art")
    ap.add_argument("outdir")
    ap.add_argument("--pairs", nargs="+", required=True,
                    help="TILES:EVEN:ODD for each pair, in image order")
    a = ap.parse_args()
    tiles, count = read_tiles(a.art)
    image = bytearray(128 * count)
    for n, px in tiles.items():
        image[128 * n:128 * n + 128] = encode_tile(px)
    pos = 0
    for pair in a.pairs:
        ntiles, even, odd = pair.split(":")
        stretch = image[pos:pos + 128 * int(ntiles)]
        pos += 128 * int(ntiles)
        with open(f"{a.outdir}/{even}", "wb") as f:
            f.write(stretch[0::2])
        with open(f"{a.outdir}/{odd}", "wb") as f:
            f.write(stretch[1::2])
    if pos != len(image):
        raise SystemExit("the pairs do not cover the tile set exactly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
