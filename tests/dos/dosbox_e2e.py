#!/usr/bin/env python3
"""Runs the DOS torpak!.exe under DOSBox in a private Xvfb and checks it.

usage: dosbox_e2e.py --exe TORPAK_EXE --probe KEYPROBE_COM --linux-exe LINUX_TORPAK_EXE
                     --render-tool TORPAK_RENDER
                     [--keep-screenshot PNG]

The reference is the headless render (torpak-render) of the Linux build's
torpak!.exe, which carries the same picture. In one DOSBox session, from a
copy of the DOS folder:

  1. from another folder, torpak!.exe cannot find itself: it prints its one
     line and ends with errorlevel 2 (DOS: file not found);
  2. from its own folder, with its output redirected to a file, it draws
     the picture: the DOSBox window must match the render outside the bar's
     rows 17..65, each row at its own ramp phase;
  3. a key ends it: the file holds exactly "Quibberstone 91", the errorlevel
     is 36, and the key is still waiting for keyprobe.com, which ends with
     its ASCII code.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as e2e  # noqa: E402
import screen_compare  # noqa: E402

KEY_NAME, KEY_ASCII = "q", ord("q")
SIGN_OFF = b"Quibberstone 91"
MISSING_NOTE = b"torpak!.exe: picture not found; run torpak!.exe from its own directory\r\n"
WINDOW_TIMEOUT_S = 30
PICTURE_TIMEOUT_S = 90
EXIT_TIMEOUT_S = 60
KEY_TIMEOUT_S = 10


Failure = e2e.Failure


def render_reference(args, work):
    """The Linux build's headless render of its own packed file, after start-up."""
    reference = os.path.join(work, "render.bin")
    result = e2e.run([args.render_tool, args.linux_exe, "--indices", reference], timeout=120)
    if result.returncode != 0:
        raise Failure(f"torpak-render failed: {(result.stdout + result.stderr).strip()}")
    return reference


def errorlevel_lines(result_file):
    """Batch lines that write the errorlevel, 0..255, into result_file. DOS
    opens a redirection before it tests the condition, so append: the lines
    that do not match then add nothing."""
    lines = [f"if errorlevel {n} if not errorlevel {n + 1} echo rc {n} >> {result_file}"
             for n in range(255)]
    lines.append(f"if errorlevel 255 echo rc 255 >> {result_file}")
    return lines


def run_bat():
    """The session's steps, as a batch file on drive C (autoexec has no room for them)."""
    return "\r\n".join([
        "cd \\OTHER",
        "c:\\torpak!.exe > FAIL.TXT",
        *errorlevel_lines("FAILRC.TXT"),
        "cd \\",
        "torpak!.exe > OUT.TXT",
        *errorlevel_lines("RC.TXT"),
        "keyprobe.com",
        *errorlevel_lines("KEY.TXT"),
        "exit",
        "",
    ])


def dosbox_conf(drive_dir):
    return "\n".join([
        "[sdl]", "fullscreen=false", "output=surface", "autolock=false",
        "[dosbox]", "machine=svga_s3", "memsize=4",
        "[render]", "frameskip=0", "aspect=false", "scaler=normal2x",
        "[cpu]", "core=normal", "cputype=auto", "cycles=fixed 12000",
        "[mixer]", "nosound=true",
        "[speaker]", "pcspeaker=false", "tandy=off",
        "[midi]", "mpu401=none",
        "[sblaster]", "sbtype=none",
        "[gus]", "gus=false",
        "[joystick]", "joysticktype=none",
        "[serial]", "serial1=disabled", "serial2=disabled",
        "[autoexec]", f'mount c "{drive_dir}"', "c:", "RUN.BAT", "",
    ])


def wait_for_picture(display, window, dosbox, reference, work):
    """Screenshots until two in a row, polled half a second apart, match the render."""
    shot = os.path.join(work, "screen.ppm")
    last = {"verdict": "no screenshot taken", "matches": 0}

    def two_matches():
        if not dosbox.running:
            raise Failure(f"dosbox ended before the picture was shown; last check: {last['verdict']}")
        try:
            ok, last["verdict"] = screen_compare.compare(display.screenshot(window, shot), reference)
        except Failure as failure:   # not mapped yet
            ok, last["verdict"] = False, str(failure)
        last["matches"] = last["matches"] + 1 if ok else 0
        return last["matches"] == 2

    e2e.wait_until(two_matches, PICTURE_TIMEOUT_S, "the DOSBox screen to match the render",
                   lambda: last["verdict"], interval=0.5)
    return shot, last["verdict"]


def read_result(drive, name):
    path = os.path.join(drive, name)
    if not os.path.exists(path):
        raise Failure(f"{name} was not written")
    with open(path, "rb") as f:
        return f.read()


def errorlevel(drive, name):
    text = read_result(drive, name).decode("ascii", "replace")
    found = re.search(r"rc (\d+)", text)
    if not found:
        raise Failure(f"{name}: no errorlevel in {text!r}")
    return int(found.group(1))


def run(t, args):
    work = t.scratch
    reference_file = render_reference(args, work)
    with open(reference_file, "rb") as f:
        reference = f.read()
    drive = os.path.join(work, "drive")
    os.makedirs(os.path.join(drive, "OTHER"))
    shutil.copyfile(args.exe, os.path.join(drive, "torpak!.exe"))
    shutil.copyfile(args.probe, os.path.join(drive, "keyprobe.com"))
    with open(os.path.join(drive, "RUN.BAT"), "w", newline="") as f:
        f.write(run_bat())
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(dosbox_conf(drive))

    display = t.display("800x600x24")
    # HOME: DOSBox writes its per-user configuration there on a first run.
    dosbox = t.start(["dosbox", "-conf", conf], env=display.env(HOME=work, SDL_AUDIODRIVER="dummy"), cwd=work,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, name="dosbox")
    window = display.find_window(dosbox, cls="dosbox", timeout=WINDOW_TIMEOUT_S)
    shot, verdict = wait_for_picture(display, window, dosbox, reference, work)
    print(f"picture: {verdict}")
    if args.keep_screenshot:
        shutil.copyfile(shot, args.keep_screenshot)
    # Sent to the window itself: DOSBox takes it without the input focus. A loaded
    # X server may refuse a try: tried again while DOSBox runs, until the deadline.
    # The key ends the session, so DOSBox may close its window before xdotool
    # sends the key's release (BadWindow): DOSBox ending, and the files it leaves
    # (checked below), show whether the key arrived.
    deadline = time.monotonic() + KEY_TIMEOUT_S
    pressed = display.xdotool("key", "--window", window, KEY_NAME)
    while pressed.returncode != 0 and dosbox.running and time.monotonic() < deadline:
        time.sleep(0.2)
        pressed = display.xdotool("key", "--window", window, KEY_NAME)
    try:
        dosbox.wait_exit(EXIT_TIMEOUT_S)
    except Failure:
        if pressed.returncode != 0:
            raise Failure(f"xdotool could not press a key in the DOSBox window: {pressed.stderr.strip()}")
        raise
    display.stop()

    problems = []
    note = read_result(os.path.join(drive, "OTHER"), "FAIL.TXT")
    if note != MISSING_NOTE:
        problems.append(f"from another folder it printed {note!r}, expected {MISSING_NOTE!r}")
    code = errorlevel(os.path.join(drive, "OTHER"), "FAILRC.TXT")
    if code != 2:
        problems.append(f"from another folder it ended with errorlevel {code}, expected 2")
    out = read_result(drive, "OUT.TXT")
    if out != SIGN_OFF:
        problems.append(f"standard output was {out!r}, expected {SIGN_OFF!r}")
    code = errorlevel(drive, "RC.TXT")
    if code != 36:
        problems.append(f"errorlevel {code}, expected 36")
    key = errorlevel(drive, "KEY.TXT")
    if key != KEY_ASCII:
        problems.append(f"keyprobe found {key} waiting, expected {KEY_ASCII} ('{KEY_NAME}')")
    if problems:
        raise Failure("; ".join(problems))
    print(f"open failure: its line and errorlevel 2; run: {SIGN_OFF.decode()!r}, errorlevel 36, "
          f"key '{KEY_NAME}' left in the BIOS buffer")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--linux-exe", required=True)
    ap.add_argument("--render-tool", required=True)
    ap.add_argument("--keep-screenshot")
    args = ap.parse_args()
    return e2e.main("dosbox_e2e", lambda t: run(t, args), tools=("Xvfb", "dosbox", "xdotool", "xwd", "convert"))


if __name__ == "__main__":
    sys.exit(main())
