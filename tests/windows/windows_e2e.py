#!/usr/bin/env python3
"""The Windows torpak!.exe under Wine, in a window on an Xvfb of its own.

usage: windows_e2e.py --program WINDOWS_EXE --linux LINUX_EXE --render TORPAK_RENDER --wine WINE64
                      --version VERSION

Runs WINDOWS_EXE (the packed Windows torpak!.exe) under Wine in a fresh
WINEPREFIX in the test's scratch folder (WINEDEBUG=-all; wineserver -k and
the prefix removed at the end), from a directory of its own as a user would,
and waits only by polling (tests/e2e/harness.py). Without a window manager
Wine draws no frame, so screenshots of the root window (ImageMagick's
`import -window root`) cut out at the window's place show its client area.
The picture is compared with what TORPAK_RENDER renders of LINUX_EXE, the
same picture packed for Linux.

Checks: the file carries VERSION, its manifest and its icon; the window is 960 x 720 and shows the picture with 0 differing
pixels outside the bar's rows (tests/e2e/screen_compare.py), the bar in its
colours at a place that moves and the ramp at a phase that turns
(tests/e2e/screen_motion.py); Shift, Ctrl, Alt, the lock and Windows keys,
F11 and F12 leave it running; Alt+Enter makes it fill the screen with the
picture 4:3 inside, and back; resized, the picture keeps 4:3 on black; Pause freezes it and the next key is
swallowed; PrintScreen saves the next free torpak-NNNN.png, beside one that
is there and left alone, which decodes to the picture; a letter prints
"Quibberstone 91" to standard output, the window then shows the text screen
until the next key, and the status is 36; Ctrl+C and Ctrl+Break in the
window and the close button end it with 130 and nothing printed; without its own file it prints
its one line and ends with status 2, with no window; on a desktop scaled to
125 % the window is 1200 x 900 and the picture as exact.
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as e2e  # noqa: E402
import screen_compare  # noqa: E402
import screen_motion  # noqa: E402
from screen_compare import four_by_three  # noqa: E402

SIGNATURE = b"Quibberstone 91"
MISSING_LINE = b"torpak!.exe: picture not found; run torpak!.exe from its own directory\r\n"
TITLE = r"^torpak!\.exe$"
SCREEN = (1280, 1024)
PREFIX_TIMEOUT = 120.0   # wineboot -i on a fresh prefix: about 7 s here
PICTURE_TIMEOUT = 60.0
EXIT_TIMEOUT = 30.0
KEY_TIMEOUT = 20.0
STILL_SPAN = 1.0         # seconds a frozen picture is watched: the ramp turns 70 times in it
MOTION_SHOTS = 12


class Wine:
    """A WINEPREFIX of the test's own, made fresh, and the programs run in it."""

    def __init__(self, t, display, wine64):
        self.t = t
        self.display = display
        self.wine64 = wine64
        self.prefix = os.path.join(t.scratch, "prefix")
        self.env = display.env(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        bindir = os.path.dirname(wine64)
        self.wineserver = shutil.which("wineserver") or os.path.join(bindir, "wineserver")
        e2e.run([shutil.which("wineboot") or os.path.join(bindir, "wineboot"), "-i"], env=self.env,
                timeout=PREFIX_TIMEOUT, check=True)

    def start(self, name, cwd):
        return self.t.start([self.wine64, name], cwd=cwd, env=self.env, name=name)

    def set_dpi(self, dpi):
        """The desktop's scale for the programs started from now on (96 is 100 %)."""
        e2e.run([self.wine64, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                 "/d", str(dpi), "/f"], env=self.env, check=True)

    def close(self):
        e2e.run([self.wineserver, "-k"], env=self.env)
        shutil.rmtree(self.prefix, ignore_errors=True)   # about 700 MB


class Setup:
    def __init__(self, t, args, display, wine):
        self.t = t
        self.display = display
        self.wine = wine
        self.program = os.path.abspath(args.program)
        render = os.path.join(t.scratch, "render.idx")
        e2e.run([args.render, args.linux, "--indices", render], timeout=120, check=True)
        with open(render, "rb") as f:
            self.render = f.read()
        self.shots = 0

    def copy(self, name, as_name="torpak!.exe"):
        """A directory of its own holding a copy of the program: PrintScreen saves there."""
        where = os.path.join(self.t.scratch, name)
        os.makedirs(where)
        shutil.copy2(self.program, os.path.join(where, as_name))
        return where

    def start(self, where, name="torpak!.exe"):
        return self.wine.start(name, where)

    def window(self, child, timeout=PICTURE_TIMEOUT):
        def look():
            if not child.running:
                code, out, err = child.finish(1)
                raise e2e.Failure(f"torpak!.exe ended (status {code}, {out!r}, {err[-300:]!r}) before its window")
            ids = self.display.xdotool("search", "--onlyvisible", "--name", TITLE).stdout.split()
            return ids[-1] if ids else None

        return e2e.wait_until(look, timeout, "the window of torpak!.exe", interval=0.1)

    def rect(self, wid):
        return self.display.rect(wid)

    def shoot(self, tag):
        self.shots += 1
        return self.display.screenshot_root(os.path.join(self.t.scratch, f"{self.shots:03d}-{tag}.ppm"))

    def picture_crop(self, wid):
        x, y, w, h = self.rect(wid)
        fx, fy, fw, fh = four_by_three(w, h)
        return x + fx, y + fy, fw, fh

    def picture(self, child, wid, tag, size=None, timeout=PICTURE_TIMEOUT):
        """Screenshots until the window (at `size`, when given) shows the picture, 4:3 inside it."""
        last = {"verdict": "no screenshot"}

        def shows():
            if not child.running:
                raise e2e.Failure(f"torpak!.exe ended (status {child.returncode}) before showing the picture")
            rect = self.rect(wid)
            if size and rect[2:] != size:
                last["verdict"] = f"the window is {rect[2]} x {rect[3]}"
                return None
            shot = self.shoot(tag)
            matched, last["verdict"] = screen_compare.compare(shot, self.render, self.picture_crop(wid))
            return (shot, last["verdict"]) if matched else None

        try:
            return e2e.wait_until(shows, timeout, f"the picture in window {wid}", lambda: last["verdict"],
                                  interval=0.2)
        except e2e.Failure as f:
            return None, str(f)

    def saved(self, where, n, timeout=KEY_TIMEOUT):
        path = os.path.join(where, f"torpak-{n:04d}.png")
        try:
            return e2e.wait_until(lambda: os.path.exists(path) and path, timeout, f"{path} to be saved")
        except e2e.Failure:
            return None

    def handled(self, wid, where, n):
        """PrintScreen, and its screenshot number n saved: every key before it has been handled."""
        self.display.key(wid, "Print")
        return self.saved(where, n) is not None

    def changes(self, wid, since, span, tag):
        """Whether the picture shows something other than `since` within `span` seconds."""
        crop = self.picture_crop(wid)

        def cut(shot):
            width, _, pixels = shot
            x, y, w, h = crop
            return b"".join(pixels[((y + r) * width + x) * 3:((y + r) * width + x + w) * 3] for r in range(h))

        before = cut(since)
        try:
            e2e.wait_until(lambda: cut(self.shoot(tag)) != before, span, "the picture to change", interval=0.1)
            return True
        except e2e.Failure:
            return False


def test_resources(s, version):
    """What Explorer and Windows read from the file itself: the version, the manifest that
    makes the window per-monitor DPI aware (so Windows never scales its pixels), the icon."""
    t = s.t
    with open(s.program, "rb") as f:
        data = f.read()
    entry = "FileVersion".encode("utf-16-le") + b"\0\0"
    at = data.find(entry)
    # The value follows the key after the padding to a 4-byte boundary.
    value = data[at + len(entry):at + len(entry) + 64].decode("utf-16-le", errors="replace").lstrip("\0")
    shown = value.split("\0")[0]
    t.check(at >= 0 and shown == version, f"VERSIONINFO's FileVersion is {version} (got {shown!r})")
    t.check(b"<dpiAwareness" in data and b"PerMonitorV2" in data, "the manifest asks for per-monitor DPI awareness")
    # RT_GROUP_ICON's directory: reserved 0, type 1 (icon), then the count of images.
    t.check(b"\0\0\1\0\5\0" in data, "an icon of five sizes")


def test_picture_and_motion(s):
    t, d = s.t, s.display
    where = s.copy("picture")
    child = s.start(where)
    wid = s.window(child)
    shot, verdict = s.picture(child, wid, "picture")
    t.check(shot is not None, f"the window shows the picture ({verdict})")
    t.check(s.rect(wid)[2:] == (960, 720), f"its client area is 960 x 720 (got {s.rect(wid)[2:]})")

    tops, phases = [], []
    for i in range(MOTION_SHOTS):
        shot = s.shoot("motion")
        crop = s.picture_crop(wid)
        tops.append(screen_motion.bar_top(shot, s.render, crop))
        phases.append(screen_motion.ramp_phase(shot, s.render, crop))
    t.check(all(top is not None for top in tops), f"every screenshot shows the bar in its colours (tops {tops})")
    t.check(len({top for top in tops if top is not None}) >= 3, f"the bar moves (tops {tops})")
    t.check(len({p for p in phases if p is not None}) >= 3, f"the ramp turns (phases {phases})")

    d.key(wid, "q")
    code = None
    try:
        # The program ends: its signature, and the window shows the text screen.
        e2e.wait_until(lambda: screen_compare.compare(s.shoot("text"), s.render, s.picture_crop(wid))[0] is False,
                       KEY_TIMEOUT, "the picture to give way to the text screen")
        x, y, w, h = s.picture_crop(wid)
        width, _, pixels = s.shoot("text")
        lit = sum(1 for r in range(y, y + h // 10) for c in range(x, x + w // 4)
                  if pixels[(r * width + c) * 3] > 128)
        t.check(lit > 0 and child.running,
                f"after the letter the window stays, showing the text screen ({lit} lit pixels at its top left)")
        d.key(wid, "space")
        code, out, err = child.finish(EXIT_TIMEOUT)
    except e2e.Failure as f:
        t.check(False, str(f))
        code, out, err = child.finish(EXIT_TIMEOUT)
    t.check(code == 36, f"the next key closes it, status 36 (got {code})")
    t.check(out == SIGNATURE, f"standard output is exactly {SIGNATURE!r} (got {out!r}, {err[-300:]!r})")


def test_keys(s):
    t, d = s.t, s.display
    where = s.copy("keys")
    with open(os.path.join(where, "torpak-0001.png"), "wb") as f:
        f.write(b"not ours")
    child = s.start(where)
    wid = s.window(child)
    s.picture(child, wid, "keys")

    d.key(wid, "Print")
    saved = s.saved(where, 2)
    t.check(saved is not None, "PrintScreen saves torpak-0002.png beside the taken torpak-0001.png")
    with open(os.path.join(where, "torpak-0001.png"), "rb") as f:
        t.check(f.read() == b"not ours", "the existing torpak-0001.png is left alone")
    if saved:
        ok, verdict = screen_compare.compare(screen_compare.load_screenshot(saved), s.render)
        t.check(ok, f"the saved PNG decodes to the picture ({verdict})")

    n = 2
    for keys in (["shift"], ["Shift_R"], ["ctrl"], ["Control_R"], ["alt"], ["super"], ["Menu"],
                 ["Caps_Lock", "Caps_Lock"], ["Num_Lock", "Num_Lock"], ["Scroll_Lock", "Scroll_Lock"],
                 ["F11"], ["F12"], ["shift+F12"]):
        d.key(wid, *keys)
        n += 1
        t.check(s.handled(wid, where, n) and child.running, f"{' '.join(keys)} leaves it running")

    d.key(wid, "alt+Return")
    shot, verdict = s.picture(child, wid, "fullscreen", size=SCREEN, timeout=KEY_TIMEOUT)
    t.check(shot is not None and s.rect(wid)[:2] == (0, 0),
            f"Alt+Enter: the whole {SCREEN[0]} x {SCREEN[1]} screen, the picture 4:3 inside ({verdict})")
    d.key(wid, "alt+Return")
    shot, verdict = s.picture(child, wid, "windowed", size=(960, 720), timeout=KEY_TIMEOUT)
    t.check(shot is not None, f"and Alt+Enter again: back in its 960 x 720 window ({verdict})")

    # Another shape: the picture stays 4:3, centred on black.
    d.xdotool("windowsize", wid, "1200", "700")
    shot, verdict = s.picture(child, wid, "resized", size=(1200, 700), timeout=KEY_TIMEOUT)
    t.check(shot is not None, f"resized to 1200 x 700, the picture fills its 4:3 middle ({verdict})")
    if shot:
        x, y, w, h = s.rect(wid)
        fx, fy, fw, fh = four_by_three(w, h)
        width, _, rgb = shot
        border = [rgb[((y + r) * width + x + c) * 3:((y + r) * width + x + c) * 3 + 3] for r in range(0, h, 7)
                  for c in list(range(0, fx)) + list(range(fx + fw, w))]
        t.check(border and all(p == b"\0\0\0" for p in border), "black left and right of the picture")

    still = s.shoot("before-pause")
    t.check(s.changes(wid, still, KEY_TIMEOUT, "animating"), "before the pause it animates")
    d.key(wid, "Pause")
    n += 1
    t.check(s.handled(wid, where, n), "PrintScreen while paused saves a screenshot")
    still = s.shoot("paused")
    t.check(not s.changes(wid, still, STILL_SPAN, "paused"), f"Pause freezes the picture (watched {STILL_SPAN} s)")
    d.key(wid, "x")
    t.check(s.changes(wid, still, KEY_TIMEOUT, "unpaused"), "after the pause it animates again")
    n += 1
    t.check(s.handled(wid, where, n) and child.running, "the key that ends the pause is swallowed")

    d.key(wid, "ctrl+c")
    code, out, err = child.finish(EXIT_TIMEOUT)
    t.check(code == 130 and out == b"", f"Ctrl+C in the window is a break: status 130, nothing printed "
            f"(got {code}, {out!r})")
    lines = [line for line in err.decode(errors="replace").splitlines() if line.startswith("torpak!.exe:")]
    t.check(len(lines) == n - 1 and all("screen saved as" in line for line in lines),
            f"standard error holds the {n - 1} screenshots' lines (got {lines})")


def test_break(s):
    t, d = s.t, s.display
    child = s.start(s.copy("break"))
    wid = s.window(child)
    s.picture(child, wid, "break")
    d.key(wid, "ctrl+Pause")
    code, out, _ = child.finish(EXIT_TIMEOUT)
    t.check(code == 130 and out == b"", f"Ctrl+Break in the window is a break: status 130, nothing printed "
            f"(got {code}, {out!r})")


def test_close_button(s):
    t, d = s.t, s.display
    child = s.start(s.copy("close"))
    wid = s.window(child)   # while the picture still draws
    d.close_window(wid)
    code, out, _ = child.finish(EXIT_TIMEOUT)
    t.check(code == 130 and out == b"", f"the close button ends it: status 130, nothing printed (got {code}, {out!r})")


def test_missing_file(s):
    t, d = s.t, s.display
    where = s.copy("missing", as_name="other.exe")
    child = s.start(where, name="other.exe")
    code, out, _ = child.finish(EXIT_TIMEOUT)
    t.check(code == 2 and out == MISSING_LINE,
            f"without its own file: its one line and status 2 (got {code}, {out!r})")
    windows = d.xdotool("search", "--onlyvisible", "--name", TITLE).stdout.split()
    t.check(not windows, f"and no window ({windows})")


def test_scaled_desktop(s):
    """At 125 % the window is 125 % larger, drawn at the monitor's own pixels: Windows scales
    nothing of a per-monitor DPI aware program, so the picture is as sharp as at 100 %."""
    t = s.t
    s.wine.set_dpi(120)
    child = s.start(s.copy("dpi"))
    wid = s.window(child)
    shot, verdict = s.picture(child, wid, "dpi", size=(1200, 900))
    t.check(shot is not None, f"at 120 dpi the window is 1200 x 900 and shows the picture ({verdict})")
    s.display.key(wid, "ctrl+c")
    child.finish(EXIT_TIMEOUT)
    s.wine.set_dpi(96)


def body(t, args):
    display = t.display(f"{SCREEN[0]}x{SCREEN[1]}x24")
    print(f"Xvfb on {display.name}; a fresh WINEPREFIX")
    wine = Wine(t, display, args.wine)
    try:
        s = Setup(t, args, display, wine)
        print(f"running {s.program} under {args.wine}")
        test_resources(s, args.version)
        for test in (test_picture_and_motion, test_keys, test_break, test_close_button, test_missing_file,
                     test_scaled_desktop):
            try:
                test(s)
            except e2e.Failure as failure:   # this case cannot go on; the next ones still run
                t.check(False, f"{test.__name__}: {failure}")
            e2e.stop_all_but(display.server)
    finally:
        wine.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True, help="the packed Windows torpak!.exe")
    ap.add_argument("--linux", required=True, help="the Linux torpak!.exe of the same picture, for the render")
    ap.add_argument("--render", required=True, help="torpak-render")
    ap.add_argument("--wine", required=True, help="wine64")
    ap.add_argument("--version", required=True, help="the project's version, as VERSIONINFO must carry it")
    args = ap.parse_args()
    return e2e.main("windows_e2e", lambda t: body(t, args), tools=("Xvfb", "xdotool", "xwininfo", "import"))


if __name__ == "__main__":
    sys.exit(main())
