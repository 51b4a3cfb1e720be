#!/usr/bin/env python3
"""The manual pages render without a warning, have the sections a manual page
owes its reader, and name every option their tool's --help names.

usage: man_pages.py --source SOURCE_DIR --version VERSION MAN_DIR PAGE[=TOOL] ...

PAGE is a page file in MAN_DIR (torpak-pack.1); TOOL, when given, is the
built program whose --help is read now, so the page follows the tool as it
changes. A page without a tool (torpak.6) is checked for rendering only.
The built page's header names the version ("torpak VERSION"); the source
page in SOURCE_DIR reads as it stands (`man -l`), with no placeholder left
for the build to fill.
"""
import argparse
import os
import re
import subprocess
import sys

SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES")
# An option as --help writes it: after a space, a comma or a bracket, never inside a word (8-bit).
OPTION = re.compile(r"(?:^|(?<=[\s,(\[]))(--?[A-Za-z][A-Za-z0-9-]*)")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

checks = harness.Checks()
check = checks.check
failures = checks.failures


def render(page, device):
    return subprocess.run(["groff", "-man", f"-T{device}", "-ww", "-P-cbou", page], capture_output=True,
                          text=True)


def help_options(tool):
    r = subprocess.run([tool, "--help"], capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        return None
    return sorted(set(OPTION.findall(r.stdout)))


def header(page):
    with open(page, encoding="utf-8") as f:
        return f.readline().rstrip("\n")


def main():
    parser = argparse.ArgumentParser(description="Checks the manual pages.")
    parser.add_argument("--source", required=True, help="the source pages' directory")
    parser.add_argument("--version", required=True, help="the version the built pages name")
    parser.add_argument("man_dir", help="the built pages' directory")
    parser.add_argument("pages", nargs="+", help="PAGE or PAGE=TOOL")
    args = parser.parse_args()
    source_dir, version, man_dir = args.source, args.version, args.man_dir
    for arg in args.pages:
        name, _, tool = arg.partition("=")
        page = os.path.join(man_dir, name)
        source = os.path.join(source_dir, name)
        source_utf8 = render(source, "utf8")
        check(source_utf8.returncode == 0 and not source_utf8.stderr.strip() and "@" not in header(source)
              and not re.search(r"@[A-Z_]+@", source_utf8.stdout),
              f"the source {name} renders as it stands, no placeholder in it ({header(source)!r})")
        check(f'"torpak {version}"' in header(page), f"the built {name} names torpak {version} ({header(page)!r})")
        utf8 = render(page, "utf8")
        check(utf8.returncode == 0 and not utf8.stderr.strip(),
              f"{name} renders with groff -man -Tutf8 -ww without a warning ({utf8.stderr.strip()!r})")
        text = render(page, "ascii").stdout
        headings = {line.strip() for line in text.splitlines() if line and not line[0].isspace()}
        missing = [s for s in SECTIONS if s not in headings]
        check(not missing, f"{name} has the sections {', '.join(SECTIONS)} (missing {missing})")
        if not tool:
            continue
        options = help_options(tool)
        if not check(options, f"{os.path.basename(tool)} --help succeeds and names options"):
            continue
        unnamed = [o for o in options if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![\w-])", text)]
        check(not unnamed, f"{name} names every option of --help, {' '.join(options)} (missing {unnamed})")
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
