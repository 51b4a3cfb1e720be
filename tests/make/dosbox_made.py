#!/usr/bin/env python3
"""A program made by torpak-make for DOS, drawn by DOSBox as the Linux one of
the same picture draws on the virtual PC, pixel for pixel.

usage: dosbox_made.py --make TORPAK_MAKE --pictures TORPAK_MAKE_PICTURES
                      [--windows-program PE]
                      --dosbox-e2e DOSBOX_E2E_PY [the rest: dosbox_e2e.py's own
                      --probe, --render-tool]

Generates the photo-like picture, makes it once for Linux and once with --dos
(or, given a Windows program, with --windows: one file for Windows and DOS),
each as torpak!.exe in a folder of its own, and hands both to the delivered
DOS file's check (tests/dos/dosbox_e2e.py), which compares the DOSBox window
with the headless render of the Linux one.
"""
import argparse
import os
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--make", required=True)
    ap.add_argument("--pictures", required=True)
    ap.add_argument("--dosbox-e2e", required=True)
    ap.add_argument("--windows-program")
    args, rest = ap.parse_known_args()
    with tempfile.TemporaryDirectory(prefix="torpak-make-dosbox-") as work:
        subprocess.run([args.pictures, work], check=True)
        photo = os.path.join(work, "photo-like.png")
        made = {}
        dos = ["--windows", "--program", args.windows_program] if args.windows_program else ["--dos"]
        for kind, extra in (("linux", []), ("dos", dos)):
            folder = os.path.join(work, kind)
            os.mkdir(folder)
            made[kind] = os.path.join(folder, "torpak!.exe")
            subprocess.run([args.make, photo, "-o", made[kind], *extra], check=True)
        result = subprocess.run([sys.executable, args.dosbox_e2e, "--exe", made["dos"],
                                 "--linux-exe", made["linux"], *rest])
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
