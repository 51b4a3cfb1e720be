#!/usr/bin/env python3
"""Writes a stand-in torpak!.exe for the window tests while no packed file exists.

usage: make_fixture.py OUT_FILE

The file holds what the program reads of itself with the placeholder layout
(picture data at offset 1064, decode budget 15649): 936 bytes standing in for
the executable, a 128-byte PCX header, a run-length stream of exactly 15650
bytes that fills the 320 x 200 screen, and the 769-byte palette trailer. The
picture has ramp colours (16..31) in diagonal stripes and a disc, fixed
default-palette colours beside them, and plain black that the bar paints over.
"""
import os
import struct
import sys

WIDTH, HEIGHT = 320, 200
EXE_BYTES, HEADER_BYTES = 936, 128
STREAM_BYTES = 15650


def pixel(x, y):
    dx, dy = x - 200, (y - 110) * 1.2
    if dx * dx + dy * dy < 70 * 70:
        return 16 + ((x // 6 + y // 6) % 16)          # the disc: ramp colours
    if x < 64:
        return (32, 40, 44, 48, 52, 2, 14, 255)[(y // 25) % 8] if x % 32 < 24 else 15
    if (x + 2 * y) // 24 % 4 == 0:
        return 16 + (x // 20) % 16                     # stripes: ramp colours
    return 0                                           # black: the bar shows here


def encode(pixels):
    out = bytearray()
    i = 0
    while i < len(pixels):
        v, n = pixels[i], 1
        while i + n < len(pixels) and pixels[i + n] == v and n < 63 and (i + n) % WIDTH != 0:
            n += 1
        if n == 1 and v < 0xC0:
            out.append(v)
        else:
            out += bytes((0xC0 | n, v))
        i += n
    return out


def pad_to(stream_pixels, target):
    """Re-encodes with some runs split (and single literals written as runs of
    one) until the stream is exactly `target` bytes; the pixels stay the same."""
    tokens = []  # (count, value)
    i = 0
    while i < len(stream_pixels):
        v, n = stream_pixels[i], 1
        while i + n < len(stream_pixels) and stream_pixels[i + n] == v and n < 63 and (i + n) % WIDTH != 0:
            n += 1
        tokens.append([n, v, False])
        i += n

    def size():
        return sum(1 if (n == 1 and v < 0xC0 and not forced) else 2 for n, v, forced in tokens)

    missing = target - size()
    if missing < 0:
        raise SystemExit(f"picture too busy: {size()} bytes, wants {target}")
    if missing % 2:
        for t in tokens:
            if t[0] == 1 and t[1] < 0xC0:
                t[2] = True   # a literal as a run of one: one byte more
                break
        missing -= 1
    k = 0
    while missing > 0:
        n, v, forced = tokens[k]
        if n >= 2:
            tokens[k:k + 1] = [[n - 1, v, True], [1, v, True]]   # two runs: two bytes more
            missing -= 2 if (n - 1 > 1 or v >= 0xC0) else 2
            k += 2
        else:
            k += 1
        if k >= len(tokens):
            k = 0
    out = bytearray()
    for n, v, forced in tokens:
        if n == 1 and v < 0xC0 and not forced:
            out.append(v)
        else:
            out += bytes((0xC0 | n, v))
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    pixels = [pixel(x, y) for y in range(HEIGHT) for x in range(WIDTH)]
    stream = pad_to(pixels, STREAM_BYTES)
    assert len(stream) == STREAM_BYTES, len(stream)
    header = bytearray(HEADER_BYTES)
    header[0:4] = bytes((0x0A, 5, 1, 8))
    header[4:12] = struct.pack("<4H", 0, 0, WIDTH - 1, HEIGHT - 1)
    header[12:16] = struct.pack("<2H", 72, 72)
    header[65] = 1
    header[66:70] = struct.pack("<2H", WIDTH, 1)
    palette = bytes([0x0C]) + bytes(768)
    data = bytes(EXE_BYTES) + bytes(header) + bytes(stream) + palette
    out = sys.argv[1]
    tmp = out + ".part"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
