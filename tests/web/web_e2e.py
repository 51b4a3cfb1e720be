#!/usr/bin/env python3
"""torpak's web page in Debian's Chromium, headless, driven by chromium-driver.

usage: web_e2e.py --page INDEX_HTML --render-tool TORPAK_RENDER --linux-exe TORPAK_EXE

Opens the page from file:// and from a server of its own on 127.0.0.1, and
in each: waits until the canvas shows the picture (every pixel outside the
bar's rows 17..65 as torpak-render has it for the same picture, up to the
ramp's phase, see tests/e2e/screen_compare.py); Shift and F12 leave it
running; files that are not packed ones are refused with one line naming the
file and the animation goes on; a hidden tab stops the virtual clock, which
goes on where it stood when the tab is shown again; a letter ends it on the
text screen with #stdout exactly "Quibberstone 91" and return code 36.
Once, from the server: "Run again" plays it again from the start; a Linux
packed file from the picker plays; a run without its file shows the
program's own message and code.
"""
import argparse
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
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

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_until(condition, timeout=STEP_TIMEOUT, interval=0.05):
    """Polls condition() until it gives a true value or the deadline passes; returns the last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(interval)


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


def canvas_matches(driver, render, scratch):
    """The canvas as the browser shows it, compared with the render."""
    shot = os.path.join(scratch, "canvas.png")
    driver.find_element(By.ID, "screen").screenshot(shot)
    return screen_compare.compare(screen_compare.load_screenshot(shot), render)


def wait_for_picture(driver, render, scratch, tag):
    verdict = [False, "no picture"]

    def matches():
        if not state(driver)["ready"]:
            return False
        verdict[:] = canvas_matches(driver, render, scratch)
        return verdict[0]

    wait_until(matches, PICTURE_TIMEOUT, 0.3)
    return check(verdict[0], f"{tag}: the canvas shows the picture ({verdict[1]})")


def still_animating(driver, tag, what):
    before = state(driver)
    after = wait_until(lambda: (lambda s: s if s["refreshes"] >= before["refreshes"] + 20 else None)(state(driver)))
    check(bool(after) and not after["ended"] and "running" in after["status"],
          f"{tag}: {what}: still running, refreshes go on")


def press(driver, *keys):
    chain = ActionChains(driver)
    for k in keys:
        chain.key_down(k)
    for k in reversed(keys):
        chain.key_up(k)
    chain.perform()


def test_shift_and_f12(driver, tag):
    press(driver, Keys.SHIFT)
    still_animating(driver, tag, "Shift")
    press(driver, Keys.F12)
    still_animating(driver, tag, "F12")


def test_refused_files(driver, tag, scratch):
    cases = [("notes.txt", b"hello\n", "neither an ELF program nor a DOS executable"),
             ("fake.exe", b"MZ" + bytes(40), "DOS executable"),
             ("empty.exe", b"", "neither an ELF program nor a DOS executable")]
    picker = driver.find_element(By.ID, "file")
    for name, content, reason in cases:
        path = os.path.join(scratch, name)
        with open(path, "wb") as f:
            f.write(content)
        picker.send_keys(path)
        line = wait_until(lambda: (lambda m: m if m.startswith(name + ":") else None)(state(driver)["message"]))
        check(bool(line) and reason in line and "\n" not in line,
              f"{tag}: {name} is refused in one line naming it: {line!r}")
        still_animating(driver, tag, f"after refusing {name}")


def test_hidden_tab(driver, tag):
    driver.execute_script("""
        window.visibilityLog = [];
        document.addEventListener('visibilitychange', function () {
          visibilityLog.push([document.visibilityState, torpak.virtualMs(), performance.now()]);
        });""")
    page = driver.current_window_handle
    driver.switch_to.new_window("tab")   # another tab in front hides the page's
    driver.get("data:text/html,<title>elsewhere</title>")
    # The page stays hidden while this tab's own clock passes two seconds.
    wait_until(lambda: js(driver, "performance.now()") > 2000, 15)
    driver.close()
    driver.switch_to.window(page)
    driver.execute_cdp_cmd("Page.bringToFront", {})
    shown = wait_until(lambda: js(driver, "document.visibilityState") == "visible")
    log = js(driver, "visibilityLog")
    if not check(shown and len(log) >= 2 and log[0][0] == "hidden" and log[-1][0] == "visible",
                 f"{tag}: the tab was hidden and shown again ({log})"):
        return
    hidden_virtual = log[-1][1] - log[0][1]
    hidden_real = log[-1][2] - log[0][2]
    check(hidden_real > 1500 and hidden_virtual < 50,
          f"{tag}: hidden for {hidden_real:.0f} ms, the virtual clock moved {hidden_virtual:.1f} ms")
    # Shown again, it goes on from where it stood at real-time pace: no burst.
    start = js(driver, "[torpak.virtualMs(), performance.now()]")
    now = wait_until(lambda: (lambda v: v if v[0] >= start[0] + 500 else None)(
        js(driver, "[torpak.virtualMs(), performance.now()]")))
    check(bool(now) and now[0] - start[0] <= now[1] - start[1] + 100,
          f"{tag}: after the tab comes back the clock keeps real-time pace "
          f"({now and now[0] - start[0]:.0f} virtual ms in {now and now[1] - start[1]:.0f} real ms)")


def test_letter_ends_it(driver, tag):
    press(driver, "q")
    end = wait_until(lambda: (lambda s: s if s["ended"] else None)(state(driver)))
    if not check(bool(end), f"{tag}: a letter ends the program"):
        return
    check(end["stdout"] == SIGNATURE, f"{tag}: #stdout is exactly {SIGNATURE!r}: {end['stdout']!r}")
    check("return code 36" in end["status"], f"{tag}: #status gives return code 36: {end['status']!r}")
    # The text screen as the VGA draws it: 720 x 400 dots, the signature in the top row only.
    lit = js(driver, """(function () {
        var c = document.getElementById('screen'), d = c.getContext('2d');
        function lit(x, y, w, h) {
          var p = d.getImageData(x, y, w, h).data, n = 0;
          for (var i = 0; i < p.length; i += 4) if (p[i] > 128) ++n;
          return n;
        }
        return [lit(0, 0, 15 * 9, 16), lit(0, 16, 720, 384)];
      })()""")
    check(end["width"] == 720 and end["height"] == 400 and lit[0] > 100 and lit[1] == 0,
          f"{tag}: the canvas shows the 80 x 25 text screen ({end['width']}x{end['height']}, lit {lit})")


def run_origin(driver, url, tag, render, scratch):
    driver.get(url)
    if not wait_for_picture(driver, render, scratch, tag):
        return
    test_shift_and_f12(driver, tag)
    test_refused_files(driver, tag, scratch)
    test_hidden_tab(driver, tag)
    test_letter_ends_it(driver, tag)


def test_again_other_file_and_no_file(driver, tag, render, scratch, linux_exe):
    driver.find_element(By.ID, "again").click()
    check(bool(wait_until(lambda: not state(driver)["ended"])), f"{tag}: Run again starts it again")
    wait_for_picture(driver, render, scratch, f"{tag}, run again")
    other = os.path.join(scratch, "linux-packed.exe")   # a Linux packed file under another name
    shutil.copyfile(linux_exe, other)
    driver.find_element(By.ID, "file").send_keys(other)
    playing = wait_until(lambda: (lambda s: s if "linux-packed.exe is running" in s["status"] and
                                  s["refreshes"] > 0 else None)(
        state(driver)))
    check(bool(playing) and playing["message"] == "", f"{tag}: the Linux packed file from the picker plays")
    wait_for_picture(driver, render, scratch, f"{tag}, the Linux file")
    driver.find_element(By.ID, "nofile").click()
    end = wait_until(lambda: (lambda s: s if s["ended"] else None)(state(driver)))
    check(bool(end) and end["stdout"] == MISSING_FILE and "return code 2" in end["status"],
          f"{tag}: without its file, the program's own message and its code: {end and end['stdout']!r}, "
          f"{end and end['status']!r}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--page", required=True)
    ap.add_argument("--render-tool", required=True)
    ap.add_argument("--linux-exe", required=True)
    args = ap.parse_args()
    page = os.path.abspath(args.page)
    if not os.path.isfile(page):
        print(f"web_e2e.py: {page}: no such page; build it first (scripts/web --no-serve)")
        return 1
    with tempfile.TemporaryDirectory() as scratch:
        render_path = os.path.join(scratch, "render.bin")
        subprocess.run([args.render_tool, args.linux_exe, "--indices", render_path], check=True)
        with open(render_path, "rb") as f:
            render = f.read()
        server = Server(os.path.dirname(page))
        driver = browser()
        try:
            run_origin(driver, "file://" + page, "file://", render, scratch)
            run_origin(driver, server.url, "http", render, scratch)
            test_again_other_file_and_no_file(driver, "http", render, scratch, os.path.abspath(args.linux_exe))
        finally:
            driver.quit()
            server.stop()
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
