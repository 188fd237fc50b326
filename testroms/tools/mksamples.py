#!/usr/bin/env python3
"""Makes the sample ROMs: sound effects synthesised here and a spoken voice
(a WAV file from espeak-ng), encoded for the sound chip's two ADPCM units.

ADPCM-A plays at a fixed 18,518 Hz; ADPCM-B at the rate the driver programs.
Both take 4-bit codes, high nibble first. Each sample starts on a 256-byte
block, because the chip addresses samples in blocks; the sample ROMs are laid
end to end in one address space, so block numbers run on across the files.
An include file for the sound driver gives each sample's first and last block.
"""
import argparse
import math
import struct
import sys
import wave

RATE_A = 18518

A_STEPS = [16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80,
           88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,
           371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282,
           1411, 1552]
A_INDEX_ADJUST = [-1, -1, -1, -1, 2, 5, 7, 9]
B_STEP_SCALE = [57, 57, 57, 57, 77, 102, 128, 153]


def encode_adpcm_a(samples):
    """samples: floats in -1..1. The decoder keeps a 12-bit accumulator."""
    acc, index, codes = 0, 0, []
    for s in samples:
        target = max(-2047, min(2047, int(round(s * 2047))))
        best = None
        for code in range(16):
            delta = (2 * (code & 7) + 1) * A_STEPS[index] // 8
            value = acc - delta if code & 8 else acc + delta
            if not -2048 <= value <= 2047:
                continue
            err = abs(target - value)
            if best is None or err < best[0]:
                best = (err, code, value)
        _, code, acc = best
        index = max(0, min(48, index + A_INDEX_ADJUST[code & 7]))
        codes.append(code)
    return codes


def encode_adpcm_b(samples):
    """samples: floats in -1..1. The decoder keeps a 16-bit accumulator."""
    acc, step, codes = 0, 127, []
    for s in samples:
        target = max(-32767, min(32767, int(round(s * 32767))))
        best = None
        for code in range(16):
            delta = (2 * (code & 7) + 1) * step // 8
            value = acc - delta if code & 8 else acc + delta
            value = max(-32768, min(32767, value))
            err = abs(target - value)
            if best is None or err < best[0]:
                best = (err, code, value)
        _, code, acc = best
        step = max(127, min(24576, step * B_STEP_SCALE[code & 7] // 64))
        codes.append(code)
    return codes


def pack(codes):
    # The padding alternates the smallest step up and down, so the tail of a
    # block holds the level instead of drifting.
    if len(codes) % 2:
        codes = codes + [8]
    data = bytearray((codes[i] << 4) | codes[i + 1] for i in range(0, len(codes), 2))
    while len(data) % 256:
        data.append(0x08)
    return data


def envelope(n, attack, total):
    if n < attack:
        return n / attack
    return max(0.0, 1.0 - (n - attack) / (total - attack))


def beep():
    # The A-button effect: a 1,000 Hz tone of 0.25 s with a short attack.
    total = RATE_A // 4
    return [0.6 * envelope(n, 64, total) * math.sin(2 * math.pi * 1000 * n / RATE_A)
            for n in range(total)]


def coin():
    # Two rising notes, B5 then E6.
    total = RATE_A * 3 // 10
    out = []
    for n in range(total):
        f = 988 if n < total // 3 else 1319
        out.append(0.5 * envelope(n, 32, total) * math.sin(2 * math.pi * f * n / RATE_A))
    return out


def noise_hit():
    total = RATE_A // 5
    seed, out = 0x1234, []
    for n in range(total):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(0.5 * envelope(n, 16, total) * ((seed >> 15) / 32768.0 - 0.5) * 2)
    return out


def thump():
    # A falling sine from 200 Hz to 60 Hz.
    total = RATE_A * 3 // 10
    phase, out = 0.0, []
    for n in range(total):
        f = 200 - 140 * n / total
        phase += 2 * math.pi * f / RATE_A
        out.append(0.7 * envelope(n, 32, total) * math.sin(phase))
    return out


def read_voice(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            raise SystemExit(f"{path}: expected 16-bit mono")
        rate = w.getframerate()
        raw = w.readframes(w.getnframes())
    pcm = struct.unpack(f"<{len(raw) // 2}h", raw)
    peak = max(1, max(abs(v) for v in pcm))
    return [0.8 * v / peak for v in pcm], rate


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("voice_wav")
    ap.add_argument("outdir")
    ap.add_argument("include")
    a = ap.parse_args()
    voice, voice_rate = read_voice(a.voice_wav)
    files = [
        ("819-w1.w1", [("BEEP", pack(encode_adpcm_a(beep()))),
                       ("COIN", pack(encode_adpcm_a(coin())))]),
        ("819-w2.w2", [("VOICE", pack(encode_adpcm_b(voice)))]),
        ("819-w3.w3", [("NOISE", pack(encode_adpcm_a(noise_hit())))]),
        ("819-w4.w4", [("THUMP", pack(encode_adpcm_a(thump())))]),
    ]
    block = 0
    lines = ["; Sample addresses in 256-byte blocks, made by mksamples.py"]
    for name, samples in files:
        data = bytearray()
        for label, blob in samples:
            first = block + len(data) // 256
            last = first + len(blob) // 256 - 1
            lines.append(f"SMP_{label}_START: equ 0x{first:04X}")
            lines.append(f"SMP_{label}_END: equ 0x{last:04X}")
            data.extend(blob)
        block += len(data) // 256
        with open(f"{a.outdir}/{name}", "wb") as f:
            f.write(data)
    delta_n = round(voice_rate * 65536 / 55555)
    lines.append(f"VOICE_DELTA_N: equ 0x{delta_n:04X}")
    with open(a.include, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
