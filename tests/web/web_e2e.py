#!/usr/bin/env python3
"""torpak's web page in Debian's Chromium, headless, driven by chromium-driver.

usage: web_e2e.py --page INDEX_HTML --render-tool TORPAK_RENDER --linux-exe TORPAK_EXE
                  --make-tool TORPAK_MAKE --dosbox-e2e DOSBOX_E2E_PY --probe KEYPROBE_COM

Opens the page from file:// and from a server of its own on 127.0.0.1, and
in each: waits until the canvas shows the picture (every pixel outside the
bar's rows 17..65 as torpak-render has it for the same picture, up to the
ramp's phase, see tests/e2e/screen_compare.py). From file://: Tab from the
load reaches the first button, with the program still running and a focus
ring around the button; Shift+Tab goes back; Enter on "Play a file..." opens
the picker; Esc gives the keys back to the screen. Over HTTP: in a 1280 x 800
window the screen is 960 x 720, every column 3 equal pixels. In each: a
button keeps the focus after a click; Shift and F12 leave it
running, Pause stops its clock until the next key, which it swallows;
Save picture downloads the 320 x 200 picture as PNG; files that are not packed ones are refused with one line naming the
file and the animation goes on; a hidden tab stops the virtual clock, which
goes on where it stood when the tab is shown again; a letter ends it on the
text screen with #stdout exactly "Quibberstone 91" and return code 36, the
last refusal's message gone.
Once, from the server: "Run again" clears a message and plays it again from the start; a Linux
packed file from the picker plays; a run without its file shows the
program's own message and code; a PNG dropped on the page is made into a
program that plays there (the canvas as torpak-render draws what torpak-make
makes of the same PNG), and Download gives the DOS torpak!.exe, byte for byte
torpak-make --dos's, which DOSBox runs to the same picture and errorlevel 36
(tests/dos/dosbox_e2e.py). "Back to the page's torpak!.exe" plays the page's
own program again after the made picture and after a run without its file.
Then a phone, 390 x 844 with touch: every control at least 44 x 44 CSS px, a
tap on the black below the screen ends it, the text screen's character cells
at least 4 px wide; on its side (844 x 390), with a made program and a
message, the screen keeps at least 75 % of the height.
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
    for arg in ("--headless=new", "--no-sandbox", "--window-size=1280,1024", "--disable-gpu",
                "--disable-dev-shm-usage"):
        options.add_argument(arg)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def phone_browser(width, height):
    """A phone: its viewport, three device pixels to a CSS pixel, and touch."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
        options.add_argument(arg)
    options.add_experimental_option("mobileEmulation", {
        "deviceMetrics": {"width": width, "height": height, "pixelRatio": 3, "touch": True}})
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
                      " width: torpak.image() ? torpak.image().width : 0,"
                      " height: torpak.image() ? torpak.image().height : 0,"
                      " focus: document.activeElement ? document.activeElement.id || document.activeElement.tagName : ''}")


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

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def rect(self, element_id):
        return self.js(f"(function () {{ var r = document.getElementById('{element_id}').getBoundingClientRect();"
                       " return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,"
                       " width: r.width, height: r.height}; })()")

    def window_shot(self):
        """The viewport as the browser shows it, in device pixels: (width, height, RGB bytes)."""
        shot = os.path.join(self.t.scratch, "window.png")
        self.driver.save_screenshot(shot)
        return screen_compare.load_screenshot(shot)


# The focus ring on the page's controls: 3 px of #ffbf47, 2 px outside the border.
RING = (0xFF, 0xBF, 0x47)


def ring_around(page, element_id):
    """(points just outside the element's border in the ring's colour, points looked at)."""
    r = page.rect(element_id)
    ratio = page.js("devicePixelRatio")
    width, height, pixels = page.window_shot()
    points = []
    for i in range(1, 10):
        x, y = r["left"] + r["width"] * i / 10, r["top"] + r["height"] * i / 10
        points += [(x, r["top"] - 3.5), (x, r["bottom"] + 3.5), (r["left"] - 3.5, y), (r["right"] + 3.5, y)]
    hits = 0
    for x, y in points:
        at = (int(y * ratio) * width + int(x * ratio)) * 3
        hits += all(abs(a - b) < 40 for a, b in zip(pixels[at:at + 3], RING))
    return hits, len(points)


def test_keyboard_focus(page, tag):
    """Tab and Shift+Tab move the focus over the buttons, never reaching the PC; Enter presses the button
    that has it; Esc gives the keys back to the screen."""
    before = ring_around(page, "pause")
    page.press(Keys.TAB)
    first = page.state()
    page.t.check(first["focus"] == "pause", f"{tag}: Tab from load reaches the first button ({first['focus']})")
    page.still_animating(tag, "Tab")
    after = ring_around(page, "pause")
    page.t.check(before[0] == 0 and after[0] == after[1],
                 f"{tag}: a focus ring shows around the button ({before[0]} of {before[1]} points before Tab,"
                 f" {after[0]} after)")
    page.press(Keys.TAB)
    page.press(Keys.TAB)
    page.press(Keys.TAB)
    page.press(Keys.SHIFT, Keys.TAB)
    back = page.state()["focus"]
    page.press(Keys.TAB)
    page.t.check(back == "nofile" and page.state()["focus"] == "choose",
                 f"{tag}: Shift+Tab goes back a button ({back}), Tab on to \"Play a file\u2026\"")
    page.still_animating(tag, "Tab and Shift+Tab")
    page.js("""(window.pickerOpened = 0, document.getElementById('file').addEventListener('click',
                 function (e) { ++pickerOpened; e.preventDefault(); }), 0)""")
    page.press(Keys.ENTER)
    wait_until(lambda: page.js("pickerOpened") == 1, f"{tag}: Enter on \"Play a file\u2026\" opening the picker",
               lambda: page.js("pickerOpened"))
    page.t.check(True, f"{tag}: Enter on \"Play a file\u2026\" opens the picker")
    page.still_animating(tag, "Enter on a button")
    page.press(Keys.ESCAPE)
    page.t.check(page.state()["focus"] == "screen", f"{tag}: Esc on a button gives the focus to the screen")
    page.still_animating(tag, "Esc on a button")


def test_even_pixels(page, tag):
    """At 1280 x 800 each of the 320 columns takes 3 pixels, the rows 4:3: 960 x 720."""
    driver = page.driver
    before = driver.get_window_size()
    driver.set_window_size(1280, 800)
    inner = page.js("[innerWidth, innerHeight]")
    driver.set_window_size(1280 + 1280 - inner[0], 800 + 800 - inner[1])
    size = wait_until(lambda: (lambda r: r if (r["width"], r["height"]) == (960, 720) else None)(page.rect("screen")),
                      f"{tag}: the screen at 960 x 720 in a 1280 x 800 window",
                      lambda: (page.js("[innerWidth, innerHeight, devicePixelRatio]"), page.rect("screen")))
    width, height, pixels = page.window_shot()
    left, top = round(size["left"]), round(size["top"])
    uneven = 0
    for y in range(top, top + 720, 5):
        for column in range(320):
            at = (y * width + left + 3 * column) * 3
            uneven += not (pixels[at:at + 3] == pixels[at + 3:at + 6] == pixels[at + 6:at + 9])
    page.t.check(uneven == 0, f"{tag}: every column is 3 equal pixels wide at 1280 x 800 ({uneven} uneven)")
    page.wait_for_picture(f"{tag}, 1280 x 800")
    driver.set_window_size(before["width"], before["height"])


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
    page.t.check(page.state()["focus"] == "save", f"{tag}: the button keeps the focus after a click")
    page.press(Keys.ESCAPE)   # the keys back to the screen, for what follows


def test_refused_files(page, tag):
    cases = [("notes.txt", b"hello\n", "neither a picture nor a torpak program: a text file"),
             ("cut.png", small_png()[:60], "truncated PNG"),
             ("huge.exe", b"MZ" + bytes((16 << 20) - 1), "more than the limit of 16777216 bytes"),
             # More than the module's memory holds at the start: it grows, and the file is read.
             ("big.exe", b"MZ" + bytes(15 << 20), "the picture behind the DOS executable"),
             ("fake.exe", b"MZ" + bytes(40), "DOS executable"),
             ("bare.elf", b"\x7fELF\x02\x01" + bytes(58), "ELF file has no section headers"),
             ("empty.exe", b"", "neither a picture nor a torpak program: an empty file")]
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


def test_pause_button(page, tag):
    """The Pause button and a mouse's click on the screen hold the PC as its Pause key does, and let it go on."""
    def held_for_half_a_second(what):
        status = wait_until(lambda: (lambda s: s if s["status"].endswith("is held: Play goes on") else None)(
            page.state()), f"{tag}: {what} holding it", page.state)["status"]
        held = page.js("[torpak.virtualMs(), performance.now()]")
        wait_until(lambda: page.js("performance.now()") > held[1] + 500, f"{tag}: half a second held")
        still = page.js("torpak.virtualMs()")
        page.t.check(still == held[0] and page.js("document.getElementById('pause').textContent") == "Play" and
                     ", held" in page.js("document.getElementById('screen').getAttribute('aria-label')"),
                     f"{tag}: {what} holds the virtual clock ({held[0]} ms, then {still} ms; {status!r}), Play offered")

    page.click("pause")
    held_for_half_a_second("the Pause button")
    page.click("pause")
    page.still_animating(tag, "Play")
    page.press(Keys.ESCAPE)   # the keys back to the screen
    ActionChains(page.driver).move_to_element(page.driver.find_element(By.ID, "screen")).click().perform()
    held_for_half_a_second("a click on the screen")
    ActionChains(page.driver).move_to_element(page.driver.find_element(By.ID, "screen")).click().perform()
    page.still_animating(tag, "a second click on the screen")


def output_in_tree(page):
    """The accessibility tree's node for the program's output: its role and name."""
    tree = page.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
    for node in tree:
        name = node.get("name", {}).get("value", "")
        if name == "The program wrote":
            return node.get("role", {}).get("value", "")
    return None


def inner_size(driver, width, height):
    """The window resized so that its viewport is width x height CSS px; the size it had."""
    before = driver.get_window_size()
    driver.set_window_size(width, height)
    inner = js(driver, "[innerWidth, innerHeight]")
    driver.set_window_size(width + width - inner[0], height + height - inner[1])
    return before


def test_letter_ends_it(page, tag, wide=False):
    """A letter ends it; wide, in a 1280 x 800 window, where the panel stands beside the screen."""
    if wide:
        window = inner_size(page.driver, 1280, 800)
        wait_until(lambda: page.js("getComputedStyle(document.querySelector('main')).flexDirection") == "row",
                   f"{tag}: the panel beside the screen")
    before = page.rect("again")
    page.press("q")
    end = page.ended(f"{tag}: the end after a letter")
    after = page.rect("again")
    page.t.check(before == after, f"{tag}: the buttons stay where they are at the end ({before} then {after})")
    said = page.js("[document.getElementById('hint').textContent, document.getElementById('screen').getAttribute('aria-label'),"
                   " document.getElementById('pause').disabled]")
    page.t.check(end["status"].endswith(f"writing \u201c{SIGNATURE}\u201d") and
                 said == ["Run again plays it once more.", f"The text screen: {SIGNATURE}", True],
                 f"{tag}: the end is told with what the program wrote ({end['status']!r}), the hint and the screen's "
                 f"name say what is there now: {said}")
    role = output_in_tree(page)
    page.t.check(role == "group", f"{tag}: the output stands in the accessibility tree as a group named "
                                  f"\"The program wrote\" ({role})")
    if wide:
        page.driver.set_window_size(window["width"], window["height"])
    page.t.check(end["stdout"] == SIGNATURE, f"{tag}: #stdout is exactly {SIGNATURE!r}: {end['stdout']!r}")
    page.t.check(end["message"] == "", f"{tag}: the end clears the last refusal: {end['message']!r}")
    page.t.check("return code 36" in end["status"], f"{tag}: #status gives return code 36: {end['status']!r}")
    # The text screen as the VGA draws it: 720 x 400 dots, the signature in the top row only.
    lit = page.js("""(function () {
        var image = torpak.image();
        function lit(x, y, w, h) {
          var n = 0;
          for (var j = y; j < y + h; ++j)
            for (var i = x; i < x + w; ++i) if (image.data[(j * image.width + i) * 4] > 128) ++n;
          return n;
        }
        return [lit(0, 0, 15 * 9, 16), lit(0, 16, 720, 384)];
      })()""")
    page.t.check(end["width"] == 720 and end["height"] == 400 and lit[0] > 100 and lit[1] == 0,
                 f"{tag}: the canvas shows the 80 x 25 text screen ({end['width']}x{end['height']}, lit {lit})")


def run_origin(page, url, tag, first):
    page.driver.get(url)
    page.wait_for_picture(tag)
    if first:
        test_keyboard_focus(page, tag)
    else:
        test_even_pixels(page, tag)
    test_save_picture(page, tag)
    test_pause_button(page, tag)
    test_keys_that_leave_it_running(page, tag)
    test_refused_files(page, tag)
    test_hidden_tab(page, tag)
    test_letter_ends_it(page, tag, wide=not first)


def refuse(page, tag):
    """A file the page refuses, from the picker: its one line stands as the message."""
    path = os.path.join(page.t.scratch, "notes.txt")
    with open(path, "wb") as f:
        f.write(b"hello\n")
    page.driver.find_element(By.ID, "file").send_keys(path)
    wait_until(lambda: page.state()["message"].startswith("notes.txt:"), f"{tag}: notes.txt refused", page.state)


def test_again_other_file_and_no_file(page, tag, linux_exe):
    page.press("z")   # at the end screen: not a key for the next run
    refuse(page, tag)
    page.click("again")
    page.t.check(page.state()["message"] == "", f"{tag}: Run again clears the refusal")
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
    page.click("nofile")
    end = page.ended(f"{tag}: the end of a run without its file")
    page.t.check(end["stdout"] == MISSING_FILE and "return code 2" in end["status"],
                 f"{tag}: without its file, the program's own message and its code: {end['stdout']!r}, "
                 f"{end['status']!r}")
    page.click("again")   # still without it
    again = wait_until(lambda: (lambda s: s if s["ended"] and s["stdout"] == MISSING_FILE else None)(page.state()),
                       f"{tag}: Run again, still with no file, ending with code 2", page.state)
    page.t.check("return code 2" in again["status"] and not page.js("document.getElementById('own').hidden"),
                 f"{tag}: Run again keeps the run without its file, and offers the way back: {again['status']!r}")


def test_key_with_run_again(page, tag):
    """A key pressed in the same instant as Run again goes to the run it starts, which it ends."""
    page.click("own")
    wait_until(lambda: page.state()["status"] == "torpak!.exe is running: any key ends it",
               f"{tag}: the page's own program back", page.state)
    page.js("""(function () {
        document.getElementById('screen').focus();
        document.getElementById('again').click();
        window.dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyQ', key: 'q'}));
        window.dispatchEvent(new KeyboardEvent('keyup', {code: 'KeyQ', key: 'q'}));
      })()""")
    end = wait_until(lambda: (lambda s: s if s["ended"] and s["stdout"] == SIGNATURE else None)(page.state()),
                     f"{tag}: the run started by Run again ended by the key pressed with it", page.state)
    page.t.check("return code 36" in end["status"], f"{tag}: a key pressed with Run again ends that run: "
                                                    f"{end['status']!r}")
    page.click("again")
    page.still_animating(tag, "Run again")


def test_small_window(page, tag):
    """A 320 x 240 window still shows the screen, the panel scrolling above it."""
    driver = page.driver
    before = driver.get_window_size()
    driver.set_window_size(320, 240)
    inner = page.js("[innerWidth, innerHeight]")
    driver.set_window_size(320 + 320 - inner[0], 240 + 240 - inner[1])
    screen = wait_until(lambda: (lambda r: r if r["height"] >= 100 and r["bottom"] <= 241 else None)(page.rect("screen")),
                        f"{tag}: the screen in a 320 x 240 window", lambda: (page.js("[innerWidth, innerHeight]"),
                                                                               page.rect("screen")))
    page.t.check(True, f"{tag}: a 320 x 240 window shows the screen at {screen['width']:.0f} x {screen['height']:.0f}")
    driver.set_window_size(before["width"], before["height"])


def test_way_back(page, tag):
    """The page's own torpak!.exe back after a made picture, and after a run with no file."""
    test_own_file_back(page, tag, page.render, "a made picture")
    page.click("nofile")
    page.ended(f"{tag}: the end of a run without its file")
    test_own_file_back(page, tag, page.render, "Run with no file")


def test_own_file_back(page, tag, render, after):
    """The page's own torpak!.exe back: it plays from the start, and the button goes."""
    page.click("own")
    playing = wait_until(lambda: (lambda s: s if s["status"] == "torpak!.exe is running: any key ends it" else None)(
        page.state()), f"{tag}: the page's own torpak!.exe running again after {after}", page.state)
    gone = page.js("[document.getElementById('own').hidden, document.getElementById('download').hidden,"
                   " document.getElementById('made').textContent]")
    page.t.check(not playing["ended"] and gone == [True, True, ""],
                 f"{tag}: after {after}, its own file back, with no way back or download left: {gone}")
    page.wait_for_picture(f"{tag}, its own file back after {after}", render)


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
    with open(made["dos"], "rb") as f:
        expected = f.read()
    # The browser may put the file in place before it has written it all.
    wait_until(lambda: os.path.isfile(made["download"]) and os.path.getsize(made["download"]) == len(expected),
               f"{tag}: {made['download']}")
    with open(made["download"], "rb") as f:
        downloaded = f.read()
    page.t.check(downloaded == expected,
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

    # What the running program has done to its own record (its ramp turned) is never the made
    # program's: the same picture dropped half a second and three seconds into a run downloads
    # the same bytes as torpak-make --dos.
    with open(made["dos"], "rb") as f:
        expected = f.read()
    for at_ms in (500, 3000):
        page.driver.find_element(By.ID, "again").click()
        wait_until(lambda: page.state()["virtualMs"] < at_ms, f"{tag}: the run again started", page.state)
        wait_until(lambda: page.state()["virtualMs"] >= at_ms, f"{tag}: {at_ms} ms into the run", page.state)
        drop_file(page, picture)
        # Made again once its run starts afresh: the clock back under where the drop came.
        wait_until(lambda: (lambda st: st["virtualMs"] < at_ms and "mine.png is running" in st["status"])(page.state())
                   and page.js("!document.getElementById('download').hidden"),
                   f"{tag}: mine.png made again at {at_ms} ms", page.state)
        folder = os.path.join(work, f"download-{at_ms}")
        os.makedirs(folder)
        page.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        page.driver.find_element(By.ID, "download").click()
        saved = os.path.join(folder, "torpak!.exe")
        wait_until(lambda: os.path.isfile(saved) and os.path.getsize(saved) == len(expected), f"{tag}: {saved}")
        with open(saved, "rb") as f:
            page.t.check(f.read() == expected,
                         f"{tag}: dropped {at_ms} ms into a run, the download is still torpak-make --dos's")


def tap(driver, x, y):
    """One finger down and up at (x, y), in CSS pixels."""
    for kind in ("touchStart", "touchEnd"):
        driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x, "y": y}] if kind == "touchStart" else []})


def small_controls(page):
    return page.js("""Array.prototype.filter.call(document.querySelectorAll('button'), function (b) {
        var r = b.getBoundingClientRect();
        return !b.hidden && (r.width < 44 || r.height < 44);
      }).map(function (b) { var r = b.getBoundingClientRect(); return b.id + ' ' + r.width + 'x' + r.height; })""")


def test_phone(t, url, render):
    """A phone, upright (390 x 844) and on its side (844 x 390), with touch."""
    driver = phone_browser(390, 844)
    try:
        page = Page(t, driver, render)
        driver.get(url)
        page.wait_for_picture("phone")
        about = page.js("document.getElementById('about').innerText")
        page.t.check("Choose a picture" in about and "Drop" not in about,
                     f"phone: the page asks to choose a picture, not to drop one: {about!r}")
        shown = page.js("document.querySelectorAll('button:not([hidden])').length")
        small = small_controls(page)
        page.t.check(shown >= 5 and not small, f"phone: the {shown} controls are at least 44 x 44 CSS px ({small})")
        screen = page.rect("screen")
        stage = page.rect("stage")
        page.t.check(stage["bottom"] - screen["bottom"] > 20,
                     f"phone: black below the screen ({screen['bottom']:.0f} to {stage['bottom']:.0f} px)")
        tap(driver, 195, (screen["bottom"] + stage["bottom"]) / 2)
        end = page.ended("phone: the end after a tap on the black below the screen")
        cell = page.rect("screen")["width"] / 80
        page.t.check(end["stdout"] == SIGNATURE and "return code 36" in end["status"] and cell >= 4,
                     f"phone: a tap on the black ends it ({end['status']!r}), its text screen's character cells"
                     f" {cell:.2f} px wide")

        # On its side, with a program made of a picture and a message standing: the screen keeps its height.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": 844, "height": 390, "deviceScaleFactor": 3, "mobile": True})
        picture = os.path.join(t.scratch, "phone.png")
        with open(picture, "wb") as f:
            f.write(small_png())
        drop_file(page, picture)
        wait_until(lambda: "phone.png is running" in page.state()["status"], "phone: phone.png running", page.state)
        refuse(page, "phone")
        wait_until(lambda: page.js("innerWidth") == 844, "phone: on its side", lambda: page.js("innerWidth"))
        screen = wait_until(lambda: (lambda r: r if r["height"] >= 0.75 * 390 else None)(page.rect("screen")),
                            "phone: on its side, the screen 75 % of the height", lambda: page.rect("screen"))
        small = small_controls(page)
        page.t.check(screen["top"] >= 0 and screen["bottom"] <= 390 and screen["right"] <= 844 and not small,
                     f"phone: on its side, with a made picture and a message, the screen is {screen['width']:.0f} x"
                     f" {screen['height']:.0f} of 844 x 390, the controls at least 44 px ({small})")
    finally:
        driver.quit()


def test_reduced_motion(t, url, render):
    """With reduced motion asked for, the page draws the picture and holds, Play in view, until asked."""
    driver = browser()
    try:
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                               {"features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
        page = Page(t, driver, render)
        driver.get(url)
        held = wait_until(lambda: (lambda s: s if s["status"] == "torpak!.exe is held: Play goes on" else None)(
            page.state()), "reduced motion: the program holding", page.state, PICTURE_TIMEOUT)
        page.wait_for_picture("reduced motion, held")
        at = page.js("[torpak.virtualMs(), performance.now()]")
        wait_until(lambda: page.js("performance.now()") > at[1] + 1000, "reduced motion: a second held")
        button = page.rect("pause")
        shown = page.js("[torpak.virtualMs(), document.getElementById('pause').textContent, innerHeight]")
        t.check(shown[0] == at[0] and shown[1] == "Play" and 0 <= button["top"] and button["bottom"] <= shown[2],
                f"reduced motion: the picture drawn, the clock held ({at[0]:.0f} ms, then {shown[0]:.0f} ms), Play in "
                f"view ({held['status']!r})")
        page.click("pause")
        page.still_animating("reduced motion", "Play")
    finally:
        driver.quit()


def test_no_script(t, index):
    """With JavaScript off the page says it needs it, and no "Loading" stands for ever."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--window-size=1280,1024", "--disable-gpu", "--disable-dev-shm-usage"):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get("file://" + index)
        text = driver.find_element(By.TAG_NAME, "body").text
        t.check("needs JavaScript" in text and "Loading" not in text,
                f"without JavaScript the page says it needs it: {text[:160]!r}")
    finally:
        driver.quit()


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
        try:
            driver = browser()
            try:
                page = Page(t, driver, render)
                run_origin(page, "file://" + index, "file://", True)
                run_origin(page, server.url, "http", False)
                test_again_other_file_and_no_file(page, "http", os.path.abspath(args.linux_exe))
                test_key_with_run_again(page, "http")
                test_small_window(page, "http")
                test_made_program(page, "http", args)
                test_way_back(page, "http")
            finally:
                driver.quit()
            test_phone(t, server.url, render)
            test_reduced_motion(t, server.url, render)
            test_no_script(t, index)
        finally:
            server.stop()

    # DOSBox and what its check drives it with, for the downloaded program.
    return e2e.main("web_e2e", body, tools=("chromium", "chromedriver", "dosbox", "Xvfb", "xdotool", "xwd", "convert"))


if __name__ == "__main__":
    sys.exit(main())
