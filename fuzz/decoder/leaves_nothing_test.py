#!/usr/bin/env python3
"""The decoder fuzz target leaves no torpak-fuzz-XXXXXX directory behind,
however it ends: its runs done, Ctrl-C, a crash (SIGSEGV, which libFuzzer
turns into _Exit), SIGKILL.

usage: leaves_nothing_test.py FUZZ_TARGET
"""
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

DEADLINE_S = 30.0


def wait_until(condition):
    deadline = time.monotonic() + DEADLINE_S
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def main():
    target = sys.argv[1]
    failures = 0
    for how in ("runs done", signal.SIGINT, signal.SIGSEGV, signal.SIGKILL):
        with tempfile.TemporaryDirectory(prefix="torpak-fuzz-test-") as tmp:
            scratch = lambda: glob.glob(os.path.join(tmp, "torpak-fuzz-*"))  # noqa: E731
            args = [target, "-max_len=20000", f"-artifact_prefix={tmp}/"]
            args.append("-runs=20" if how == "runs done" else "-max_total_time=120")
            proc = subprocess.Popen(args, env=dict(os.environ, TMPDIR=tmp), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            if how != "runs done":
                wait_until(lambda: scratch() or proc.poll() is not None)
                proc.send_signal(how)
            proc.wait(DEADLINE_S)
            left = not wait_until(lambda: not scratch())
            name = how if isinstance(how, str) else how.name
            print(("FAIL  " if left else "ok    ") + f"{name}: {scratch() if left else 'nothing left'}")
            failures += left
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
