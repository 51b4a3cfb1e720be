#!/usr/bin/env python3
"""Two torpak-make runs writing the same program and preview at once leave a
pair that came from one run: never the program of one and the preview of
the other.

usage: paired_outputs.py --make TORPAK_MAKE --picture PICTURE --slow-rename LIBRARY [--pairs N]

Each run differs only in its title, so its program and preview are its own.
First each run alone gives the pair it writes; then N times, in a folder of
its own, both start together on the same -o and --preview (several folders
at once), and the files left must be one run's pair, whole. The racing runs
have LIBRARY preloaded, which makes every rename wait 20 ms first: the
renames of two runs, microseconds long, then overlap as on a loaded machine.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as e2e  # noqa: E402

TITLES = ("Run A", "Run B")
RUN_TIMEOUT = 60.0   # seconds for one pair, far more than it takes
AT_ONCE = 4          # folders racing side by side


def command(make, picture, title, folder, preview):
    return [make, picture, "--title", title, "-o", os.path.join(folder, "torpak!.exe"),
            "--preview", os.path.join(folder, preview), "-q"]


def read_pair(folder, preview):
    with open(os.path.join(folder, "torpak!.exe"), "rb") as p, open(os.path.join(folder, preview), "rb") as q:
        return p.read(), q.read()


def race(make, picture, folder, preview, slow_rename):
    """Both runs started together; their statuses and errors, and the pair left."""
    os.makedirs(folder)
    env = dict(os.environ, LD_PRELOAD=slow_rename)
    runs = [subprocess.Popen(command(make, picture, title, folder, preview), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=env, start_new_session=True) for title in TITLES]
    results = []
    for run in runs:
        try:
            _, err = run.communicate(timeout=e2e.scale(RUN_TIMEOUT))
        except subprocess.TimeoutExpired:
            for r in runs:
                r.kill()
            raise e2e.Failure(f"a pair in {folder} did not end within {RUN_TIMEOUT:.0f} s")
        results.append((run.returncode, err.decode(errors="replace").strip()))
    return results, read_pair(folder, preview)


def body(t, args):
    for preview in ("preview.gif", "preview.png"):
        alone = {}
        for title in TITLES:
            folder = os.path.join(t.scratch, f"alone-{title[-1]}-{preview}")
            os.makedirs(folder)
            e2e.run(command(args.make, args.picture, title, folder, preview), timeout=RUN_TIMEOUT, check=True)
            alone[title] = read_pair(folder, preview)
        a, b = alone[TITLES[0]], alone[TITLES[1]]
        if not t.check(a[0] != b[0] and a[1] != b[1], f"the two titles make different programs and {preview}s"):
            continue
        folders = [os.path.join(t.scratch, f"race-{i}-{preview}") for i in range(args.pairs)]
        with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
            outcomes = list(pool.map(lambda f: race(args.make, args.picture, f, preview, args.slow_rename), folders))
        failed = [(f, r) for f, (results, _) in zip(folders, outcomes) for r in results if r[0] != 0]
        t.check(not failed, f"every run of {args.pairs} pairs succeeds (failed: {failed[:3]})")
        mixed = [f for f, (_, pair) in zip(folders, outcomes) if pair not in (a, b)]
        t.check(not mixed, f"each of {args.pairs} pairs racing on one program and {preview} leaves one run's "
                f"pair ({len(mixed)} mixed: {[os.path.basename(m) for m in mixed[:5]]})")
        # Nothing but the pair: no lock or temporary file left beside them.
        left = sorted({n for f in folders for n in os.listdir(f)})
        t.check(left == sorted(["torpak!.exe", preview]), f"only the pair is left in each folder ({left})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--make", required=True)
    ap.add_argument("--picture", required=True)
    ap.add_argument("--slow-rename", required=True)
    ap.add_argument("--pairs", type=int, default=40)
    args = ap.parse_args()
    return e2e.main("paired_outputs", lambda t: body(t, args), tools=())


if __name__ == "__main__":
    sys.exit(main())
