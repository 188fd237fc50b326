#!/usr/bin/env python3
"""Cuts a linked binary into ROM files: a stretch of the input, zero-padded to
the file's length and, for 68000 program files, with the two bytes of every
16-bit word swapped (the order in which these files are stored)."""
import argparse
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("input")
    ap.add_argument("output")
    ap.add_argument("--offset", type=lambda s: int(s, 0), default=0)
    ap.add_argument("--length", type=lambda s: int(s, 0), required=True)
    ap.add_argument("--swap", action="store_true")
    ap.add_argument("--last", action="store_true",
                    help="this file takes the end of the input: nothing may lie beyond it")
    a = ap.parse_args()
    with open(a.input, "rb") as f:
        data = f.read()
    if a.last and len(data) > a.offset + a.length:
        raise SystemExit(f"{a.input} does not fit into {a.output}")
    part = bytearray(data[a.offset:a.offset + a.length])
    part.extend(bytes(a.length - len(part)))
    if a.swap:
        part[0::2], part[1::2] = part[1::2], part[0::2]
    with open(a.output, "wb") as f:
        f.write(part)
    return 0


if __name__ == "__main__":
    sys.exit(main())
