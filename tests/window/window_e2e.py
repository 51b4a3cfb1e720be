#!/usr/bin/env python3
"""torpak!.exe in a real window, under an Xvfb of its own.

usage: window_e2e.py --build BUILD_DIR --source SOURCE_DIR

Runs BUILD_DIR/torpak!.exe from BUILD_DIR as a user would (and copies of it
in directories of their own where PrintScreen saves). It waits only by polling
(tests/e2e/harness.py): a key that must change nothing is followed by
PrintScreen, and its screenshot appearing shows the window has handled both.

Under Openbox when it is installed (the close button by wmctrl, fullscreen),
else on the bare server. Checks: the window shows the picture (every pixel
outside the bar's rows 17..65 as the headless render has it, up to the ramp's
phase; rows the beam drew during a ramp upload may show the upload half done,
see tests/e2e/screen_compare.py), also resized to another shape with the picture kept at
4:3 on black; a key pressed while the picture draws waits for it; Shift, Ctrl,
Alt, the lock and Windows keys, F11, F12 and Alt+Enter leave it running; Pause
freezes it and the next key is swallowed; PrintScreen saves a PNG under the
next free name, also while paused; a letter ends the program with
"Quibberstone 91" on standard output at once, and the window goes on showing
the text screen exactly as torpak-capture renders it at the window's size, its
cursor blinking, shift keys leaving it up, until the next key, a click or the
close button ends the process with status 36 (Ctrl-C in the terminal then
gives 130); the close button, Ctrl+C in the window and Ctrl-C in the terminal
during the run end it at once with status 130 and nothing printed; without a
display it says so in one line and fails.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as e2e  # noqa: E402
import screen_compare  # noqa: E402
from screen_compare import four_by_three  # noqa: E402

SIGNATURE = b"Quibberstone 91"
TITLE = r"^torpak!\.exe$"
PICTURE_TIMEOUT = 60.0   # seconds for the window and the decoded picture to appear
EXIT_TIMEOUT = 20.0
KEY_TIMEOUT = 20.0       # for a key to take effect (a screenshot saved, the window resized)
STILL_SPAN = 1.0         # seconds a frozen picture is watched: the ramp steps many times in it


class Setup:
    """Where torpak!.exe is and how it is started: by its name, from its own directory."""

    def __init__(self, t, build, display, wm):
        self.t = t
        self.scratch = t.scratch
        self.display = display
        self.wm = wm
        self.file = os.path.join(build, "torpak!.exe")
        if not os.path.isfile(self.file):
            raise e2e.Failure(f"{self.file} is not built")
        self.build = build
        print(f"running {self.file}")
        render = os.path.join(self.scratch, "render.idx")
        e2e.run([os.path.join(build, "tools/render/torpak-render"), self.file, "--indices", render],
                timeout=120, check=True)
        with open(render, "rb") as f:
            self.render_bytes = f.read()
        self.shots = 0
        self.texts = {}

    def copy(self, name):
        """A directory of its own holding a copy of torpak!.exe: PrintScreen saves there."""
        where = os.path.join(self.scratch, name)
        os.makedirs(where)
        shutil.copy2(self.file, where)
        return where

    def start(self, directory=None, env=None):
        return self.t.start(["./torpak!.exe"], cwd=directory or self.build, env=env or self.display.env(),
                            name="torpak!.exe")

    def window(self, child):
        return self.display.find_window(child, name=TITLE, timeout=PICTURE_TIMEOUT)

    def shoot(self, wid, tag):
        self.shots += 1
        return self.display.screenshot(wid, os.path.join(self.scratch, f"{self.shots:03d}-{tag}.ppm"))

    def compare(self, shot, crop=None):
        return screen_compare.compare(shot, self.render_bytes, crop)

    def picture(self, child, wid, tag, size=None, timeout=PICTURE_TIMEOUT):
        """Screenshots until the window (at `size`, when given) shows the picture, 4:3 inside it."""
        last = {"verdict": "no screenshot"}

        def shows():
            if not child.running:
                raise e2e.Failure(f"torpak!.exe ended (status {child.returncode}) before showing the picture")
            width, height = self.display.geometry(wid)
            if size and (width, height) != size:
                last["verdict"] = f"the window is {width} x {height}"
                return None
            try:
                shot = self.shoot(wid, tag)
            except e2e.Failure as f:   # being mapped or resized
                last["verdict"] = str(f)
                return None
            matched, last["verdict"] = self.compare(shot, four_by_three(width, height))
            return (shot, last["verdict"]) if matched else None

        try:
            return e2e.wait_until(shows, timeout, f"the picture in window {wid}", lambda: last["verdict"],
                                  interval=0.2)
        except e2e.Failure as f:
            return None, str(f)

    def text_pictures(self, size):
        """The text screen the program leaves, as torpak-capture renders it at `size`: the
        cursor in one phase and in the other (8 refreshes, half a blink, apart)."""
        if size not in self.texts:
            pictures = []
            for phase, at in enumerate(("3s", "3.114145s")):
                path = os.path.join(self.scratch, f"text-{size[0]}x{size[1]}-{phase}.png")
                e2e.run([os.path.join(self.build, "tools/capture/torpak-capture"), self.file, "--key", "q@1s",
                         "--at", at, "--size", f"{size[0]}x{size[1]}", "--quiet", "-o", path],
                        timeout=120, check=True)
                pictures.append(screen_compare.load_screenshot(path))
            if pictures[0] == pictures[1]:
                raise e2e.Failure("the capture's two cursor phases are the same picture")
            self.texts[size] = pictures
        return self.texts[size]

    def end_screen(self, child, wid, tag, phases=(0, 1), timeout=KEY_TIMEOUT):
        """Screenshots until the window shows the text screen, 4:3 inside it, in one of `phases`
        of the cursor; (shot, phase, verdict), or (None, None, why) past the deadline."""
        last = {"verdict": "no screenshot"}

        def shows():
            if not child.running:
                raise e2e.Failure(f"torpak!.exe ended (status {child.returncode}) before showing the text screen")
            width, height = self.display.geometry(wid)
            crop = four_by_three(width, height)
            pictures = self.text_pictures(crop[2:])
            try:
                shot = self.shoot(wid, tag)
            except e2e.Failure as f:
                last["verdict"] = str(f)
                return None
            for phase in phases:
                matched, last["verdict"] = screen_compare.same_pixels(shot, pictures[phase], crop)
                if matched:
                    return shot, phase, last["verdict"]
            return None

        try:
            return e2e.wait_until(shows, timeout, f"the text screen in window {wid}", lambda: last["verdict"],
                                  interval=0.05)
        except e2e.Failure as f:
            return None, None, str(f)

    def ended(self, child, wid, tag):
        """After the key that ends the program: the signature on standard output while the
        window stays, and the window showing the text screen; whether both held."""
        try:
            out = child.read_output(SIGNATURE, EXIT_TIMEOUT)
        except e2e.Failure as f:
            self.t.check(False, f"{tag}: {f}")
            return False
        self.t.check(out == SIGNATURE and child.running and self.display.window_exists(wid),
                     f"{tag}: {SIGNATURE!r} on standard output at once, the window still up (got {out!r})")
        shot, _, verdict = self.end_screen(child, wid, tag)
        self.t.check(shot is not None, f"{tag}: the window shows the text screen the capture renders ({verdict})")
        return shot is not None

    def click(self, wid):
        self.display.xdotool("mousemove", "--window", wid, "20", "20", "click", "1")

    def saved(self, where, n, timeout=KEY_TIMEOUT):
        """torpak-NNNN.png in `where`, once the window has saved it; None past the deadline."""
        path = os.path.join(where, f"torpak-{n:04d}.png")
        try:
            return e2e.wait_until(lambda: os.path.exists(path) and path, timeout, f"{path} to be saved")
        except e2e.Failure:
            return None

    def handled(self, child, wid, where, n):
        """PrintScreen, and its screenshot number n saved: every key pressed before it has been
        taken from the event queue (the window handles keys in order)."""
        self.display.key(wid, "Print")
        return self.saved(where, n) is not None

    def changes(self, wid, since, span, tag):
        """Whether the window shows something other than `since` within `span` seconds."""
        try:
            e2e.wait_until(lambda: self.shoot(wid, tag)[2] != since[2], span, "the picture to change",
                           interval=0.1)
            return True
        except e2e.Failure:
            return False


def stderr_lines(err):
    return [line for line in err.decode(errors="replace").splitlines() if "drawing with" not in line]


def test_picture_keys_and_signature(s):
    t, d = s.t, s.display
    where = s.copy("keys")
    child = s.start(where)
    wid = s.window(child)
    shot, verdict = s.picture(child, wid, "picture")
    t.check(shot is not None, f"the window shows the picture ({verdict})")
    t.check(d.geometry(wid) == (960, 720), f"the window is 960 x 720 (got {d.geometry(wid)})")

    # Another shape: the picture stays 4:3, centred on black.
    d.xdotool("windowmove", "--sync", wid, "0", "0")
    d.xdotool("windowsize", wid, "1200", "700")
    shot, verdict = s.picture(child, wid, "resized", size=(1200, 700), timeout=KEY_TIMEOUT)
    x0, y0, w, h = four_by_three(1200, 700)
    t.check(shot is not None, f"resized to 1200 x 700, the picture fills {w} x {h} at {x0},{y0} ({verdict})")
    if shot:
        width, height, rgb = shot
        border = [rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] for y in range(0, height, 7)
                  for x in list(range(0, x0)) + list(range(x0 + w, width))]
        t.check(border and all(p == b"\0\0\0" for p in border), "black left and right of the picture")

    n = 0
    for keys in (["shift"], ["Shift_R"], ["ctrl"], ["Control_R"], ["alt"], ["super"], ["Menu"],
                 ["Caps_Lock", "Caps_Lock"], ["Num_Lock", "Num_Lock"], ["Scroll_Lock", "Scroll_Lock"],
                 ["F11"], ["F12"], ["shift+F12"]):
        d.key(wid, *keys)
        n += 1
        t.check(s.handled(child, wid, where, n) and child.running and d.window_exists(wid),
                f"{' '.join(keys)} leaves it running")

    # Alt+Enter: fullscreen and back, the window's own key.
    d.key(wid, "alt+Return")
    if s.wm.running:
        shot, verdict = s.picture(child, wid, "fullscreen", size=(1280, 1024), timeout=KEY_TIMEOUT)
        t.check(shot is not None, f"Alt+Enter: fullscreen, 1280 x 1024, the picture 4:3 inside ({verdict})")
    else:
        print("note  no window manager (openbox, wmctrl): fullscreen itself not checked")
    d.key(wid, "alt+Return")
    if s.wm.running:
        shot, verdict = s.picture(child, wid, "windowed", size=(1200, 700), timeout=KEY_TIMEOUT)
        t.check(shot is not None, f"and back in its window, 1200 x 700 ({verdict})")
    n += 1
    t.check(s.handled(child, wid, where, n) and child.running and d.window_exists(wid),
            "Alt+Enter twice leaves it running")

    # Pause: the picture stands still; the key after it is swallowed.
    moving = s.shoot(wid, "before-pause")
    t.check(s.changes(wid, moving, KEY_TIMEOUT, "animating"), "before the pause it animates")
    d.key(wid, "Pause")
    n += 1
    t.check(s.handled(child, wid, where, n), "PrintScreen while paused saves a screenshot")
    still = s.shoot(wid, "paused")
    t.check(not s.changes(wid, still, STILL_SPAN, "paused"), f"Pause freezes the picture (watched {STILL_SPAN} s)")
    d.key(wid, "x")
    t.check(s.changes(wid, still, KEY_TIMEOUT, "unpaused"), "after the pause it animates again")
    n += 1
    t.check(s.handled(child, wid, where, n) and child.running, "the key that ends the pause is swallowed")

    d.key(wid, "q")
    if s.ended(child, wid, "a letter"):
        # The cursor blinks: the other phase follows within a blink.
        _, phase, _ = s.end_screen(child, wid, "text-phase")
        other, _, verdict = s.end_screen(child, wid, "text-blink", phases=(1 - (phase or 0),))
        t.check(other is not None, f"the cursor blinks ({verdict})")
    for keys in (["shift"], ["ctrl"], ["alt"], ["Caps_Lock", "Caps_Lock"]):
        d.key(wid, *keys)
        n += 1
        t.check(s.handled(child, wid, where, n) and child.running and d.window_exists(wid),
                f"{' '.join(keys)} leaves the text screen up")
    text_shot = os.path.join(where, f"torpak-{n:04d}.png")
    if os.path.exists(text_shot):
        width, height, _ = screen_compare.load_screenshot(text_shot)
        t.check((width, height) == (720, 400), f"PrintScreen saves the text screen at 720 x 400 (got {width} x {height})")
    d.key(wid, "Return")
    code, out, err = child.finish(EXIT_TIMEOUT)
    t.check(code == 36, f"the next key closes it, with the program's status 36 (got {code})")
    t.check(out == SIGNATURE, f"standard output is exactly {SIGNATURE!r} (got {out!r})")
    t.check(not d.window_exists(wid), "the window is gone")
    saved = [f"torpak!.exe: screen saved as ./torpak-{i:04d}.png" for i in range(1, n + 1)]
    t.check(stderr_lines(err) == saved, f"nothing on standard error but the {n} screenshots' lines (got {err!r})")


def test_print_screen(s):
    t, d = s.t, s.display
    # In a directory of its own, so that the screenshots go there.
    where = s.copy("printscreen")
    with open(os.path.join(where, "torpak-0001.png"), "wb") as f:
        f.write(b"not ours")
    child = s.start(where)
    wid = s.window(child)
    shot, _ = s.picture(child, wid, "printscreen")
    d.key(wid, "Print")
    saved = s.saved(where, 2)
    t.check(shot is not None and saved is not None,
            "PrintScreen saves torpak-0002.png beside the taken torpak-0001.png")
    with open(os.path.join(where, "torpak-0001.png"), "rb") as f:
        t.check(f.read() == b"not ours", "the existing torpak-0001.png is left alone")
    if saved:
        ok, verdict = s.compare(screen_compare.load_screenshot(saved))
        t.check(ok, f"the saved PNG is the picture ({verdict})")
    t.check(child.running, "PrintScreen leaves it running")

    # While paused: PrintScreen saves the frozen picture and the pause goes on.
    d.key(wid, "Pause", "Print")
    paused_shot = s.saved(where, 3)
    frozen = s.shoot(wid, "print-paused")
    t.check(paused_shot is not None and not s.changes(wid, frozen, STILL_SPAN, "print-paused"),
            "PrintScreen while paused saves torpak-0003.png and the picture stays frozen")
    d.key(wid, "space")   # ends the pause, swallowed
    t.check(s.handled(child, wid, where, 4) and child.running, "the Space that ends the pause is swallowed")
    d.key(wid, "space")
    if s.ended(child, wid, "Space"):
        s.click(wid)
    code, out, _ = child.finish(EXIT_TIMEOUT)
    t.check(code == 36 and out == SIGNATURE, f"a click closes it: the signature and 36 (got {code}, {out!r})")


def test_key_while_drawing(s):
    t, d = s.t, s.display
    where = s.copy("drawing")
    child = s.start(where)
    wid = s.window(child)
    d.key(wid, "k", "Print")   # the picture takes well over a second to draw
    saved = s.saved(where, 1)
    drawing = saved is not None and not s.compare(screen_compare.load_screenshot(saved))[0]
    t.check(drawing, "a key pressed while the picture draws waits: the window still there to save the "
            "half-drawn picture after it")
    if s.ended(child, wid, "the key pressed while drawing"):
        if s.wm.running:
            s.wm.close(wid)
        else:
            d.close_window(wid)
    code, out, _ = child.finish(PICTURE_TIMEOUT)
    t.check(code == 36 and out == SIGNATURE,
            f"then the close button closes it: the signature and 36 (got {code}, {out!r})")

    # Ctrl-C in the terminal while the text screen is up: 130, as for any signal.
    child = s.start(where)
    wid = s.window(child)
    d.key(wid, "e")
    if s.ended(child, wid, "before a Ctrl-C"):
        child.signal(signal.SIGINT)
    code, out, _ = child.finish(EXIT_TIMEOUT)
    t.check(code == 130 and out == SIGNATURE,
            f"Ctrl-C in the terminal at the text screen ends it with 130 (got {code}, {out!r})")


def test_close_button(s):
    t, d = s.t, s.display
    child = s.start()
    wid = s.window(child)   # while the picture is still drawing
    if s.wm.running:
        s.wm.close(wid)
    else:
        d.close_window(wid)
    code, out, err = child.finish(EXIT_TIMEOUT)
    t.check(code == 130, f"the close button ends it with status 130 (got {code})")
    t.check(out == b"", f"and prints nothing (got {out!r}, {err!r})")
    t.check(not d.window_exists(wid), "the window is gone")


def test_ctrl_c(s):
    t, d = s.t, s.display
    child = s.start()
    wid = s.window(child)
    s.picture(child, wid, "ctrl-c-window")
    d.key(wid, "ctrl+c")
    code, out, err = child.finish(EXIT_TIMEOUT)
    t.check(code == 130 and out == b"", f"Ctrl+C in the window is a break: status 130, nothing printed "
            f"(got {code}, {out!r}, {err!r})")

    child = s.start()
    wid = s.window(child)
    s.picture(child, wid, "ctrl-c")
    child.signal(signal.SIGINT)
    code, out, err = child.finish(EXIT_TIMEOUT)
    t.check(code == 130, f"Ctrl-C in the terminal ends it with status 130 (got {code})")
    t.check(out == b"", f"and prints nothing (got {out!r}, {err!r})")


def test_size_ceiling(s):
    """Sized far beyond any display, the window comes back within the screen
    (1280 x 1024 here), keeps its drawing path and its memory, and still runs."""
    t, d = s.t, s.display
    if s.video == "renderer":
        # Mesa's software GL sizes its buffers by the server's figure as it presents, so a
        # resize that lands between the window's check and that moment still reaches it.
        print("skip  size ceiling: not on the forced renderer over software GL (a race left in Mesa)")
        return
    child = s.start()
    wid = s.window(child)
    s.picture(child, wid, "ceiling-before")

    def mapped_gl():
        with open(f"/proc/{child.pid}/maps") as f:
            return {line.split()[-1] for line in f if any(n in line for n in ("libGL", "dri", "gallium"))}

    def peak_kib():
        with open(f"/proc/{child.pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))

    gl_before = mapped_gl()
    for width, height in ((32767, 32767), (24000, 24000)):
        # From 960 x 720, so that 1280 x 1024, the screen, is the window's own answer.
        d.xdotool("windowsize", "--sync", wid, "960", "720")
        d.xdotool("windowsize", wid, str(width), str(height))
        size = {"now": None}

        def sized_back():
            if not child.running:
                _, _, err = child.finish(EXIT_TIMEOUT)
                raise e2e.Failure(f"torpak!.exe ended (status {child.returncode}): {err.decode(errors='replace')[-400:]}")
            size["now"] = d.geometry(wid)
            return size["now"] == (1280, 1024)

        e2e.wait_until(sized_back, KEY_TIMEOUT, f"the window sized to {width} x {height} to come back",
                       lambda: f"it is {size['now']}", interval=0.1)
        t.check(True, f"sized to {width} x {height}, it runs on, sized back to the screen's 1280 x 1024")
    d.xdotool("windowsize", "--sync", wid, "960", "720")
    shot, verdict = s.picture(child, wid, "ceiling-after", size=(960, 720))
    t.check(shot is not None, f"back at 960 x 720 it shows the picture ({verdict})")
    t.check(mapped_gl() == gl_before, f"on the same drawing path: no GL library loaded ({mapped_gl() - gl_before})")
    peak = peak_kib()
    t.check(peak < 400 * 1024, f"its peak memory stays under 400 MB (got {peak // 1024} MB)")
    d.key(wid, "a")
    if s.ended(child, wid, "at 960 x 720 again"):
        d.key(wid, "Escape")
    code, out, err = child.finish(EXIT_TIMEOUT)
    t.check(code == 36, f"and a key still ends it with status 36 (got {code}, {err!r})")


def test_no_display(s):
    t = s.t
    for label, changes in (("no DISPLAY", {}), ("a display that is not there", {"DISPLAY": e2e.dead_display()})):
        env = s.display.env()
        del env["DISPLAY"]
        env.update(changes)
        code, out, err = s.start(env=env).finish(EXIT_TIMEOUT)
        lines = [line for line in err.decode(errors="replace").strip().splitlines() if "drawing with" not in line]
        t.check(code not in (None, 0) and out == b"" and len(lines) == 1 and "display" in lines[0],
                f"with {label}: one line on standard error and status {code}: {lines}")


def body(t, args):
    extra = {} if args.video == "auto" else {"TORPAK_VIDEO": args.video}
    display = t.display("1280x1024x24", **extra)
    print(f"Xvfb on {display.name}, drawing path: {args.video}")
    wm = e2e.WindowManager(display, t.scratch)
    print("window manager: " + ("openbox" if wm.running else "none"))
    s = Setup(t, os.path.abspath(args.build), display, wm)
    s.video = args.video
    for test in (test_picture_keys_and_signature, test_print_screen, test_key_while_drawing, test_close_button,
                 test_ctrl_c, test_size_ceiling, test_no_display):
        try:
            test(s)
        except e2e.Failure as failure:   # this case cannot go on; the next ones still run
            t.check(False, f"{test.__name__}: {failure}")
        e2e.stop_all_but(display.server, wm.child)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--video", choices=("auto", "surface", "renderer"), default="auto",
                    help="the drawing path (TORPAK_VIDEO); renderer is what a desktop with a GPU gets")
    args = ap.parse_args()
    return e2e.main("window_e2e", lambda t: body(t, args), tools=("Xvfb", "xdotool", "xwd", "xwininfo", "convert"))


if __name__ == "__main__":
    sys.exit(main())
