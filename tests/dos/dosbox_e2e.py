#!/usr/bin/env python3
"""Runs the DOS torpak!.exe under DOSBox in a private Xvfb and checks it.

usage: dosbox_e2e.py --exe TORPAK_EXE --probe KEYPROBE_COM --linux-exe LINUX_TORPAK_EXE
                     --render-tool TORPAK_RENDER --compare SCREEN_COMPARE_PY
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
import tempfile
import time

KEY_NAME, KEY_ASCII = "q", ord("q")
SIGN_OFF = b"Quibberstone 91"
MISSING_NOTE = b"torpak!.exe: picture not found; run torpak!.exe from its own directory\r\n"
WINDOW_TIMEOUT_S = 30
PICTURE_TIMEOUT_S = 90
EXIT_TIMEOUT_S = 60


class Failure(Exception):
    pass


def render_reference(args, work):
    """The Linux build's headless render of its own packed file, after start-up."""
    reference = os.path.join(work, "render.bin")
    result = subprocess.run([args.render_tool, args.linux_exe, "--indices", reference],
                            capture_output=True, text=True)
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


def start_xvfb():
    """Our own X server on a display it picks itself: -displayfd reports it."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        raise Failure("Xvfb did not start")
    return xvfb, ":" + number


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def find_window(env, dosbox):
    deadline = time.monotonic() + WINDOW_TIMEOUT_S
    while time.monotonic() < deadline:
        if dosbox.poll() is not None:
            raise Failure(f"dosbox ended early with status {dosbox.returncode}")
        found = subprocess.run(["xdotool", "search", "--class", "dosbox"], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[-1]
        time.sleep(0.2)
    raise Failure("no DOSBox window appeared")


def screenshot(env, window, path):
    """True when the window could be captured (it may not be mapped yet)."""
    return subprocess.run(["import", "-silent", "-window", window, path], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def compare(args, shot):
    result = subprocess.run([sys.executable, args.compare, shot, args.reference_file],
                            capture_output=True, text=True)
    return result.returncode == 0, (result.stdout + result.stderr).strip()


def wait_for_picture(args, env, window, dosbox, work):
    """Screenshots until two in a row, half a second apart, match the render."""
    shot = os.path.join(work, "screen.png")
    deadline = time.monotonic() + PICTURE_TIMEOUT_S
    matches, verdict = 0, "no screenshot taken"
    while time.monotonic() < deadline:
        if dosbox.poll() is not None:
            raise Failure(f"dosbox ended before the picture was shown; last check: {verdict}")
        if screenshot(env, window, shot):
            ok, verdict = compare(args, shot)
            matches = matches + 1 if ok else 0
        else:
            matches, verdict = 0, "the window could not be captured"
        if matches == 2:
            return shot, verdict
        time.sleep(0.5)
    raise Failure(f"the DOSBox screen never matched the render: {verdict}")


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


def run(args):
    with tempfile.TemporaryDirectory(prefix="torpak-dosbox-") as work:
        args.reference_file = render_reference(args, work)
        drive = os.path.join(work, "drive")
        os.makedirs(os.path.join(drive, "OTHER"))
        shutil.copyfile(args.exe, os.path.join(drive, "torpak!.exe"))
        shutil.copyfile(args.probe, os.path.join(drive, "keyprobe.com"))
        with open(os.path.join(drive, "RUN.BAT"), "w", newline="") as f:
            f.write(run_bat())
        conf = os.path.join(work, "dosbox.conf")
        with open(conf, "w") as f:
            f.write(dosbox_conf(drive))

        xvfb, display = start_xvfb()
        dosbox = None
        try:
            # HOME: DOSBox writes its per-user configuration there on a first run.
            env = dict(os.environ, DISPLAY=display, HOME=work, SDL_AUDIODRIVER="dummy")
            dosbox = subprocess.Popen(["dosbox", "-conf", conf], env=env, cwd=work,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            window = find_window(env, dosbox)
            shot, verdict = wait_for_picture(args, env, window, dosbox, work)
            print(f"picture: {verdict}")
            if args.keep_screenshot:
                shutil.copyfile(shot, args.keep_screenshot)
            if subprocess.run(["xdotool", "key", "--window", window, KEY_NAME], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                raise Failure("xdotool could not press a key in the DOSBox window")
            try:
                dosbox.wait(timeout=EXIT_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                raise Failure(f"DOSBox did not finish within {EXIT_TIMEOUT_S} s of the key press")
        finally:
            if dosbox:
                stop(dosbox)
            stop(xvfb)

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
    ap.add_argument("--compare", required=True)
    ap.add_argument("--keep-screenshot")
    args = ap.parse_args()
    for tool in ("Xvfb", "dosbox", "xdotool", "import", "convert"):
        if not shutil.which(tool):
            print(f"dosbox_e2e: {tool} is not installed")
            return 1
    try:
        run(args)
    except Failure as failure:
        print(f"dosbox_e2e: FAILED: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
