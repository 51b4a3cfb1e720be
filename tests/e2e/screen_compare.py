#!/usr/bin/env python3
"""Compares a screenshot of torpak's screen with the headless render.

usage: screen_compare.py SCREENSHOT RENDER [--skip-rows 17-65] [--crop X,Y,W,H]

SCREENSHOT is any image ImageMagick reads (or a binary PPM); it shows the
320 x 200 screen scaled to its size (or to the --crop rectangle). RENDER is
what `torpak-render FILE --indices OUT` wrote: 64000 palette indices and the
768-byte DAC after start-up. Each screen row is compared at the centres of
its pixels; entries 16..31 may show the ramp at any of its 16 phases (the
animation moves on while the screenshot is taken, and some adapters apply
DAC writes a refresh late), chosen per row. A row the beam drew during a
ramp upload (16 DAC writes, about five rows long) may also show the first k
ramp entries one phase ahead of the others. Every pixel that is not a ramp
colour must match exactly. Prints a one-line verdict and exits 0 on a
match, 1 otherwise.

Also a module: compare(load_screenshot(PATH), RENDER_BYTES, crop, skip), and
same_pixels(shot, picture, crop) for a picture that must be there exactly;
four_by_three(width, height), where a window shows the screen.
"""
import argparse
import os
import subprocess
import sys
import tempfile

RAMP_FIRST, RAMP_COUNT = 16, 16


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


def four_by_three(width, height):
    """The picture's rectangle (x, y, w, h) in a window of this size, as the windows compute it
    (app/window/screen_painter.cpp, fitFourByThree)."""
    if width * 3 >= height * 4:
        h, w = height, min(width, (height * 8 + 3) // 6)
    else:
        w, h = width, min(height, (width * 6 + 4) // 8)
    return (width - w) // 2, (height - h) // 2, w, h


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


def same_pixels(shot, picture, crop=None):
    """Whether the screenshot, within `crop`, holds exactly `picture` (width, height, RGB), as a
    text screen torpak-capture rendered at that size; (verdict, first differing pixel)."""
    width, _, pixels = shot
    pw, ph, expected = picture
    x0, y0, w, h = crop or (0, 0, width, shot[1])
    if (w, h) != (pw, ph):
        return False, f"the screen is {w} x {h}, the picture {pw} x {ph}"
    differing, first = 0, None
    for y in range(h):
        got = pixels[((y0 + y) * width + x0) * 3:((y0 + y) * width + x0 + w) * 3]
        want = expected[y * w * 3:(y + 1) * w * 3]
        if got == want:
            continue
        bad = [x for x in range(w) if got[x * 3:x * 3 + 3] != want[x * 3:x * 3 + 3]]
        differing += len(bad)
        if first is None:
            x = bad[0]
            first = (x, y, tuple(want[x * 3:x * 3 + 3]), tuple(got[x * 3:x * 3 + 3]))
    if differing:
        x, y, want, got = first
        return False, (f"screen differs: {differing} of {w * h} pixels; first at ({x},{y}): expected {want}, "
                       f"got {got}")
    return True, f"screen matches, all {w * h} pixels"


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
