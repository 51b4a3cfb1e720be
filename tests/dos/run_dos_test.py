#!/usr/bin/env python3
"""scripts/run-dos as a user starts it.

usage: run_dos_test.py --script scripts/run-dos --build BUILD_DIR

Without a display it refuses in one line at once (DOSBox would otherwise draw
text art into the terminal until killed); with --exit under an Xvfb of its
own, a key ends torpak!.exe and run-dos ends with its return code, 36.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

DEADLINE_S = 60.0


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        raise SystemExit("run_dos_test: Xvfb did not start")
    return xvfb, ":" + number


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    for tool in ("Xvfb", "dosbox", "xdotool"):
        if not shutil.which(tool):
            print(f"run_dos_test: {tool} is missing (scripts/deps installs it)")
            return 1
    failures = []

    def check(ok, what):
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        if not ok:
            failures.append(what)

    home = os.environ.get("TMPDIR", "/tmp")
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    try:
        r = subprocess.run([args.script, "--exit", args.build], env=bare, capture_output=True, text=True,
                           timeout=DEADLINE_S)
        lines = r.stderr.strip().splitlines()
        check(r.returncode == 1 and r.stdout == "" and len(lines) == 1 and "no display" in lines[0],
              f"without a display: one line and status 1 (got {r.returncode}, {lines}, {len(r.stdout)} bytes out)")
    except subprocess.TimeoutExpired:
        check(False, f"without a display it ends within {DEADLINE_S} s")

    xvfb, display = start_xvfb()
    env = dict(bare, DISPLAY=display, HOME=home)   # DOSBox's default configuration, not the user's
    run = subprocess.Popen([args.script, "--exit", args.build], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, start_new_session=True)
    try:
        deadline = time.monotonic() + DEADLINE_S
        code = None
        while time.monotonic() < deadline and code is None:
            # Until the program ends: keys go into the BIOS buffer, and the
            # first one it sees ends it.
            windows = subprocess.run(["xdotool", "search", "--class", "dosbox"], env=env,
                                     capture_output=True, text=True).stdout.split()
            if windows:
                subprocess.run(["xdotool", "key", "--window", windows[-1], "a"], env=env, capture_output=True)
            try:
                code = run.wait(timeout=1.0)
            except subprocess.TimeoutExpired:
                pass
        err = run.stderr.read().decode(errors="replace").strip() if code is not None else ""
        check(code == 36, f"with --exit, a key ends it and run-dos ends with 36 (got {code}; {err[-300:]})")
    finally:
        if run.poll() is None:
            os.killpg(run.pid, 9)
            run.wait()
        xvfb.terminate()
        xvfb.wait()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
