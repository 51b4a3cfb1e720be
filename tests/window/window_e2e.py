#!/usr/bin/env python3
"""torpak!.exe in a real window, under an Xvfb of its own.

usage: window_e2e.py --build BUILD_DIR --source SOURCE_DIR

Runs BUILD_DIR/torpak!.exe from BUILD_DIR as a user would (and a copy of it
in a directory of its own, for PrintScreen).

Under Openbox when it is installed (the close button by wmctrl, fullscreen),
else on the bare server. Checks: the window shows the picture (every pixel
outside the bar's rows 17..65 as the headless render has it, up to the ramp's
phase; rows the beam drew during a ramp upload may show the upload half done,
see tests/e2e/screen_compare.py), also resized to another shape with the picture kept at
4:3 on black; a key pressed while the picture draws waits for it; Shift, Ctrl,
Alt, the lock and Windows keys, F11, F12 and Alt+Enter leave it running; Pause
freezes it and the next key is swallowed; PrintScreen saves a PNG under the
next free name, also while paused; a letter ends it with "Quibberstone 91" on
standard output and status 36; the close button, Ctrl+C in the window and
Ctrl-C in the terminal end it at once with status 130 and nothing printed;
without a display it says so in one line and fails.
"""
import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import screen_compare  # noqa: E402

SIGNATURE = b"Quibberstone 91"
PICTURE_TIMEOUT = 30.0   # seconds for the window and the decoded picture to appear
EXIT_TIMEOUT = 10.0

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as f:
            while not number.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class WindowManager:
    """Openbox, when installed: the close button and fullscreen as on a desktop."""

    # No key bindings: Openbox's own would take PrintScreen (for scrot) and Alt+keys.
    CONFIG = ('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
              '<keyboard></keyboard></openbox_config>\n')

    def __init__(self, env, scratch):
        self.proc = None
        if shutil.which("openbox") and shutil.which("wmctrl"):
            config = os.path.join(scratch, "openbox-rc.xml")
            with open(config, "w") as f:
                f.write(self.CONFIG)
            self.proc = subprocess.Popen(["openbox", "--sm-disable", "--config-file", config], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:   # up once it answers as the EWMH window manager
                if subprocess.run(["wmctrl", "-m"], env=env, capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)

    def stop(self):
        if self.proc:
            self.proc.terminate()
            self.proc.wait()


class Setup:
    """Where torpak!.exe is and how it is started: from the build directory, by its name."""

    def __init__(self, build, source, scratch):
        self.build = build
        self.source = source
        self.scratch = scratch
        self.file = os.path.join(build, "torpak!.exe")
        if not os.path.isfile(self.file):
            raise SystemExit(f"window_e2e: {self.file} is not built")
        self.program = ["./torpak!.exe"]
        self.directory = build
        print(f"running {self.file}")
        self.render = os.path.join(scratch, "render.idx")
        subprocess.run([os.path.join(build, "tools/render/torpak-render"), self.file, "--indices", self.render],
                       check=True)
        with open(self.render, "rb") as f:
            self.render_bytes = f.read()

    def start(self, env, directory=None):
        return subprocess.Popen(self.program, cwd=directory or self.directory, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True)


def find_window(env, proc, timeout=PICTURE_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        r = xdotool(env, "search", "--onlyvisible", "--name", r"^torpak!\.exe$")
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    return None


def window_exists(env, wid):
    r = xdotool(env, "search", "--onlyvisible", "--name", r"^torpak!\.exe$")
    return wid in r.stdout.split()


def geometry(env, wid):
    r = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True)
    values = {}
    for line in r.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return int(values["Width"]), int(values["Height"])


def four_by_three(width, height):
    """The picture's rectangle in a window of this size, as the window computes it."""
    if width * 3 >= height * 4:
        h, w = height, min(width, (height * 8 + 3) // 6)
    else:
        w, h = width, min(height, (width * 6 + 4) // 8)
    return (width - w) // 2, (height - h) // 2, w, h


def screenshot(env, wid, path):
    subprocess.run(["import", "-window", wid, path], env=env, check=True, capture_output=True)
    return path


def compare(setup, shot, crop=None):
    return screen_compare.compare(screen_compare.load_screenshot(shot), setup.render_bytes, crop)


def wait_for_picture(setup, env, proc, wid, tag):
    """Screenshots until the picture has drawn and matches the render."""
    deadline = time.monotonic() + PICTURE_TIMEOUT
    verdict = "no screenshot"
    n = 0
    while time.monotonic() < deadline and proc.poll() is None:
        width, height = geometry(env, wid)
        shot = screenshot(env, wid, os.path.join(setup.scratch, f"{tag}-{n}.png"))
        matched, verdict = compare(setup, shot, four_by_three(width, height))
        if matched:
            return True, verdict
        n += 1
        time.sleep(0.5)
    return False, verdict


def key(env, wid, *keys):
    xdotool(env, "windowfocus", "--sync", wid)
    xdotool(env, "key", "--delay", "30", *keys)


def pixels(path):
    """The raw RGB bytes of an image, by way of ImageMagick."""
    r = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True)
    return r.stdout


def wait_exit(proc, timeout=EXIT_TIMEOUT):
    try:
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        return None, out, err


def close_button(display, wid):
    """What a window manager does on the close button: WM_DELETE_WINDOW (for
    when there is no window manager to ask)."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    event = Event()
    event.xclient.type = 33   # ClientMessage
    event.xclient.window = int(wid)
    event.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0   # CurrentTime
    x.XSendEvent(dpy, int(wid), 0, 0, ctypes.byref(event))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)


def test_picture_keys_and_signature(setup, env):
    proc = setup.start(env)
    wid = find_window(env, proc)
    if not check(wid is not None, "a window titled torpak!.exe opens"):
        proc.kill()
        return
    matched, verdict = wait_for_picture(setup, env, proc, wid, "picture")
    check(matched, f"the window shows the picture ({verdict})")
    check(geometry(env, wid) == (960, 720), "the window is 960 x 720")

    # Another shape: the picture stays 4:3, centred on black.
    xdotool(env, "windowmove", "--sync", wid, "0", "0")
    xdotool(env, "windowsize", "--sync", wid, "1200", "700")
    time.sleep(0.5)
    width, height = geometry(env, wid)
    shot = screenshot(env, wid, os.path.join(setup.scratch, "resized.png"))
    x0, y0, w, h = four_by_three(width, height)
    matched, verdict = compare(setup, shot, (x0, y0, w, h))
    check((width, height) == (1200, 700) and matched, f"resized to {width} x {height}, the picture fills "
          f"{w} x {h} at {x0},{y0} ({verdict})")
    rgb = pixels(shot)
    border = [rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] for y in range(0, height, 7)
              for x in list(range(0, x0)) + list(range(x0 + w, width))]
    check(border and all(p == b"\0\0\0" for p in border), "black left and right of the picture")

    for keys in (["shift"], ["Shift_R"], ["ctrl"], ["Control_R"], ["alt"], ["super"], ["Menu"],
                 ["Caps_Lock", "Caps_Lock"], ["Num_Lock", "Num_Lock"], ["Scroll_Lock", "Scroll_Lock"],
                 ["F11"], ["F12"], ["shift+F12"]):
        key(env, wid, *keys)
        time.sleep(0.4)
        check(proc.poll() is None and window_exists(env, wid), f"{' '.join(keys)} leaves it running")

    # Alt+Enter: fullscreen and back, the window's own key.
    key(env, wid, "alt+Return")
    time.sleep(1.0)
    if setup.window_manager:
        width, height = geometry(env, wid)
        shot = screenshot(env, wid, os.path.join(setup.scratch, "fullscreen.png"))
        matched, verdict = compare(setup, shot, four_by_three(width, height))
        check((width, height) == (1280, 1024) and matched,
              f"Alt+Enter: fullscreen, {width} x {height}, the picture 4:3 inside ({verdict})")
    else:
        print("note  no window manager (openbox, wmctrl): fullscreen itself not checked")
    key(env, wid, "alt+Return")
    time.sleep(1.0)
    check(proc.poll() is None and window_exists(env, wid), "Alt+Enter twice leaves it running")
    if setup.window_manager:
        check(geometry(env, wid) == (1200, 700), f"and back in its window, {geometry(env, wid)}")

    # Pause: the picture stands still; the key after it is swallowed.
    key(env, wid, "Pause")
    time.sleep(0.4)
    still = []
    for i in range(2):
        still.append(pixels(screenshot(env, wid, os.path.join(setup.scratch, f"paused-{i}.png"))))
        time.sleep(0.3)
    check(still[0] == still[1], "Pause freezes the picture")
    key(env, wid, "x")
    time.sleep(0.5)
    moving = pixels(screenshot(env, wid, os.path.join(setup.scratch, "unpaused.png")))
    check(proc.poll() is None, "the key that ends the pause is swallowed")
    check(moving != still[1], "after the pause it animates again")

    key(env, wid, "q")
    code, out, err = wait_exit(proc)
    check(code == 36, f"a letter ends it with status 36 (got {code})")
    check(out == SIGNATURE, f"standard output is exactly {SIGNATURE!r} (got {out!r})")
    check(not window_exists(env, wid), "the window is gone")
    err_lines = [l for l in err.decode(errors="replace").splitlines() if "drawing with" not in l]
    check(not err_lines, f"nothing on standard error (got {err!r})")


def test_print_screen(setup, env):
    # In a directory of its own, so that the screenshots go there.
    where = os.path.join(setup.scratch, "printscreen")
    os.makedirs(where)
    shutil.copy2(setup.file, where)
    with open(os.path.join(where, "torpak-0001.png"), "wb") as f:
        f.write(b"not ours")
    proc = setup.start(env, where)
    wid = find_window(env, proc)
    if not check(wid is not None, "PrintScreen: the window opens"):
        proc.kill()
        return
    matched, _ = wait_for_picture(setup, env, proc, wid, "printscreen")
    key(env, wid, "Print")
    saved = os.path.join(where, "torpak-0002.png")
    deadline = time.monotonic() + 5
    while not os.path.exists(saved) and time.monotonic() < deadline:
        time.sleep(0.1)
    check(matched and os.path.exists(saved), "PrintScreen saves torpak-0002.png beside the taken torpak-0001.png")
    with open(os.path.join(where, "torpak-0001.png"), "rb") as f:
        check(f.read() == b"not ours", "the existing torpak-0001.png is left alone")
    if os.path.exists(saved):
        ok, verdict = compare(setup, saved)
        check(ok, f"the saved PNG is the picture ({verdict})")
    check(proc.poll() is None, "PrintScreen leaves it running")

    # While paused: PrintScreen saves the frozen picture and the pause goes on.
    key(env, wid, "Pause")
    time.sleep(0.3)
    key(env, wid, "Print")
    paused_shot = os.path.join(where, "torpak-0003.png")
    deadline = time.monotonic() + 5
    while not os.path.exists(paused_shot) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.3)
    frozen = [pixels(screenshot(env, wid, os.path.join(setup.scratch, f"print-paused-{i}.png"))) for i in range(2)]
    check(os.path.exists(paused_shot) and frozen[0] == frozen[1], "PrintScreen while paused saves torpak-0003.png "
          "and the picture stays frozen")
    key(env, wid, "space")   # ends the pause, swallowed
    time.sleep(0.4)
    check(proc.poll() is None, "the Space that ends the pause is swallowed")
    key(env, wid, "space")
    code, out, _ = wait_exit(proc)
    check(code == 36 and out == SIGNATURE, f"Space ends it with the signature and 36 (got {code}, {out!r})")


def test_key_while_drawing(setup, env):
    proc = setup.start(env)
    wid = find_window(env, proc)
    if not check(wid is not None, "key while drawing: the window opens"):
        proc.kill()
        return
    key(env, wid, "k")
    time.sleep(0.3)   # the picture takes well over a second to draw
    check(proc.poll() is None and window_exists(env, wid), "a key pressed while the picture draws waits")
    code, out, _ = wait_exit(proc, PICTURE_TIMEOUT)
    check(code == 36 and out == SIGNATURE, f"then it ends with the signature and 36 (got {code}, {out!r})")


def test_close_button(setup, env):
    proc = setup.start(env)
    wid = find_window(env, proc)
    if not check(wid is not None, "close button: the window opens"):
        proc.kill()
        return
    time.sleep(1.0)   # while the picture is still drawing
    if setup.window_manager:
        subprocess.run(["wmctrl", "-i", "-c", wid], env=env, check=True)
    else:
        close_button(env["DISPLAY"], wid)
    code, out, err = wait_exit(proc)
    check(code == 130, f"the close button ends it with status 130 (got {code})")
    check(out == b"", f"and prints nothing (got {out!r}, {err!r})")
    check(not window_exists(env, wid), "the window is gone")


def test_ctrl_c(setup, env):
    proc = setup.start(env)
    wid = find_window(env, proc)
    if not check(wid is not None, "Ctrl+C in the window: the window opens"):
        proc.kill()
        return
    wait_for_picture(setup, env, proc, wid, "ctrl-c-window")
    key(env, wid, "ctrl+c")
    code, out, err = wait_exit(proc)
    check(code == 130 and out == b"", f"Ctrl+C in the window is a break: status 130, nothing printed "
          f"(got {code}, {out!r})")

    proc = setup.start(env)
    wid = find_window(env, proc)
    if not check(wid is not None, "Ctrl-C: the window opens"):
        proc.kill()
        return
    wait_for_picture(setup, env, proc, wid, "ctrl-c")
    proc.send_signal(signal.SIGINT)
    code, out, err = wait_exit(proc)
    check(code == 130, f"Ctrl-C in the terminal ends it with status 130 (got {code})")
    check(out == b"", f"and prints nothing (got {out!r}, {err!r})")


def test_size_ceiling(setup, env):
    """Sized far beyond any display, the window comes back within the screen
    (1280 x 1024 here), keeps its drawing path and memory, and still runs."""
    proc = setup.start(env)
    wid = find_window(env, proc)
    if not check(wid is not None, "size ceiling: the window opens"):
        proc.kill()
        return
    wait_for_picture(setup, env, proc, wid, "ceiling-before")

    def mapped_gl():
        with open(f"/proc/{proc.pid}/maps") as f:
            return {line.split()[-1] for line in f if any(n in line for n in ("libGL", "dri", "gallium"))}

    def status(field):
        with open(f"/proc/{proc.pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))

    gl_before = mapped_gl()
    for width, height in ((32767, 32767), (24000, 24000)):
        xdotool(env, "windowsize", wid, str(width), str(height))
        deadline = time.monotonic() + EXIT_TIMEOUT
        size = None
        while time.monotonic() < deadline and proc.poll() is None:
            size = geometry(env, wid)
            if size[0] <= 1280 and size[1] <= 1024:
                break
            time.sleep(0.1)
        check(proc.poll() is None and size is not None and size[0] <= 1280 and size[1] <= 1024,
              f"sized to {width} x {height}, it runs on within the screen (got {size})")
    if proc.poll() is not None:
        wait_exit(proc)
        return
    xdotool(env, "windowsize", "--sync", wid, "960", "720")
    matched, verdict = wait_for_picture(setup, env, proc, wid, "ceiling-after")
    check(matched, f"back at 960 x 720 it shows the picture ({verdict})")
    check(mapped_gl() == gl_before, f"on the same drawing path: no GL library loaded ({mapped_gl() - gl_before})")
    peak_kib = status("VmHWM")
    check(peak_kib < 400 * 1024, f"its peak memory stays under 400 MB (got {peak_kib // 1024} MB)")
    key(env, wid, "a")
    code, out, err = wait_exit(proc)
    check(code == 36, f"and a key still ends it with status 36 (got {code}, {err!r})")


def test_no_display(setup, env, dead_display):
    for label, changes in (("no DISPLAY", {}), ("a display that is not there", {"DISPLAY": dead_display})):
        e = {k: v for k, v in env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        e.update(changes)
        proc = setup.start(e)
        code, out, err = wait_exit(proc)
        lines = [l for l in err.decode(errors="replace").strip().splitlines() if "drawing with" not in l]
        check(code not in (None, 0) and out == b"" and len(lines) == 1 and "display" in lines[0],
              f"with {label}: one line on standard error and status {code}: {lines}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--video", choices=("auto", "surface", "renderer"), default="auto",
                    help="the drawing path (TORPAK_VIDEO); renderer is what a desktop with a GPU gets")
    args = ap.parse_args()
    for tool in ("Xvfb", "xdotool", "import", "convert", "xwininfo"):
        if not shutil.which(tool):
            print(f"window_e2e: {tool} is missing (scripts/deps installs it)")
            return 1
    scratch = tempfile.mkdtemp(prefix="torpak-window-e2e-")
    xvfb = Xvfb()
    wm = None
    try:
        env = dict(os.environ, DISPLAY=xvfb.display)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SDL_VIDEODRIVER", None)
        env.pop("TORPAK_VIDEO", None)
        if args.video != "auto":
            env["TORPAK_VIDEO"] = args.video
        print(f"Xvfb on {xvfb.display}, drawing path: {args.video}")
        setup = Setup(os.path.abspath(args.build), os.path.abspath(args.source), scratch)
        wm = WindowManager(env, scratch)
        setup.window_manager = wm.proc is not None
        print("window manager: " + ("openbox" if setup.window_manager else "none"))
        test_picture_keys_and_signature(setup, env)
        test_print_screen(setup, env)
        test_key_while_drawing(setup, env)
        test_close_button(setup, env)
        test_ctrl_c(setup, env)
        test_size_ceiling(setup, env)
        dead = Xvfb()
        dead_display = dead.display
        dead.stop()
        test_no_display(setup, env, dead_display)
    finally:
        if wm:
            wm.stop()
        xvfb.stop()
    if failures:
        print(f"{len(failures)} check(s) failed; screenshots are in {scratch}")
        return 1
    shutil.rmtree(scratch)
    print("all window checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
