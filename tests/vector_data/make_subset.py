#!/usr/bin/env python3
"""Makes, or checks, the compact subset of the outside single-instruction
vectors that a clone carries for machines without the full sets.

    make_subset.py [--from TESTDATA_DIR] [--to SUBSET_DIR] [--check]

Of every 68000 file it keeps every 10th test (200 of 2,000), of every Z80
file every 5th (20 of 100), records unchanged, in files of the same format
compressed with gzip. The output depends only on the input: the gzip headers
carry no name and no time, so the subset can be made again and compared.
--check makes it in memory and compares the records with the files there
(their decompressed bytes, so another zlib version cannot fail it).
"""
import argparse
import gzip
import io
import json
import os
import shutil
import struct
import sys

M68K_STEP = 10
Z80_STEP = 5
M68K_FILE_MAGIC = 0x1A3F5D71
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FROM = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "testdata"))


def gzip_bytes(data):
    out = io.BytesIO()
    with gzip.GzipFile(filename="", fileobj=out, mode="wb", compresslevel=9, mtime=0) as f:
        f.write(data)
    return out.getvalue()


def m68k_subset(data, path):
    magic, count = struct.unpack_from("<II", data, 0)
    if magic != M68K_FILE_MAGIC:
        sys.exit(f"error: {path}: not a 68000 vector file")
    records, at = [], 8
    for _ in range(count):
        (size,) = struct.unpack_from("<I", data, at)
        if size < 8 or at + size > len(data):
            sys.exit(f"error: {path}: truncated test record")
        records.append(data[at:at + size])
        at += size
    kept = records[::M68K_STEP]
    return struct.pack("<II", magic, len(kept)) + b"".join(kept)


def z80_subset(data, path):
    tests = json.loads(data)
    if not isinstance(tests, list) or not tests:
        sys.exit(f"error: {path}: not a Z80 vector file")
    # The originals are written without spaces; so is the subset.
    return json.dumps(tests[::Z80_STEP], separators=(",", ":")).encode()


def planned(source):
    """(relative output path, uncompressed bytes) of every subset file."""
    plan = []
    m68k_dir = os.path.join(source, "m68000")
    for name in sorted(os.listdir(m68k_dir)):
        if name.endswith(".json.bin"):
            path = os.path.join(m68k_dir, name)
            with open(path, "rb") as f:
                plan.append((os.path.join("m68000", name + ".gz"), m68k_subset(f.read(), path)))
    z80_dir = os.path.join(source, "z80")
    for name in sorted(os.listdir(z80_dir)):
        if name.endswith(".json.gz"):
            path = os.path.join(z80_dir, name)
            with gzip.open(path, "rb") as f:
                plan.append((os.path.join("z80", name), z80_subset(f.read(), path)))
    return plan


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--from", dest="source", default=DEFAULT_FROM)
    parser.add_argument("--to", dest="target", default=HERE)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    for suite in ("m68000", "z80"):
        if not os.path.isdir(os.path.join(args.source, suite)):
            sys.exit(f"error: no {suite} folder in {args.source}")

    plan = planned(args.source)
    licences = ["m68000.LICENSE", "z80.LICENSE"]
    if args.check:
        wrong = []
        for rel, data in plan:
            path = os.path.join(args.target, rel)
            try:
                with gzip.open(path, "rb") as f:
                    if f.read() != data:
                        wrong.append(rel)
            except OSError:
                wrong.append(rel)
        expected = {rel for rel, _ in plan}
        for suite in ("m68000", "z80"):
            folder = os.path.join(args.target, suite)
            for name in os.listdir(folder) if os.path.isdir(folder) else []:
                if os.path.join(suite, name) not in expected:
                    wrong.append(os.path.join(suite, name) + " (not in the full set)")
        for name in licences:
            with open(os.path.join(args.source, name), "rb") as a:
                try:
                    with open(os.path.join(args.target, name), "rb") as b:
                        if a.read() != b.read():
                            wrong.append(name)
                except OSError:
                    wrong.append(name)
        for rel in wrong:
            print(f"differs: {rel}")
        print(f"{len(wrong)} files differ" if wrong else f"all {len(plan)} files and both licences match")
        return 1 if wrong else 0

    for suite in ("m68000", "z80"):
        folder = os.path.join(args.target, suite)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    total = 0
    for rel, data in plan:
        packed = gzip_bytes(data)
        total += len(packed)
        with open(os.path.join(args.target, rel), "wb") as f:
            f.write(packed)
    for name in licences:
        shutil.copyfile(os.path.join(args.source, name), os.path.join(args.target, name))
    print(f"wrote {len(plan)} files, {total} bytes, to {args.target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
