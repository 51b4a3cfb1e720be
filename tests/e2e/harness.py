"""What every end-to-end test shares: an X server of its own, child processes
that cannot outlive the test, windows found by polling, screenshots, key
presses, and waits on a condition with a deadline (never a fixed sleep).

    import harness as e2e

    def body(t):                                  # t: an e2e.Test
        display = t.display("1280x1024x24")       # Xvfb on a display it picks (-displayfd)
        wm = e2e.WindowManager(display, t.scratch)   # Openbox if installed, else wm.running False
        child = t.start(["./torpak!.exe"], cwd=where, env=display.env())
        wid = display.find_window(child, name=r"^torpak!\\.exe$")
        display.key(wid, "q")
        code, out, err = child.finish(10)
        t.check(code == 36, f"status 36 (got {code})")

    sys.exit(e2e.main("window_e2e", body, tools=("Xvfb", "xdotool", "xwd")))

The pieces:
  Failure(text)             raised by a step that cannot go on; its text is the one-line reason.
  wait_until(cond, timeout, what, detail=None, interval=0.05)
                            polls cond() until it returns something true and returns that; past
                            the deadline raises Failure("timed out after N s waiting for WHAT:
                            detail()"). Every timeout is scaled by TORPAK_E2E_TIMEOUT_SCALE.
  run(argv, env, timeout)   a short helper command (xdotool, wmctrl...) with a time limit; a hang
                            becomes a Failure naming the command.
  Child                     a process in a session (process group) of its own, killed with its
                            whole group when the test ends, fails, is interrupted (Ctrl-C, SIGTERM)
                            or its parent dies (PR_SET_PDEATHSIG). .pid, .running, .returncode,
                            .finish(timeout) -> (status or None when it had to be killed, out, err),
                            .read_output(want, timeout) -> standard output so far, read while it
                            runs until it holds `want` (finish() still returns all of it),
                            .wait_exit(timeout) -> status or Failure, .signal(sig), .stop().
  Display(size, log=)       Xvfb (-displayfd, -noreset, no TCP; its messages to `log`). .name,
                            .env(**extra) (DISPLAY set,
                            WAYLAND_DISPLAY, SDL_VIDEODRIVER and TORPAK_VIDEO removed),
                            .find_window(child, name=, cls=, timeout=) (visible windows of that
                            child's pid, else of that class), .window_exists(wid), .geometry(wid),
                            .screenshot(wid, path) (a binary PPM, read with read_ppm),
                            .rect(wid) (x, y, width, height on the screen),
                            .screenshot_root(path) (the whole screen, ImageMagick's import: what
                            shows where no window manager frames the windows, as under Wine),
                            .focus(wid), .key(wid, *keys), .close_window(wid) (WM_DELETE_WINDOW).
  dead_display()            a display name no X server can answer while the test runs.
  WindowManager(display, scratch)   Openbox without key bindings, up once it answers as the
                            EWMH window manager; .running, .close(wid).
  Test                      handed to the body by main(): .scratch (a fresh directory, removed
                            when every check passed, kept and named otherwise), .check(cond, what),
                            .failures, .start(argv, ...) (a Child), .display(size, **env) (a Display
                            whose env() also sets env).
  stop_all_but(*children)   stops every other child: what a failed case left running.
  main(name, body, tools)   runs body(Test); missing tools, Failure, Ctrl-C: one line each;
                            returns the exit status (0 only when every check passed).
"""
import atexit
import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

COMMAND_TIMEOUT = 20.0   # seconds for one helper command (xdotool, xwd, wmctrl)


def scale(seconds):
    """A timeout, stretched on slow or loaded machines by TORPAK_E2E_TIMEOUT_SCALE."""
    return seconds * float(os.environ.get("TORPAK_E2E_TIMEOUT_SCALE", "1"))


class Failure(Exception):
    pass


def wait_until(condition, timeout, what, detail=None, interval=0.05):
    """condition()'s first true value, polled until `timeout` seconds have passed."""
    timeout = scale(timeout)
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            extra = f": {detail()}" if detail else ""
            raise Failure(f"timed out after {timeout:g} s waiting for {what}{extra}")
        time.sleep(interval)


def run(argv, env=None, timeout=COMMAND_TIMEOUT, check=False, **kwargs):
    """A helper command with a time limit; its output as text."""
    try:
        r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=scale(timeout), **kwargs)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(argv)} did not finish within {scale(timeout):g} s")
    if check and r.returncode != 0:
        raise Failure(f"{' '.join(argv)} failed with status {r.returncode}: {r.stderr.strip()}")
    return r


# --- child processes ---------------------------------------------------------

_children = set()
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass


class Child:
    """A process in a process group of its own; the group goes when the test does."""

    def __init__(self, argv, cwd=None, env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                 stdin=subprocess.DEVNULL, pass_fds=(), name=None):
        self.name = name or os.path.basename(argv[0])
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin, stdout=stdout, stderr=stderr,
                                     pass_fds=pass_fds, start_new_session=True,
                                     preexec_fn=_die_with_parent)
        self._early_out = b""   # what read_output took from the pipe
        _children.add(self)

    @property
    def pid(self):
        return self.proc.pid

    @property
    def running(self):
        return self.proc.poll() is None

    @property
    def returncode(self):
        return self.proc.poll()

    def signal(self, sig):
        """To the process itself (as a terminal's Ctrl-C reaches its foreground program)."""
        if self.running:
            self.proc.send_signal(sig)

    def read_output(self, want, timeout):
        """Standard output as read so far, once it holds `want`, while the child may run on;
        a Failure when it ends or time runs out first."""
        fd = self.proc.stdout.fileno()

        def holds():
            while select.select([fd], [], [], 0)[0]:
                chunk = os.read(fd, 65536)
                if not chunk:
                    raise Failure(f"{self.name} closed its standard output after {self._early_out!r}")
                self._early_out += chunk
            return want in self._early_out

        wait_until(holds, timeout, f"{want!r} on the standard output of {self.name}",
                   lambda: f"it has {self._early_out!r}")
        return self._early_out

    def finish(self, timeout):
        """(status, out, err) once it ends; status None when it had to be killed at the deadline."""
        try:
            out, err = self.proc.communicate(timeout=scale(timeout))
            code = self.proc.returncode
        except subprocess.TimeoutExpired:
            self._kill_group()
            out, err = self.proc.communicate()
            code = None
        self._kill_group()   # anything it left behind in its group
        _children.discard(self)
        return code, self._early_out + (out or b""), err or b""

    def wait_exit(self, timeout):
        """Its status once it ends; a Failure (and the group killed) if it runs past `timeout`."""
        code, _, _ = self.finish(timeout)
        if code is None:
            raise Failure(f"{self.name} did not end within {scale(timeout):g} s")
        return code

    def _kill_group(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def stop(self, grace=5.0):
        """SIGTERM to the group, SIGKILL after `grace` seconds."""
        if self.running:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        self._kill_group()
        try:
            self.proc.communicate(timeout=grace)
        except (subprocess.TimeoutExpired, ValueError):
            pass
        _children.discard(self)


def stop_all():
    stop_all_but()


def stop_all_but(*keep):
    """Stops every child but those in `keep` (None entries allowed): what a case left running."""
    for child in list(_children):
        if child not in keep:
            child.stop(grace=2.0)


atexit.register(stop_all)


def _terminated(signum, frame):
    raise SystemExit(128 + signum)


for _sig in (signal.SIGTERM, signal.SIGHUP):
    signal.signal(_sig, _terminated)


# --- the X server -------------------------------------------------------------

def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM."""
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if not m:
        raise Failure(f"{path}: not an 8-bit binary PPM")
    width, height = int(m.group(1)), int(m.group(2))
    pixels = data[m.end():m.end() + width * height * 3]
    if len(pixels) != width * height * 3:
        raise Failure(f"{path}: PPM ends early")
    return width, height, pixels


def xwd_to_rgb(data):
    """(width, height, RGB bytes) of a TrueColor XWD dump (24 or 32 bits a pixel)."""
    if len(data) < 100:
        raise Failure("xwd wrote no image")
    h = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order, bpp, bpl = h[0], h[4], h[5], h[7], h[11], h[12]
    masks, ncolors = h[14:17], h[19]
    if bpp not in (24, 32):
        raise Failure(f"xwd: {bpp} bits a pixel, expected 24 or 32")
    start = header_size + 12 * ncolors
    image = data[start:start + bpl * height]
    if len(image) != bpl * height:
        raise Failure("xwd: the image ends early")
    step = bpp // 8
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    if step == 4 and byte_order == 0 and shifts == [16, 8, 0]:
        # LSBFirst BGRX, what Xvfb's 24-bit screens give: one slice per channel.
        rows = b"".join(image[y * bpl:y * bpl + width * 4] for y in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = rows[2::4], rows[1::4], rows[0::4]
        return width, height, bytes(rgb)
    order = "little" if byte_order == 0 else "big"
    rgb = bytearray()
    for y in range(height):
        for x in range(width):
            p = int.from_bytes(image[y * bpl + x * step:y * bpl + x * step + step], order)
            rgb += bytes(((p & m) >> s) & 0xFF for m, s in zip(masks, shifts))
    return width, height, bytes(rgb)


class Display:
    """An Xvfb of the test's own on the first free display; it reports the number itself."""

    def __init__(self, size="1280x1024x24", timeout=30.0, log=None, **env):
        self.extra_env = env   # for every program on it, e.g. TORPAK_VIDEO
        # Its messages to a file: a pipe nobody reads would stop the server once full.
        self.log = log or os.devnull
        read_end, write_end = os.pipe()
        try:
            with open(self.log, "ab") as messages:
                self.server = Child(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten",
                                     "tcp", "-noreset"], stdout=subprocess.DEVNULL, stderr=messages,
                                    pass_fds=(write_end,), name="Xvfb")
        finally:
            os.close(write_end)
        number = b""
        deadline = time.monotonic() + scale(timeout)
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([pipe], [], [], left)[0]:
                    self.server.stop()
                    raise Failure(f"Xvfb reported no display within {scale(timeout):g} s")
                chunk = pipe.read(1)
                if not chunk:
                    code, _, _ = self.server.finish(5)
                    raise Failure(f"Xvfb did not start (status {code}); its messages: {self.log}")
                number += chunk
        self.name = ":" + number.decode().strip()

    def env(self, base=None, **extra):
        """The environment for a program on this display (and on no other)."""
        e = dict(os.environ if base is None else base, DISPLAY=self.name)
        for k in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TORPAK_VIDEO"):
            e.pop(k, None)
        e.update(self.extra_env)
        e.update(extra)
        return e

    def stop(self):
        self.server.stop()

    def xdotool(self, *args, timeout=COMMAND_TIMEOUT):
        return run(["xdotool", *args], env=self.env(), timeout=timeout)

    def _search(self, *criteria):
        r = self.xdotool("search", "--onlyvisible", *criteria)
        return r.stdout.split()

    def find_window(self, child, name=None, cls=None, timeout=30.0):
        """The visible window of `child` (by its _NET_WM_PID, and `name` when given), else the
        last visible one of class `cls`; a Failure when the child ends first or time runs out."""

        def look():
            if not child.running:
                raise Failure(f"{child.name} ended (status {child.returncode}) before its window appeared")
            ids = self._search("--pid", str(child.pid), *(["--all", "--name", name] if name else []))
            if not ids and cls:
                ids = self._search("--class", cls)
            return ids[-1] if ids else None

        return wait_until(look, timeout, f"a window of {child.name}", interval=0.1)

    def window_exists(self, wid):
        r = run(["xwininfo", "-id", wid], env=self.env())
        return r.returncode == 0 and "IsViewable" in r.stdout

    def geometry(self, wid):
        """(width, height) of the window."""
        r = run(["xwininfo", "-id", wid], env=self.env(), check=True)
        values = dict(line.strip().partition(":")[::2] for line in r.stdout.splitlines())
        return int(values["Width"]), int(values["Height"])

    def screenshot(self, wid, path=None):
        """The window's pixels (width, height, RGB); also written to `path` as a PPM when given.
        A window being mapped or resized can refuse; that is a Failure to poll past."""
        try:
            r = subprocess.run(["xwd", "-silent", "-nobdrs", "-id", wid], env=self.env(), capture_output=True,
                               timeout=scale(COMMAND_TIMEOUT))
        except subprocess.TimeoutExpired:
            raise Failure(f"xwd -id {wid} did not finish within {scale(COMMAND_TIMEOUT):g} s")
        if r.returncode != 0:
            raise Failure(f"window {wid} could not be captured: {r.stderr.decode(errors='replace').strip()}")
        shot = xwd_to_rgb(r.stdout)
        if path:
            with open(path, "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % shot[:2] + shot[2])
        return shot

    def rect(self, wid):
        """(x, y, width, height) of the window on the screen."""
        r = run(["xwininfo", "-id", wid], env=self.env(), check=True)
        values = dict(line.strip().partition(":")[::2] for line in r.stdout.splitlines() if ":" in line)
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]))

    def screenshot_root(self, path):
        """The whole screen (width, height, RGB), written to `path` as a PPM."""
        run(["import", "-window", "root", "-depth", "8", path], env=self.env(), check=True)
        return read_ppm(path)

    def focus(self, wid, timeout=10.0):
        """Input focus on the window, seen to be there (keys from XTEST go to the focus)."""

        def focused():
            if self.xdotool("getwindowfocus").stdout.strip() == wid:
                return True
            self.xdotool("windowactivate", wid)   # with a window manager; refused without one
            self.xdotool("windowfocus", wid)
            return self.xdotool("getwindowfocus").stdout.strip() == wid

        wait_until(focused, timeout, f"the input focus on window {wid}", interval=0.1)

    def key(self, wid, *keys, delay_ms=30):
        """Presses and releases each key (xdotool names, "ctrl+c" style chords) in the focused window."""
        self.focus(wid)
        r = self.xdotool("key", "--delay", str(delay_ms), *keys)
        if r.returncode != 0:
            raise Failure(f"xdotool key {' '.join(keys)}: {r.stderr.strip()}")

    def close_window(self, wid):
        """What a window manager sends for the close button: WM_DELETE_WINDOW."""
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

        dpy = x.XOpenDisplay(self.name.encode())
        if not dpy:
            raise Failure(f"cannot open display {self.name}")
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


_held_locks = []


def dead_display():
    """A display no server answers: its lock file is ours (a live pid), so no X server started
    meanwhile takes the number, and no socket is there."""
    for n in range(4000, 5000):
        lock = f"/tmp/.X{n}-lock"
        if os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        _held_locks.append(lock)
        return f":{n}"
    raise Failure("no free display number in 4000..4999 for a display that is not there")


@atexit.register
def _release_locks():
    for lock in _held_locks:
        try:
            os.unlink(lock)
        except FileNotFoundError:
            pass


class WindowManager:
    """Openbox, when installed: the close button and fullscreen as on a desktop."""

    # No key bindings: Openbox's own would take PrintScreen (for scrot) and Alt+keys.
    CONFIG = ('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">'
              '<keyboard></keyboard></openbox_config>\n')

    def __init__(self, display, scratch, timeout=20.0):
        self.display = display
        self.child = None
        if not (shutil.which("openbox") and shutil.which("wmctrl")):
            return
        config = os.path.join(scratch, "openbox-rc.xml")
        with open(config, "w") as f:
            f.write(self.CONFIG)
        self.child = Child(["openbox", "--sm-disable", "--config-file", config], env=display.env(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, name="openbox")

        def answers():
            if not self.child.running:
                raise Failure(f"openbox ended with status {self.child.returncode} on start")
            return run(["wmctrl", "-m"], env=display.env()).returncode == 0

        wait_until(answers, timeout, "openbox to answer as the window manager", interval=0.1)

    @property
    def running(self):
        return self.child is not None and self.child.running

    def close(self, wid):
        run(["wmctrl", "-i", "-c", wid], env=self.display.env(), check=True)


# --- a test -------------------------------------------------------------------

class Checks:
    """One line a check, "ok" or "FAIL"; the failed ones are kept in failures."""

    def __init__(self):
        self.failures = []

    def check(self, condition, what):
        print(("ok    " if condition else "FAIL  ") + what, flush=True)
        if not condition:
            self.failures.append(what)
        return condition


class Test(Checks):
    def __init__(self, name):
        super().__init__()
        self.name = name
        self.scratch = tempfile.mkdtemp(prefix=f"torpak-{name}-")

    def start(self, argv, **kwargs):
        return Child(argv, **kwargs)

    def display(self, size="1280x1024x24", **env):
        self.displays = getattr(self, "displays", 0) + 1
        return Display(size, log=os.path.join(self.scratch, f"xvfb-{self.displays}.log"), **env)


def main(name, body, tools=()):
    """Runs body(Test) and returns the exit status; one line for each way it can go wrong."""
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print(f"{name}: {', '.join(missing)} missing (scripts/deps installs them)")
        return 1
    test = Test(name)
    try:
        body(test)
    except Failure as failure:
        test.failures.append(str(failure))
        print(f"FAIL  {failure}", flush=True)
    except KeyboardInterrupt:
        print(f"{name}: interrupted; scratch kept in {test.scratch}")
        return 130
    finally:
        stop_all()
    if test.failures:
        print(f"{name}: {len(test.failures)} check(s) failed; screenshots and logs are in {test.scratch}")
        return 1
    shutil.rmtree(test.scratch, ignore_errors=True)
    print(f"{name}: all checks passed")
    return 0
