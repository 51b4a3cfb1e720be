#!/usr/bin/env python3
"""Peak memory of torpak-make on the hostile set, and on large honest pictures.

    bench/make/memory.py --make build/tools/make/torpak-make \
        --hostile build/bench/make/torpak-make-hostile

Each file is given to torpak-make under /usr/bin/time -v; the table shows its
exit status, its peak resident memory and the bound it must stay under: three
times the declared picture's RGBA size and 64 MB, never over 512 MB; 64 MB
for what declares no picture (/dev/zero is refused as a device).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

MB = 1 << 20


def bound(width, height):
    if width == 0:
        return 64 * MB
    return min(3 * width * height * 4 + 64 * MB, 512 * MB)


def measure(make, path, out_dir, extra):
    run = subprocess.run(["/usr/bin/time", "-v", make, "-q", path, "-o", os.path.join(out_dir, "torpak!.exe")] + extra,
                         capture_output=True, text=True, errors="replace", timeout=600)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1)) * 1024
    message = [l for l in run.stderr.splitlines() if l.startswith("torpak-make:")]
    return run.returncode, peak, message[0] if message else ""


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
        cases = [(n, os.path.join(files, n), []) for n in sorted(os.listdir(files))] + [("/dev/zero", "/dev/zero", [])]
        # The bomb as the shimmer mask of an honest picture.
        cases.append(("--shimmer png-bomb-2GiB.100x100.png", os.path.join(files, "honest-small.320x200.png"),
                      ["--shimmer", os.path.join(files, "png-bomb-2GiB.100x100.png")]))
        print(f"{'file':44} {'bytes':>13} {'declared':>12} {'exit':>4} {'peak MB':>8} {'bound MB':>8}  within")
        worst = 0.0
        for name, path, extra in cases:
            size = re.search(r"\.(\d+)x(\d+)\.", name)   # for the mask, the mask's
            width, height = (int(size.group(1)), int(size.group(2))) if size else (0, 0)
            out = os.path.join(work, "out")
            os.makedirs(out, exist_ok=True)
            status, peak, message = measure(args.make, path, out, extra)
            limit = bound(width, height)
            worst = max(worst, peak / limit)
            bytes_ = os.path.getsize(path) if os.path.isfile(path) else 0
            declared = f"{width}x{height}" if width else "-"
            print(f"{name:44} {bytes_:>13,} {declared:>12} {status:>4} {peak / MB:>8.1f} {limit / MB:>8.1f}  "
                  f"{'yes' if peak <= limit else 'NO'}")
            if message:
                print(f"    {message[:150]}")
        print(f"worst peak/bound: {worst:.2f}")
        return 0 if worst <= 1 else 1


if __name__ == "__main__":
    sys.exit(main())
