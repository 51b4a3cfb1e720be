#!/usr/bin/env python3
"""Runs a link (the command after its own name) and fails it when binaryen
says a name of the Asyncify list matches no function of the module: a
function inlined or renamed leaves the list, and a list that names what is
not there would hide the one it misses.

usage: asyncify_check.py LINK-COMMAND...
"""
import os
import re
import subprocess
import sys

# What binaryen says of a pattern (with a *) and of a name that match nothing: the name, then in
# brackets as the module spells it.
UNMATCHED = re.compile(r"Asyncify (?:only|add|remove)list contained a non-(?:matching pattern|existing function name): "
                       r"(.*?)(?: \(.*\))?$", re.M)


def main():
    command = sys.argv[1:]
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    sys.stdout.write(result.stdout)
    unmatched = [m.group(1).strip() for m in UNMATCHED.finditer(result.stderr)]
    others = "".join(line + "\n" for line in result.stderr.splitlines() if not UNMATCHED.search(line))
    sys.stderr.write(others)
    if result.returncode != 0:
        return result.returncode
    if unmatched:
        for name in unmatched:
            print(f"asyncify_only.txt: {name!r} matches no function of the module", file=sys.stderr)
        if "-o" in command[:-1]:   # no module left to look built
            output = command[command.index("-o") + 1]
            if os.path.exists(output):
                os.remove(output)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
