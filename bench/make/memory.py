#!/usr/bin/env python3
"""Peak memory and time of torpak-make on the hostile set, and on large honest pictures.

    bench/make/memory.py --make build/tools/make/torpak-make \
        --hostile build/bench/make/torpak-make-hostile

Each file is given to torpak-make under /usr/bin/time -v; the table shows its
exit status, its peak resident memory and the bound it must stay under: three
times the declared picture's RGBA size and 64 MB, never over 512 MB; 64 MB
for what declares no picture (/dev/zero is refused as a device); and the
processor time it took (user and system), which must stay under 2 seconds.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

MB = 1 << 20
MOST_SECONDS = 2.0


def jpeg_segments(data):
    """A JPEG's segments after its start marker, each scan with its coded data."""
    out, at = [], 2
    while at + 4 <= len(data) and data[at + 1] != 0xD9:
        end = at + 2 + (data[at + 2] << 8 | data[at + 3])
        if data[at + 1] == 0xDA:
            while end + 1 < len(data) and not (data[end] == 0xFF and data[end + 1] != 0 and
                                               not 0xD0 <= data[end + 1] <= 0xD7):
                end += 1
        out.append(data[at:end])
        at = end
    return out


def repeat_last_scan(source, target, times):
    with open(source, "rb") as f:
        segments = jpeg_segments(f.read())
    with open(target, "wb") as f:
        f.write(b"\xff\xd8" + b"".join(segments + [segments[-1]] * times) + b"\xff\xd9")


def bound(width, height):
    if width == 0:
        return 64 * MB
    return min(3 * width * height * 4 + 64 * MB, 512 * MB)


def measure(make, path, out_dir, extra):
    run = subprocess.run(["/usr/bin/time", "-v", make, "-q", path, "-o", os.path.join(out_dir, "torpak!.exe")] + extra,
                         capture_output=True, text=True, errors="replace", timeout=600)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1)) * 1024
    seconds = sum(float(re.search(rf"{kind} time \(seconds\): ([\d.]+)", run.stderr).group(1))
                  for kind in ("User", "System"))
    message = [l for l in run.stderr.splitlines() if l.startswith("torpak-make:")]
    return run.returncode, peak, seconds, message[0] if message else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--make", required=True)
    parser.add_argument("--hostile", required=True, help="the torpak-make-hostile generator")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="torpak-make-memory-") as work:
        files = os.path.join(work, "files")
        os.mkdir(files)
        subprocess.run([args.hostile, files], check=True)
        # A progressive JPEG at the size limit, in full colour (ImageMagick's
        # 4:4:4 at this quality): its coefficients are held whole.
        subprocess.run(["convert", os.path.join(files, "honest-photo-40mp.7740x5160.png"), "-interlace", "JPEG",
                        "-quality", "92", os.path.join(files, "honest-progressive-40mp.7740x5160.jpg")], check=True)
        # A progressive JPEG of one colour whose last scan is repeated
        # 20,000 times (1.3 MB); and a valid one whose 55 scans bring each
        # band's bits one at a time over noise, too much work to decode.
        flat = os.path.join(work, "flat.jpg")
        subprocess.run(["convert", "-size", "7000x5000", "xc:gray50", "-interlace", "JPEG", flat], check=True)
        repeat_last_scan(flat, os.path.join(files, "jpeg-scan-repeated.7000x5000.jpg"), 20000)
        noise = os.path.join(work, "noise.jpg")
        subprocess.run(["convert", "-size", "7000x5000", "xc:", "+noise", "Random", "-colorspace", "gray",
                        "-quality", "95", noise], check=True)
        script = os.path.join(work, "scans.txt")
        with open(script, "w") as f:
            for first, last in ((0, 0), (1, 15), (16, 31), (32, 47), (48, 63)):
                for al in range(10, -1, -1):
                    f.write(f"0: {first} {last} {0 if al == 10 else al + 1} {al};\n")
        subprocess.run(["jpegtran", "-scans", script, "-outfile",
                        os.path.join(files, "jpeg-55-scans-of-noise.7000x5000.jpg"), noise], check=True)
        cases = [(n, os.path.join(files, n), []) for n in sorted(os.listdir(files))] + [("/dev/zero", "/dev/zero", [])]
        # The bomb as the shimmer mask of an honest picture.
        cases.append(("--shimmer png-bomb-2GiB.100x100.png", os.path.join(files, "honest-small.320x200.png"),
                      ["--shimmer", os.path.join(files, "png-bomb-2GiB.100x100.png")]))
        print(f"{'file':44} {'bytes':>13} {'declared':>12} {'exit':>4} {'peak MB':>8} {'bound MB':>8} {'s':>5}"
              "  within")
        worst = 0.0
        slowest = 0.0
        for name, path, extra in cases:
            size = re.search(r"\.(\d+)x(\d+)\.", name)   # for the mask, the mask's
            width, height = (int(size.group(1)), int(size.group(2))) if size else (0, 0)
            out = os.path.join(work, "out")
            os.makedirs(out, exist_ok=True)
            status, peak, seconds, message = measure(args.make, path, out, extra)
            limit = bound(width, height)
            worst = max(worst, peak / limit)
            slowest = max(slowest, seconds)
            bytes_ = os.path.getsize(path) if os.path.isfile(path) else 0
            declared = f"{width}x{height}" if width else "-"
            within = peak <= limit and seconds <= MOST_SECONDS
            print(f"{name:44} {bytes_:>13,} {declared:>12} {status:>4} {peak / MB:>8.1f} {limit / MB:>8.1f} "
                  f"{seconds:>5.2f}  {'yes' if within else 'NO'}")
            if message:
                print(f"    {message[:150]}")
        print(f"worst peak/bound: {worst:.2f}; slowest: {slowest:.2f} s of processor time")
        return 0 if worst <= 1 and slowest <= MOST_SECONDS else 1


if __name__ == "__main__":
    sys.exit(main())
