#!/usr/bin/env python3
"""torpak's web page in Debian's Chromium, headless, driven by chromium-driver.

usage: web_e2e.py --page INDEX_HTML --render-tool TORPAK_RENDER --linux-exe TORPAK_EXE
                  --make-tool TORPAK_MAKE --dosbox-e2e DOSBOX_E2E_PY --probe KEYPROBE_COM

Opens the page from file:// and from a server of its own on 127.0.0.1, and
in each: waits until the canvas shows the picture (every pixel outside the
bar's rows 17..65 as torpak-render has it for the same picture, up to the
ramp's phase, see tests/e2e/screen_compare.py); Shift and F12 leave it
running, Pause stops its clock until the next key, which it swallows;
Save picture downloads the 320 x 200 picture as PNG; files that are not packed ones are refused with one line naming the
file and the animation goes on; a hidden tab stops the virtual clock, which
goes on where it stood when the tab is shown again; a letter ends it on the
text screen with #stdout exactly "Quibberstone 91" and return code 36.
Once, from the server: "Run again" plays it again from the start; a Linux
packed file from the picker plays; a run without its file shows the
program's own message and code; a PNG dropped on the page is made into a
program that plays there (the canvas as torpak-render draws what torpak-make
makes of the same PNG), and Download gives the DOS torpak!.exe, byte for byte
torpak-make --dos's, which DOSBox runs to the same picture and errorlevel 36
(tests/dos/dosbox_e2e.py).
"""
import argparse
import functools
import http.server
import os
import shutil
import struct
import subprocess
import sys
import threading
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as e2e  # noqa: E402
import screen_compare  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

SIGNATURE = "Quibberstone 91"
MISSING_FILE = "torpak!.exe: picture not found; run torpak!.exe from its own directory\r\n"
PICTURE_TIMEOUT = 30.0
STEP_TIMEOUT = 10.0


def wait_until(condition, what, detail=None, timeout=STEP_TIMEOUT, interval=0.05):
    return e2e.wait_until(condition, timeout, what, detail, interval)


class Server:
    """The site's folder over HTTP on 127.0.0.1, on a free port."""

    def __init__(self, root):
        handler = functools.partial(QuietHandler, directory=root)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/index.html"

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--window-size=900,800", "--disable-gpu",
                "--disable-dev-shm-usage"):
        options.add_argument(arg)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def js(driver, expression):
    return driver.execute_script("return " + expression)


def state(driver):
    return js(driver, "{ready: !!(window.torpak && torpak.ready), ended: !!(window.torpak && torpak.ended),"
                      " refreshes: window.torpak && torpak.ready ? torpak.refreshes() : 0,"
                      " virtualMs: window.torpak && torpak.ready ? torpak.virtualMs() : 0,"
                      " status: document.getElementById('status').textContent,"
                      " stdout: document.getElementById('stdout').textContent,"
                      " message: document.getElementById('message').textContent,"
                      " width: document.getElementById('screen').width,"
                      " height: document.getElementById('screen').height}")


class Page:
    """The browser on the page, with the test's checks and scratch folder."""

    def __init__(self, t, driver, render):
        self.t, self.driver, self.render = t, driver, render

    def js(self, expression):
        return js(self.driver, expression)

    def state(self):
        return state(self.driver)

    def canvas_matches(self, render=None):
        """The canvas as the browser shows it, compared with the render."""
        shot = os.path.join(self.t.scratch, "canvas.png")
        self.driver.find_element(By.ID, "screen").screenshot(shot)
        return screen_compare.compare(screen_compare.load_screenshot(shot), render or self.render)

    def wait_for_picture(self, tag, render=None):
        verdict = [False, "no picture yet"]

        def matches():
            if not self.state()["ready"]:
                return False
            verdict[:] = self.canvas_matches(render)
            return verdict[0]

        wait_until(matches, f"{tag}: the picture on the canvas", lambda: verdict[1], PICTURE_TIMEOUT, 0.3)
        self.t.check(True, f"{tag}: the canvas shows the picture ({verdict[1]})")

    def still_animating(self, tag, what):
        before = self.state()["refreshes"]
        after = wait_until(lambda: (lambda s: s if s["refreshes"] >= before + 20 else None)(self.state()),
                           f"{tag}: refreshes after {what}", self.state)
        self.t.check(not after["ended"] and "running" in after["status"], f"{tag}: {what}: still running")

    def press(self, *keys):
        chain = ActionChains(self.driver)
        for k in keys:
            chain.key_down(k)
        for k in reversed(keys):
            chain.key_up(k)
        chain.perform()

    def ended(self, what):
        return wait_until(lambda: (lambda s: s if s["ended"] else None)(self.state()), what, self.state)


def test_keys_that_leave_it_running(page, tag):
    page.press(Keys.SHIFT)
    page.still_animating(tag, "Shift")
    page.press(Keys.F12)
    page.still_animating(tag, "F12")
    # Pause holds the machine until the next key, which it swallows.
    page.press(Keys.PAUSE)
    # The next frame still runs the machine up to the moment of the key; from then on it stands.
    pressed = page.js("performance.now()")
    wait_until(lambda: page.js("performance.now()") > pressed + 100, f"{tag}: a tenth of a second of Pause")
    held = page.js("[torpak.virtualMs(), performance.now()]")
    wait_until(lambda: page.js("performance.now()") > held[1] + 500, f"{tag}: half a second of Pause")
    still = page.js("torpak.virtualMs()")
    page.t.check(still == held[0], f"{tag}: Pause stops the virtual clock ({held[0]} ms, then {still} ms)")
    page.press("x")
    page.still_animating(tag, "the key that ends a Pause")


def test_save_picture(page, tag):
    """Save picture downloads the 320 x 200 picture as PNG."""
    folder = os.path.join(page.t.scratch, "downloads-" + tag.strip(":/"))
    os.makedirs(folder)
    page.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
    page.driver.find_element(By.ID, "save").click()
    saved = os.path.join(folder, "torpak.png")
    wait_until(lambda: os.path.isfile(saved), f"{tag}: {saved}")
    shot = screen_compare.load_screenshot(saved)
    ok, verdict = screen_compare.compare(shot, page.render)
    page.t.check(shot[:2] == (320, 200) and ok, f"{tag}: Save picture gives the 320 x 200 picture ({verdict})")


def test_refused_files(page, tag):
    cases = [("notes.txt", b"hello\n", "neither an ELF program nor a DOS executable"),
             ("cut.png", small_png()[:60], "truncated PNG"),
             ("huge.exe", b"MZ" + bytes((16 << 20) - 1), "more than the limit of 16777216 bytes"),
             ("fake.exe", b"MZ" + bytes(40), "DOS executable"),
             ("empty.exe", b"", "neither an ELF program nor a DOS executable")]
    picker = page.driver.find_element(By.ID, "file")
    for name, content, reason in cases:
        path = os.path.join(page.t.scratch, name)
        with open(path, "wb") as f:
            f.write(content)
        picker.send_keys(path)
        line = wait_until(lambda: (lambda m: m if m.startswith(name + ":") else None)(page.state()["message"]),
                          f"{tag}: the line refusing {name}", page.state)
        page.t.check(reason in line and "\n" not in line, f"{tag}: {name} is refused in one line naming it: {line!r}")
        page.still_animating(tag, f"refusing {name}")


def test_hidden_tab(page, tag):
    driver = page.driver
    driver.execute_script("""
        window.visibilityLog = [];
        document.addEventListener('visibilitychange', function () {
          visibilityLog.push([document.visibilityState, torpak.virtualMs(), performance.now()]);
        });""")
    own = driver.current_window_handle
    driver.switch_to.new_window("tab")   # another tab in front hides the page's
    driver.get("data:text/html,<title>elsewhere</title>")
    # The page stays hidden while this tab's own clock passes two seconds.
    wait_until(lambda: page.js("performance.now()") > 2000, "two seconds in the other tab", timeout=15)
    driver.close()
    driver.switch_to.window(own)
    driver.execute_cdp_cmd("Page.bringToFront", {})
    wait_until(lambda: page.js("document.visibilityState") == "visible", f"{tag}: the page shown again")
    log = page.js("visibilityLog")
    if not page.t.check(len(log) >= 2 and log[0][0] == "hidden" and log[-1][0] == "visible",
                        f"{tag}: the tab was hidden and shown again ({log})"):
        return
    hidden_virtual = log[-1][1] - log[0][1]
    hidden_real = log[-1][2] - log[0][2]
    page.t.check(hidden_real > 1500 and hidden_virtual < 50,
                 f"{tag}: hidden for {hidden_real:.0f} ms, the virtual clock moved {hidden_virtual:.1f} ms")
    # Shown again, it goes on from where it stood at real-time pace: no burst.
    start = page.js("[torpak.virtualMs(), performance.now()]")
    now = wait_until(lambda: (lambda v: v if v[0] >= start[0] + 500 else None)(
        page.js("[torpak.virtualMs(), performance.now()]")), f"{tag}: the clock going on")
    page.t.check(now[0] - start[0] <= now[1] - start[1] + 100,
                 f"{tag}: after the tab comes back the clock keeps real-time pace "
                 f"({now[0] - start[0]:.0f} virtual ms in {now[1] - start[1]:.0f} real ms)")


def test_letter_ends_it(page, tag):
    page.press("q")
    end = page.ended(f"{tag}: the end after a letter")
    page.t.check(end["stdout"] == SIGNATURE, f"{tag}: #stdout is exactly {SIGNATURE!r}: {end['stdout']!r}")
    page.t.check("return code 36" in end["status"], f"{tag}: #status gives return code 36: {end['status']!r}")
    # The text screen as the VGA draws it: 720 x 400 dots, the signature in the top row only.
    lit = page.js("""(function () {
        var c = document.getElementById('screen'), d = c.getContext('2d');
        function lit(x, y, w, h) {
          var p = d.getImageData(x, y, w, h).data, n = 0;
          for (var i = 0; i < p.length; i += 4) if (p[i] > 128) ++n;
          return n;
        }
        return [lit(0, 0, 15 * 9, 16), lit(0, 16, 720, 384)];
      })()""")
    page.t.check(end["width"] == 720 and end["height"] == 400 and lit[0] > 100 and lit[1] == 0,
                 f"{tag}: the canvas shows the 80 x 25 text screen ({end['width']}x{end['height']}, lit {lit})")


def run_origin(page, url, tag):
    page.driver.get(url)
    page.wait_for_picture(tag)
    test_save_picture(page, tag)
    test_keys_that_leave_it_running(page, tag)
    test_refused_files(page, tag)
    test_hidden_tab(page, tag)
    test_letter_ends_it(page, tag)


def test_again_other_file_and_no_file(page, tag, linux_exe):
    page.press("z")   # at the end screen: not a key for the next run
    page.driver.find_element(By.ID, "again").click()
    wait_until(lambda: not page.state()["ended"], f"{tag}: Run again starting it")
    page.wait_for_picture(f"{tag}, run again")
    page.still_animating(tag, "a key pressed before Run again")
    other = os.path.join(page.t.scratch, "linux-packed.exe")   # a Linux packed file under another name
    shutil.copyfile(linux_exe, other)
    page.driver.find_element(By.ID, "file").send_keys(other)
    playing = wait_until(lambda: (lambda s: s if "linux-packed.exe is running" in s["status"] else None)(
        page.state()), f"{tag}: linux-packed.exe running", page.state)
    page.t.check(playing["message"] == "", f"{tag}: the Linux packed file from the picker plays")
    page.wait_for_picture(f"{tag}, the Linux file")
    page.driver.find_element(By.ID, "nofile").click()
    end = page.ended(f"{tag}: the end of a run without its file")
    page.t.check(end["stdout"] == MISSING_FILE and "return code 2" in end["status"],
                 f"{tag}: without its file, the program's own message and its code: {end['stdout']!r}, "
                 f"{end['status']!r}")


def small_png(width=96, height=72):
    """A small generated picture: colour gradients, with a bright bar where the band's title would stand."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            bright = 10 <= y <= 16 and 20 <= x < 76
            row += bytes((255, 255, 255) if bright else (x * 255 // width, y * 255 // height, (x + y) * 2 % 256))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def drop_file(page, path):
    """Drops the file on the page as a user drags it from a file manager."""
    page.driver.execute_script("""
        var i = document.createElement('input'); i.type = 'file'; i.id = 'test-drop'; i.hidden = true;
        document.body.appendChild(i);""")
    page.driver.find_element(By.ID, "test-drop").send_keys(path)
    page.driver.execute_script("""
        var i = document.getElementById('test-drop'), dt = new DataTransfer();
        dt.items.add(i.files[0]);
        i.remove();
        document.getElementById('stage').dispatchEvent(
          new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));""")


def test_made_program(page, tag, tools):
    """A PNG dropped on the page plays as torpak-make makes it, and downloads as a DOS program DOSBox runs."""
    work = os.path.join(page.t.scratch, "made")
    picture = os.path.join(work, "mine.png")
    made = {kind: os.path.join(work, kind, "torpak!.exe") for kind in ("linux", "dos", "download")}
    for path in made.values():
        os.makedirs(os.path.dirname(path))
    with open(picture, "wb") as f:
        f.write(small_png())
    e2e.run([tools.make_tool, picture, "-q", "-o", made["linux"]], check=True)
    e2e.run([tools.make_tool, picture, "-q", "--dos", "-o", made["dos"]], check=True)
    render = {}
    for kind in ("linux", "dos"):
        out = made[kind] + ".render"
        e2e.run([tools.render_tool, made[kind], "--indices", out], check=True)
        with open(out, "rb") as f:
            render[kind] = f.read()

    drop_file(page, picture)
    playing = wait_until(lambda: (lambda s: s if "mine.png is running" in s["status"] else None)(page.state()),
                         f"{tag}: mine.png running", page.state)
    made_line = page.js("document.getElementById('made').textContent")
    page.t.check(playing["message"] == "" and "colour error" in made_line and
                 page.js("!document.getElementById('download').hidden"),
                 f"{tag}: the dropped PNG is made into a program, Download offered: {made_line!r}")
    page.wait_for_picture(f"{tag}, the program made of mine.png", render["linux"])

    folder = os.path.dirname(made["download"])
    page.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
    page.driver.find_element(By.ID, "download").click()
    wait_until(lambda: os.path.isfile(made["download"]), f"{tag}: {made['download']}")
    with open(made["download"], "rb") as f:
        downloaded = f.read()
    with open(made["dos"], "rb") as f:
        page.t.check(downloaded == f.read(),
                     f"{tag}: the downloaded torpak!.exe is torpak-make --dos's, byte for byte ({len(downloaded)} bytes)")
    page.t.check(downloaded[:2] == b"MZ" and render["dos"] == render["linux"],
                 f"{tag}: torpak-render reads the DOS program as a packed one, the picture as the Linux one's")
    # The downloaded file itself under DOSBox: its picture, its line and errorlevel 36.
    result = subprocess.run([sys.executable, tools.dosbox_e2e, "--exe", made["download"], "--probe", tools.probe,
                             "--linux-exe", made["linux"], "--render-tool", tools.render_tool],
                            capture_output=True, text=True, timeout=e2e.scale(240))
    page.t.check(result.returncode == 0,
                 f"{tag}: DOSBox runs the downloaded program: {(result.stdout + result.stderr).strip()}")
    page.still_animating(tag, "the download")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--page", required=True)
    ap.add_argument("--render-tool", required=True)
    ap.add_argument("--linux-exe", required=True)
    ap.add_argument("--make-tool", required=True)
    ap.add_argument("--dosbox-e2e", required=True)
    ap.add_argument("--probe", required=True)
    args = ap.parse_args()
    index = os.path.abspath(args.page)

    def body(t):
        if not os.path.isfile(index):
            raise e2e.Failure(f"{index}: no such page; build it first (scripts/web --no-serve)")
        render_path = os.path.join(t.scratch, "render.bin")
        e2e.run([args.render_tool, args.linux_exe, "--indices", render_path], check=True)
        with open(render_path, "rb") as f:
            render = f.read()
        server = Server(os.path.dirname(index))
        driver = browser()
        try:
            page = Page(t, driver, render)
            run_origin(page, "file://" + index, "file://")
            run_origin(page, server.url, "http")
            test_again_other_file_and_no_file(page, "http", os.path.abspath(args.linux_exe))
            test_made_program(page, "http", args)
        finally:
            driver.quit()
            server.stop()

    # DOSBox and what its check drives it with, for the downloaded program.
    return e2e.main("web_e2e", body, tools=("chromium", "chromedriver", "dosbox", "Xvfb", "xdotool", "xwd", "convert"))


if __name__ == "__main__":
    sys.exit(main())
