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
  browser, from disk, and end with return code 36.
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


def test_big_photo(page, big):
    """The animation goes on while a 24-megapixel JPEG is made, and the status tells the stages."""
    shots = []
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
    seen = made(page, "big.jpg")
    stages = [stage for stage in ("reading", "fitting", "mapping", "packing") if any(stage in s for s in seen)]
    page.t.check(len(stages) >= 3 and any("pass" in s for s in seen),
                 f"the status tells the stages and the passes: {stages}, {len(seen)} lines")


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


def plays_to_the_end(t, path, what):
    """The page at `path` in a fresh browser from disk: its picture runs, a key ends it with 36."""
    driver = web.browser()
    try:
        page = web.Page(t, driver, None)
        driver.get("file://" + os.path.abspath(path))
        page.still_animating(what, "its load")
        page.t.check(page.js("!document.getElementById('download').hidden"),
                     f"{what}: offers Download torpak!.exe")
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
    plays_to_the_end(t, saved, "the downloaded page")
    plays_to_the_end(t, html, "torpak-make --html's page")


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
            test_webp(page, work)
            test_memory(page, big)
            test_pages(page, args, work)
        finally:
            driver.quit()
        test_quiet_end(t, index)

    return e2e.main("web_make_e2e", body, tools=("chromium", "chromedriver", "convert"))


if __name__ == "__main__":
    sys.exit(main())
