#!/usr/bin/env python3
"""Dependencies between folders run one way: every #include "folder/..." of
the sources is checked against what each folder may stand on.

usage: layers_test.py SOURCE_DIR

Every folder may stand on pc/, the PC's shared facts, which stands on
nothing. The system calls the platform, never the other way; the machine
knows the program only as the process image core/ hands it; front ends and
tools use the machine, the maker and the file formats, never each other.
"""
import argparse
import os
import re
import sys

# The folder a file belongs to: the longest of these its path starts with.
# pc/ is the ground floor every side shares (the services, the contract, the
# screen's geometry, the palette, the program's file) and stands on nothing;
# platform/ alone is no folder, so nothing shared lies there.
MAY_INCLUDE = {
    "pc": set(),
    "state": {"pc"},
    "picture": {"pc", "state"},
    "effects": {"pc", "state"},
    "core": {"pc", "state", "picture", "effects"},
    "platform/dos": {"pc"},
    "platform/bare": {"pc"},
    "formats": {"pc"},
    "platform/host": {"pc", "formats"},
    # Where a platform meets the program it runs, as the DOS start-up code
    # calls programEntry: the entry, the record and the build constants.
    "platform/host/process_image.cpp": {"pc", "platform/host", "state", "picture", "core"},
    "platform/bare/floor_entries.cpp": {"pc", "platform/bare", "picture", "core"},
    "screen": {"pc", "platform/host", "formats"},
    "maker": {"pc", "formats"},
    "app/window": {"pc", "platform/host", "formats", "screen"},
    "app/web": {"pc", "platform/host", "formats", "screen", "maker"},
    "app/windows": {"pc", "platform/host", "formats", "screen", "app/window"},
    "app": {"pc", "platform/host", "app/window"},
    "tools/common": {"pc", "formats"},
    "tools/capture": {"pc", "platform/host", "formats", "screen", "tools/common"},
    "tools/make": {"pc", "platform/host", "formats", "screen", "maker", "tools/common"},
    "tools/pack": {"pc", "formats", "tools/common"},
    "tools/picture": {"pc", "formats", "maker", "tools/common"},
    "tools/render": {"pc", "platform/host", "formats", "tools/common"},
    "tools/font": {"formats", "tools/common"},
    "tools/dos-image": {"platform", "formats", "tools/common"},
}
SOURCES = (".cpp", ".h", ".inc", ".S")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    best = None
    for folder in MAY_INCLUDE:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    parser = argparse.ArgumentParser(description="Checks that includes between folders run one way.")
    parser.add_argument("source_dir", help="the source tree")
    top = parser.parse_args().source_dir
    problems = []
    checked = 0
    for folder in sorted({f.split("/")[0] for f in MAY_INCLUDE}):
        for root, _, files in os.walk(os.path.join(top, folder)):
            for name in files:
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(root, name), top)
                own = folder_of(path)
                if own is None:
                    problems.append(f"{path}: in no folder the table knows")
                    continue
                with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                checked += 1
                for target in INCLUDE.findall(text):
                    other = folder_of(target)
                    if other is None or other == own:
                        continue   # the folder's own, generated headers (torpak/version.h)
                    if other not in MAY_INCLUDE[own]:
                        problems.append(f"{path} includes {target}: {own}/ may not stand on {other}/")
    for p in problems:
        print(f"FAIL  {p}")
    print(f"{checked} files checked, {len(problems)} include(s) against the layers")
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
