#!/usr/bin/env python3
"""Compares a screenshot of torpak's screen with the headless render.

usage: screen_compare.py SCREENSHOT RENDER [--skip-rows 17-65] [--crop X,Y,W,H]

SCREENSHOT is any image ImageMagick reads (or a binary PPM); it shows the
320 x 200 screen scaled to its size (or to the --crop rectangle). RENDER is
what `torpak-render FILE --indices OUT` wrote: 64000 palette indices and the
768-byte DAC after start-up. Each screen row is compared at the centres of
its pixels; entries 16..31 may show the ramp at any of its 16 phases (the
animation moves on while the screenshot is taken, and some adapters apply
DAC writes a refresh late), chosen per row. Prints a one-line verdict and
exits 0 on a match, 1 otherwise.
"""
import argparse
import os
import subprocess
import sys
import tempfile

RAMP_FIRST, RAMP_COUNT = 16, 16


def to8(level):
    return (level << 2) | (level >> 4)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{path}: PPM ends early")
    return width, height, pixels


def load_screenshot(path):
    if path.endswith(".ppm"):
        return read_ppm(path)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "shot.ppm")
        subprocess.run(["convert", path, "-depth", "8", out], check=True)
        return read_ppm(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("screenshot")
    ap.add_argument("render")
    ap.add_argument("--skip-rows", default="17-65")
    ap.add_argument("--crop", help="X,Y,W,H of the screen inside the screenshot")
    args = ap.parse_args()

    with open(args.render, "rb") as f:
        render = f.read()
    if len(render) != 64000 + 768:
        print(f"{args.render}: {len(render)} bytes, needs 64768")
        return 1
    indices, dac = render[:64000], render[64000:]
    width, height, shot = load_screenshot(args.screenshot)
    x0, y0, w, h = (0, 0, width, height)
    if args.crop:
        x0, y0, w, h = (int(v) for v in args.crop.split(","))
    skip_first, skip_last = (int(v) for v in args.skip_rows.split("-"))

    base = [(to8(dac[i * 3]), to8(dac[i * 3 + 1]), to8(dac[i * 3 + 2])) for i in range(256)]
    ramp = [base[RAMP_FIRST + i] for i in range(RAMP_COUNT)]
    phases = []
    for p in range(RAMP_COUNT):
        colours = list(base)
        for i in range(RAMP_COUNT):
            colours[RAMP_FIRST + i] = ramp[(i + p) % RAMP_COUNT]
        phases.append(colours)

    compared = differing = 0
    first_bad = None
    for y in range(200):
        if skip_first <= y <= skip_last:
            continue
        sy = y0 + (2 * y + 1) * h // 400
        row = []
        for x in range(320):
            sx = x0 + (2 * x + 1) * w // 640
            o = (sy * width + sx) * 3
            row.append((shot[o], shot[o + 1], shot[o + 2]))
        best = None
        for colours in phases:
            bad = [x for x in range(320) if row[x] != colours[indices[y * 320 + x]]]
            if best is None or len(bad) < len(best[0]):
                best = (bad, colours)
            if not bad:
                break
        compared += 320
        if best[0]:
            differing += len(best[0])
            if first_bad is None:
                x = best[0][0]
                first_bad = (x, y, best[1][indices[y * 320 + x]], row[x])
    if differing:
        x, y, want, got = first_bad
        print(f"screen differs from the render: {differing} of {compared} pixels; "
              f"first at ({x},{y}): expected {want}, got {got}")
        return 1
    print(f"screen matches the render: {compared} pixels outside rows {args.skip_rows}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
