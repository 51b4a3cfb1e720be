#!/usr/bin/env python3
"""Compares a screenshot of torpak's window with the headless render.

usage: ramp_compare.py SCREENSHOT RENDER [--skip-rows 17-65] [--crop X,Y,W,H]

Like tests/e2e/screen_compare.py (same arguments, same RENDER file), with one
more thing the real beam does: the ramp upload takes 16 DAC writes, about
five screen rows long, so a row the beam drew during an upload shows the
first k ramp entries one phase ahead of the others. Each row must match one
phase of the ramp, or such a split of two neighbouring phases; every pixel
that is not a ramp colour must match exactly. Prints a one-line verdict and
exits 0 on a match, 1 otherwise.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from screen_compare import load_screenshot  # noqa: E402

RAMP_FIRST, RAMP_COUNT = 16, 16


def to8(level):
    return (level << 2) | (level >> 4)


def row_colourings(base):
    """Every colouring of the palette a row can show: whole phases, then splits."""
    ramp = [base[RAMP_FIRST + i] for i in range(RAMP_COUNT)]

    def colouring(phase_of_entry):
        colours = list(base)
        for i in range(RAMP_COUNT):
            colours[RAMP_FIRST + i] = ramp[(i + phase_of_entry(i)) % RAMP_COUNT]
        return colours

    whole = [colouring(lambda i, p=p: p) for p in range(RAMP_COUNT)]
    split = [colouring(lambda i, p=p, k=k: p + 1 if i < k else p)
             for p in range(RAMP_COUNT) for k in range(1, RAMP_COUNT)]
    return whole, split


def compare(shot, render, crop=None, skip=(17, 65)):
    width, height, pixels = shot
    indices, dac = render[:64000], render[64000:]
    x0, y0, w, h = crop or (0, 0, width, height)
    base = [(to8(dac[i * 3]), to8(dac[i * 3 + 1]), to8(dac[i * 3 + 2])) for i in range(256)]
    whole, split = row_colourings(base)
    compared = differing = split_rows = 0
    first_bad = None
    for y in range(200):
        if skip[0] <= y <= skip[1]:
            continue
        sy = y0 + (2 * y + 1) * h // 400
        row = []
        for x in range(320):
            sx = x0 + (2 * x + 1) * w // 640
            o = (sy * width + sx) * 3
            row.append(tuple(pixels[o:o + 3]))
        line = indices[y * 320:(y + 1) * 320]
        compared += 320

        def bad_pixels(colours):
            return [x for x in range(320) if row[x] != colours[line[x]]]

        best = None
        for kind, colourings in (("whole", whole), ("split", split)):
            for colours in colourings:
                bad = bad_pixels(colours)
                if best is None or len(bad) < len(best[0]):
                    best = (bad, colours)
                if not bad:
                    break
            if not best[0]:
                split_rows += kind == "split"
                break
        if best[0]:
            differing += len(best[0])
            if first_bad is None:
                x = best[0][0]
                first_bad = (x, y, best[1][line[x]], row[x])
    if differing:
        x, y, want, got = first_bad
        return False, (f"screen differs from the render: {differing} of {compared} pixels; "
                       f"first at ({x},{y}): expected {want}, got {got}")
    return True, (f"screen matches the render: {compared} pixels outside rows {skip[0]}-{skip[1]}"
                  f" ({split_rows} rows caught during a ramp upload)")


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
    crop = tuple(int(v) for v in args.crop.split(",")) if args.crop else None
    skip = tuple(int(v) for v in args.skip_rows.split("-"))
    ok, verdict = compare(load_screenshot(args.screenshot), render, crop, skip)
    print(verdict)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
