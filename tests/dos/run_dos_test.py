#!/usr/bin/env python3
"""scripts/run-dos as a user starts it.

usage: run_dos_test.py --script scripts/run-dos --build BUILD_DIR

Without a display it refuses in one line at once (DOSBox would otherwise draw
text art into the terminal until killed); with --exit under an Xvfb of its
own, a key ends torpak!.exe and run-dos ends with its return code, 36.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as e2e  # noqa: E402

DEADLINE_S = 60.0


def body(t, args):
    home = os.path.join(t.scratch, "home")   # DOSBox writes its default configuration there
    os.makedirs(home)
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    bare["HOME"] = home
    code, out, err = t.start([args.script, "--exit", args.build], env=bare).finish(DEADLINE_S)
    lines = err.decode(errors="replace").strip().splitlines()
    t.check(code == 1 and out == b"" and len(lines) == 1 and "no display" in lines[0],
            f"without a display: one line and status 1 (got {code}, {lines}, {len(out)} bytes out)")

    display = t.display("800x600x24")
    run = t.start([args.script, "--exit", args.build], env=display.env(bare))
    wid = display.find_window(run, cls="dosbox", timeout=DEADLINE_S)

    # Until the program ends: keys go into the BIOS buffer, and the first one it sees ends it.
    def ended():
        if run.running:
            display.xdotool("key", "--window", wid, "a")
            return False
        return True

    try:
        e2e.wait_until(ended, DEADLINE_S, "run-dos to end after a key", interval=1.0)
    except e2e.Failure as f:
        t.check(False, str(f))
        return
    code, _, err = run.finish(5)
    t.check(code == 36, f"with --exit, a key ends it and run-dos ends with 36 (got {code}; "
            f"{err.decode(errors='replace').strip()[-300:]})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    return e2e.main("run_dos_test", lambda t: body(t, args), tools=("Xvfb", "dosbox", "xdotool"))


if __name__ == "__main__":
    sys.exit(main())
