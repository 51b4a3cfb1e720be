#!/usr/bin/env python3
"""The release zip for Windows and DOS, as a user unpacks it.

usage: windows_zip_test.py --zip ZIP --exe TORPAK_EXE --version VERSION

ZIP (the target torpak-windows-zip) holds exactly torpak!.exe and README.TXT,
side by side with no folder; its torpak!.exe is TORPAK_EXE byte for byte; its
README.TXT names the version in its first line, has every line ended by CR LF
(Notepad and DOS's TYPE), is plain ASCII that fits 80 columns (DOS prints it
in its own code page), has every template field filled, and tells how to
start the program on Windows and on DOS by its name.
"""
import argparse
import re
import sys
import zipfile

sys.path.insert(0, __file__.rsplit("/", 2)[0] + "/e2e")
import harness  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zip", required=True)
    ap.add_argument("--exe", required=True)
    ap.add_argument("--version", required=True)
    args = ap.parse_args()
    checks = harness.Checks()
    check = checks.check
    with zipfile.ZipFile(args.zip) as z:
        names = sorted(z.namelist())
        check(names == ["README.TXT", "torpak!.exe"], f"{args.zip} holds torpak!.exe and README.TXT ({names})")
        check(z.testzip() is None, "every member's CRC matches")
        exe = z.read("torpak!.exe") if "torpak!.exe" in names else b""
        readme = z.read("README.TXT") if "README.TXT" in names else b""
    with open(args.exe, "rb") as f:
        check(exe == f.read(), f"its torpak!.exe is {args.exe} byte for byte ({len(exe)} bytes)")

    check(readme and readme.endswith(b"\r\n"), "README.TXT ends with a line end")
    check(b"\n" not in readme.replace(b"\r\n", b"") and b"\r" not in readme.replace(b"\r\n", b""),
          "every line of README.TXT ends with CR LF, and only there")
    check(all(c == 0x0D or c == 0x0A or 0x20 <= c < 0x7F for c in readme), "README.TXT is plain ASCII")
    text = readme.decode("ascii", "replace")
    lines = text.split("\r\n")[:-1]
    long_lines = [line for line in lines if len(line) > 79]
    check(not long_lines, f"every line fits 80 columns ({long_lines})")
    check(lines and args.version in lines[0], f"its first line names version {args.version} ({lines[:1]})")
    check(not re.search(r"@[A-Za-z_]+@", text), "every template field is filled")
    for said in ("On Windows", "On DOS", "torpak!.exe", "Quibberstone 91", "36"):
        check(said in text, f"README.TXT says {said!r}")
    if checks.failures:
        print(f"windows_zip_test: {len(checks.failures)} check(s) failed")
        return 1
    print("windows_zip_test: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
