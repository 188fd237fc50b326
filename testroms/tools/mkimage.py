#!/usr/bin/env python3
"""Places binaries at offsets in a zero-filled image: the sound-CPU ROMs,
whose banked parts are assembled one by one."""
import argparse
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("output")
    ap.add_argument("--size", type=lambda s: int(s, 0), required=True)
    ap.add_argument("parts", nargs="+", help="OFFSET:FILE")
    a = ap.parse_args()
    image = bytearray(a.size)
    for part in a.parts:
        offset, path = part.split(":", 1)
        offset = int(offset, 0)
        with open(path, "rb") as f:
            data = f.read()
        if offset + len(data) > a.size:
            raise SystemExit(f"{path} does not fit at {offset:#x}")
        if any(image[offset:offset + len(data)]):
            raise SystemExit(f"{path} overlaps another part")
        image[offset:offset + len(data)] = data
    with open(a.output, "wb") as f:
        f.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
