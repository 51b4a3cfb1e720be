#!/usr/bin/env python3
"""The site's page making programs of real-sized photographs, and the pages
that play one by themselves, in Debian's Chromium, headless.

usage: web_make_e2e.py --page INDEX_HTML --make-tool TORPAK_MAKE

- A 6000 x 4000 JPEG dropped on the page: the animation goes on while the
  maker's worker makes it (two screenshots of the canvas 200 ms apart, both
  taken while the status says it is making, differ), the status names the
  stages, and the made program plays.
- A WebP, which only the browser reads in the page, is made from the pixels
  the browser decodes.
- Memory: the renderer's memory after three 24-megapixel photos comes back
  to within 50 MB of what it was before the first.
- Quiet: the CPU of all of Chromium's processes over the same time after the
  end, against while the program runs, in one run: under a tenth.
- "Download page" saves the page torpak-make --html writes for the same
  picture, byte for byte; that page and the --html one each play in a fresh
  browser, from disk, and end with return code 36; they offer only playing,
  and refuse a picture in words that say so.
- The choices (title, layout, fit, border, threshold), set in the page's form:
  Download torpak!.exe and Download page are torpak-make --dos's and
  --html's with the same options, made by the tool as the test runs; a change
  makes the picture again; a reload keeps the choices.
- One making at a time, the last action winning: a PDF or a damaged file
  dropped 250 ms after a 24-megapixel photo, Back, Run with no file and Run
  again pressed 200 ms after a 12-megapixel one: what plays afterwards is
  what the last action asked for, the made picture never comes, and the
  status never stays on a making. The status says each stage of a making
  once.
- A JPEG cut short, which the page's reader refuses and the browser shows, is
  made from the browser's pixels, and the page says so.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as e2e  # noqa: E402
import web_e2e as web  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

MAKE_TIMEOUT = 60.0
MEMORY_SLACK_MB = 50
QUIET_SECONDS = 10.0


def photo(path, size, kind="jpg"):
    """A photograph-like picture: smooth colour fields with fine grain, so that every stage has work."""
    e2e.run(["convert", "-size", size, "plasma:red-blue", "-attenuate", "0.3", "+noise", "Gaussian",
             "-quality", "88", f"{kind}:{path}"], check=True, timeout=120)


def chromium_processes(driver):
    root = driver.service.process.pid
    found, todo = [], [root]
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    children.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except OSError:
                pass
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def cpu_seconds(driver):
    total = 0.0
    for pid in chromium_processes(driver):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


def renderer_mb(driver):
    """The proportional set size of Chromium's renderer processes."""
    total = 0.0
    for pid in chromium_processes(driver):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"--type=renderer" not in f.read():
                    continue
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("Pss:")) / 1024
        except (OSError, StopIteration):
            pass
    return total


def made(page, name):
    """Waits until the program made of `name` runs; returns the statuses seen on the way."""
    seen = []

    def running():
        s = page.state()
        if not seen or seen[-1] != s["status"]:
            seen.append(s["status"])
        if s["message"]:
            raise e2e.Failure(f"{name}: refused: {s['message']}")
        return f"{name} is running" in s["status"]

    web.wait_until(running, f"the program made of {name}", lambda: seen[-3:], MAKE_TIMEOUT, 0.02)
    return seen


def log_status(page):
    """Every text the status line takes from now on, in page.js("statusLog")."""
    page.js("""(window.statusLog = [], window.statusObserver || (window.statusObserver = new MutationObserver(function () {
                 statusLog.push(document.getElementById('status').textContent);
               })).observe(document.getElementById('status'), {childList: true, characterData: true, subtree: true}), 0)""")


def prepare_drop(page, key, path):
    """A file ready to be dropped on the page by script (window.dropReady[key])."""
    page.driver.execute_script("""
        var i = document.createElement('input'); i.type = 'file'; i.id = 'ready-' + arguments[0]; i.hidden = true;
        document.body.appendChild(i);""", key)
    page.driver.find_element(By.ID, "ready-" + key).send_keys(path)
    page.driver.execute_script("""
        var i = document.getElementById('ready-' + arguments[0]);
        (window.dropReady = window.dropReady || {})[arguments[0]] = i.files[0];
        i.remove();""", key)


DROP = """function drop(file) {
    var dt = new DataTransfer(); dt.items.add(file);
    document.getElementById('stage').dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
  }"""


def page_seconds_pass(page, seconds, what):
    start = page.js("performance.now()")
    web.wait_until(lambda: page.js("performance.now()") >= start + seconds * 1000, what, timeout=seconds + 10,
                   interval=0.1)


def test_races(page, work, big):
    """The person's last action wins over a making under way, and the status says what runs."""
    t = page.t
    mid = os.path.join(work, "mid.jpg")
    photo(mid, "4243x2828")
    pdf = os.path.join(work, "notes.pdf")
    with open(pdf, "wb") as f:
        f.write(b"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n")
    cut = os.path.join(work, "cut.png")
    with open(cut, "wb") as f:
        f.write(web.small_png()[:60])
    small = os.path.join(work, "small.jpg")
    photo(small, "640x480")
    for key, path in (("big", big), ("mid", mid), ("pdf", pdf), ("cut", cut)):
        prepare_drop(page, key, path)

    # A photo, then within 0.3 s a file that is refused: the refusal stands, the photo's making is gone.
    for second, name in (("pdf", "notes.pdf"), ("cut", "cut.png")):
        if page.js("!document.getElementById('own').hidden"):
            page.click("own")
        web.wait_until(lambda: page.state()["status"] == "torpak!.exe is running: any key ends it",
                       "the page's own program running", page.state)
        log_status(page)
        page.js(f"(function () {{ {DROP} drop(dropReady.big); setTimeout(function () {{ drop(dropReady.{second}); }}, 250);"
                " })()")
        web.wait_until(lambda: page.state()["message"].startswith(name + ":"), f"{name} refused", page.state)
        page_seconds_pass(page, 4, f"4 s after {name}")
        s = page.state()
        log = page.js("statusLog")
        t.check(s["status"] == "torpak!.exe is running: any key ends it" and s["message"].startswith(name + ":") and
                not any("big.jpg is running" in line for line in log),
                f"big.jpg, then {name} 250 ms later: {name} refused ({s['message']!r}), the photo's making gone, "
                f"the status says what runs ({s['status']!r}; it said {log})")

    # A made picture plays; a 12-megapixel photo dropped, then 200 ms later an action that says what plays.
    def made_first():
        web.drop_file(page, small)
        made(page, "small.jpg")
        log_status(page)

    cases = [("own", "torpak!.exe is running: any key ends it", False),
             ("nofile", "small.jpg ended with return code 2", True),
             ("again", "small.jpg is running: any key ends it", False)]
    for button, status, ends in cases:
        made_first()
        page.js(f"(function () {{ {DROP} drop(dropReady.mid);"
                f" setTimeout(function () {{ document.getElementById('{button}').click(); }}, 200); }})()")
        page_seconds_pass(page, 5, f"5 s after {button}")
        s = page.state()
        log = page.js("statusLog")
        t.check(s["status"].startswith(status) and s["ended"] == ends and
                not any("mid.jpg is running" in line for line in log) and "Making" not in s["status"],
                f"mid.jpg dropped, {button} 200 ms later: {s['status']!r} (it said {log})")
    page.click("own")


def test_damaged_jpeg(page, work):
    """A JPEG cut short: the page's reader refuses it, the browser shows it; made of the browser's pixels."""
    whole = os.path.join(work, "whole.jpg")
    photo(whole, "800x600")
    with open(whole, "rb") as f:
        data = f.read()
    cut = os.path.join(work, "cut.jpg")
    with open(cut, "wb") as f:
        f.write(data[:len(data) * 6 // 10])
    web.drop_file(page, cut)
    made(page, "cut.jpg")
    line = page.js("document.getElementById('made').textContent")
    page.t.check("colour error" in line and "read through the browser" in line,
                 f"a JPEG cut short is made of the browser's pixels, and the page says so: {line!r}")


def set_choices(page, choices):
    """The form's controls set as a person sets them, each change told as the browser tells it."""
    page.driver.execute_script("""
        var c = arguments[0];
        function set(input, value) {
          if (input.type === 'radio') input.checked = true; else input.value = value;
          input.dispatchEvent(new Event('input', {bubbles: true}));
          input.dispatchEvent(new Event('change', {bubbles: true}));
        }
        set(document.querySelector('input[name=layout][value=' + c.layout + ']'));
        set(document.querySelector('input[name=fit][value=' + (c.crop ? 'crop' : 'letterbox') + ']'));
        set(document.getElementById('title'), c.title);
        set(document.getElementById('background'), '#' + c.background);
        set(document.getElementById('threshold'), String(c.threshold));""", choices)


def options_of(choices):
    """torpak-make's options for the page's choices: the threshold with the full layout only."""
    options = []
    if choices["layout"] == "full":
        options += ["--layout", "full", "--threshold", str(choices["threshold"])]
    if choices["crop"]:
        options.append("--crop")
    if choices["background"] != "000000":
        options += ["--background", choices["background"]]
    if choices["title"]:
        options += ["--title", choices["title"]]
    return options


def downloaded(page, button, name, size, folder):
    os.makedirs(folder)
    page.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
    page.click(button)
    saved = os.path.join(folder, name)
    web.wait_until(lambda: os.path.isfile(saved) and os.path.getsize(saved) == size, saved)
    with open(saved, "rb") as f:
        return f.read()


def test_choices(page, tools, work):
    """The choices in the page make what torpak-make makes with the same options; a change remakes."""
    t = page.t
    picture = os.path.join(work, "chosen.jpg")
    photo(picture, "900x1200")
    first = {"title": "Quibberstone", "layout": "full", "crop": True, "background": "336699", "threshold": 150}
    second = dict(first, layout="below", crop=False, background="ff8000")
    set_choices(page, first)
    web.drop_file(page, picture)
    made(page, "chosen.jpg")
    for round, choices in enumerate((first, second)):
        if round:
            log_status(page)
            before = page.js("document.getElementById('made').textContent")
            set_choices(page, choices)
            web.wait_until(lambda: page.js("document.getElementById('made').textContent") not in ("", before) and
                           "chosen.jpg is running" in page.state()["status"], "the picture made again",
                           page.state, MAKE_TIMEOUT)
            t.check(any(line.startswith("Making a program of chosen.jpg") for line in page.js("statusLog")),
                    "a change of the choices makes the picture again")
        options = options_of(choices)
        exe = os.path.join(work, f"tool-{round}", "torpak!.exe")
        html = os.path.join(work, f"tool-{round}", "chosen.html")
        os.makedirs(os.path.dirname(exe))
        e2e.run([tools.make_tool, picture, "-q", "--dos", "-o", exe] + options, check=True)
        e2e.run([tools.make_tool, picture, "-q", "--html", html] + options, check=True)
        for button, tool, name in (("download", exe, "torpak!.exe"), ("downloadpage", html, "chosen.html")):
            with open(tool, "rb") as f:
                expected = f.read()
            got = downloaded(page, button, name, len(expected), os.path.join(work, f"{button}-{round}"))
            t.check(got == expected, f"{button} with {choices}: torpak-make {' '.join(options)}'s, byte for byte "
                                     f"({len(got)} bytes)")
    # The choices kept in this browser, back after a reload.
    page.driver.refresh()
    page.still_animating("choices", "the reload")
    kept = page.js("""[document.getElementById('title').value, document.querySelector('input[name=layout]:checked').value,
                       document.querySelector('input[name=fit]:checked').value, document.getElementById('background').value,
                       document.getElementById('threshold').value, document.getElementById('threshold-line').hidden]""")
    t.check(kept == ["Quibberstone", "below", "letterbox", "#ff8000", "150", True],
            f"a reload keeps the last choices, the threshold out of sight below the band: {kept}")
    page.js("(localStorage.clear(), 0)")
    page.driver.refresh()
    page.still_animating("choices", "the reload with the choices cleared")


def test_big_photo(page, big):
    """The animation goes on while a 24-megapixel JPEG is made, and the status tells each stage once."""
    shots = []
    log_status(page)
    web.drop_file(page, big)

    def two_shots():
        if "Making a program of big.jpg" not in page.state()["status"]:
            return False
        first = page.driver.find_element(By.ID, "screen").screenshot_as_png
        taken = time.monotonic()
        web.wait_until(lambda: time.monotonic() - taken >= 0.2, "200 ms", interval=0.01)
        second = page.driver.find_element(By.ID, "screen").screenshot_as_png
        if "Making a program of big.jpg" not in page.state()["status"]:
            return False
        shots[:] = [first, second]
        return True

    web.wait_until(two_shots, "two screenshots during the making", timeout=MAKE_TIMEOUT, interval=0.02)
    page.t.check(shots[0] != shots[1], "the canvas moves on while big.jpg is made (two screenshots 200 ms apart differ)")
    made(page, "big.jpg")
    log = page.js("statusLog")
    making = [line for line in log if line.startswith("Making")]
    stages = [stage for stage in ("reading", "fitting", "mapping", "packing") if any(stage in s for s in making)]
    page.t.check(len(stages) >= 3 and len(making) == len(set(making)) <= 4,
                 f"the status tells each stage once: {making}")


def test_webp(page, work):
    webp = os.path.join(work, "phone.webp")
    photo(webp, "800x600", "webp")
    web.drop_file(page, webp)
    made(page, "phone.webp")
    line = page.js("document.getElementById('made').textContent")
    page.t.check("colour error" in line, f"a WebP, decoded by the browser, is made: {line!r}")


def test_memory(page, big):
    before = renderer_mb(page.driver)
    for _ in range(3):
        web.drop_file(page, big)
        made(page, "big.jpg")
    after = [0.0]

    def back():
        page.driver.execute_script("if (window.gc) gc();")
        after[0] = renderer_mb(page.driver)
        return after[0] <= before + MEMORY_SLACK_MB

    try:
        web.wait_until(back, "the renderer's memory given back", lambda: f"{after[0]:.0f} MB", 20, 0.5)
    except e2e.Failure:
        pass
    page.t.check(after[0] <= before + MEMORY_SLACK_MB,
                 f"renderer memory after three 24-megapixel photos: {after[0]:.0f} MB, before {before:.0f} MB "
                 f"(at most {MEMORY_SLACK_MB} MB more)")


def test_quiet_end(t, index):
    """After the end the page costs under a tenth of the CPU it costs running, each over what the
    same browser costs showing a blank page, measured one after the other in a fresh browser."""
    driver = web.browser()

    def cpu_over(what):
        start, cpu0 = time.monotonic(), cpu_seconds(driver)
        web.wait_until(lambda: time.monotonic() - start >= QUIET_SECONDS, what, interval=0.1)
        return cpu_seconds(driver) - cpu0

    try:
        page = web.Page(t, driver, None)
        driver.get("file://" + index)
        page.still_animating("quiet", "the load")
        running = cpu_over("the running page's time")
        page.press("q")
        page.ended("the end")
        settle = time.monotonic()
        web.wait_until(lambda: time.monotonic() - settle >= 0.5, "the end's first redraws", interval=0.1)
        ended = cpu_over("the ended page's time")
        # Last, once the browser's own start-up is long over.
        driver.get("about:blank")
        web.wait_until(lambda: driver.execute_script("return document.readyState") == "complete", "the blank page")
        settle = time.monotonic()
        web.wait_until(lambda: time.monotonic() - settle >= 1.0, "the blank page settling", interval=0.1)
        blank = cpu_over("the blank page's time")
    finally:
        driver.quit()
    ratio = max(ended - blank, 0.0) / max(running - blank, 1e-3)
    t.check(ratio < 0.1, f"the ended page's CPU is {ratio:.3f} of the running page's, over a blank page "
                         f"({ended:.2f} s and {running:.2f} s against {blank:.2f} s blank, "
                         f"{QUIET_SECONDS:g} s each, all of Chromium)")


def plays_to_the_end(t, path, what, picture):
    """The page at `path` in a fresh browser from disk: its picture runs, it offers only playing and
    refuses a picture in words that say so, and a key ends it with 36."""
    driver = web.browser()
    try:
        page = web.Page(t, driver, None)
        driver.get("file://" + os.path.abspath(path))
        page.still_animating(what, "its load")
        page.t.check(page.js("!document.getElementById('download').hidden"),
                     f"{what}: offers Download torpak!.exe")
        words = page.js("[document.body.innerText, document.getElementById('choose').textContent,"
                        " document.getElementById('file').accept, !!document.getElementById('choices')]")
        page.t.check(not any(w in words[0].lower() for w in ("drop a picture", "make one", "make a program")) and
                     words[1] == "Play another program\u2026" and words[2] == ".exe" and not words[3],
                     f"{what}: offers only playing ({words[1]!r}, accept {words[2]!r})")
        web.drop_file(page, picture)
        name = os.path.basename(picture)
        line = web.wait_until(lambda: page.state()["message"], f"{what}: {name} refused", page.state)
        page.t.check(line == f"{name}: not a torpak program, and this page plays only those",
                     f"{what}: a picture is refused in words that say what the page does: {line!r}")
        page.click("again")
        page.press(Keys.ESCAPE)   # the keys back to the screen
        page.still_animating(what, "Run again")
        page.press("q")
        end = page.ended(f"{what}: the end after a letter")
        t.check(end["stdout"] == web.SIGNATURE and "return code 36" in end["status"],
                f"{what}: plays and ends with 36: {end['status']!r}, {end['stdout']!r}")
    finally:
        driver.quit()


def test_pages(page, tools, work):
    picture = os.path.join(work, "mine.jpg")
    photo(picture, "640x480")
    html = os.path.join(work, "tool", "mine.html")
    os.makedirs(os.path.dirname(html))
    out = e2e.run([tools.make_tool, picture, "--html", html], check=True)
    size = os.path.getsize(html)
    t = page.t
    t.check(f"{size} bytes" in out.stdout, f"torpak-make --html prints the page's size ({size}): {out.stdout.strip()!r}")

    web.drop_file(page, picture)
    made(page, "mine.jpg")
    shown = page.js("[!document.getElementById('downloadpage').hidden, document.getElementById('pagesize').textContent]")
    t.check(shown[0] and shown[1] == f"{round(size / 1000)} KB",
            f"Download page is offered, its size beside it: {shown[1]!r} for {size} bytes")
    folder = os.path.join(work, "download")
    os.makedirs(folder)
    page.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
    page.driver.find_element(By.ID, "downloadpage").click()
    saved = os.path.join(folder, "mine.html")
    web.wait_until(lambda: os.path.isfile(saved) and os.path.getsize(saved) == size, saved)
    with open(saved, "rb") as a, open(html, "rb") as b:
        t.check(a.read() == b.read(), f"the downloaded page is torpak-make --html's, byte for byte ({size} bytes)")
    plays_to_the_end(t, saved, "the downloaded page", picture)
    plays_to_the_end(t, html, "torpak-make --html's page", picture)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--page", required=True)
    ap.add_argument("--make-tool", required=True)
    args = ap.parse_args()
    index = os.path.abspath(args.page)

    def body(t):
        if not os.path.isfile(index):
            raise e2e.Failure(f"{index}: no such page; build it first (scripts/web --no-serve)")
        work = os.path.join(t.scratch, "pictures")
        os.makedirs(work)
        big = os.path.join(work, "big.jpg")
        photo(big, "6000x4000")
        driver = web.browser()
        try:
            page = web.Page(t, driver, None)
            driver.get("file://" + index)
            page.still_animating("file://", "the load")
            test_big_photo(page, big)
            test_races(page, work, big)
            test_damaged_jpeg(page, work)
            test_webp(page, work)
            test_memory(page, big)
            test_pages(page, args, work)
            test_choices(page, args, work)
        finally:
            driver.quit()
        test_quiet_end(t, index)

    return e2e.main("web_make_e2e", body, tools=("chromium", "chromedriver", "convert"))


if __name__ == "__main__":
    sys.exit(main())
