#!/usr/bin/env python3
"""Writes the two self-contained pages.

The player (--player-page): the template, without its indentation and
whole-line comments, with the player's scripts (every script minified by
terser) and its WebAssembly (packed: see packed()) put in, the module
before the scripts (emscripten's script has the page unpack and
instantiate it as it runs), and one @PROGRAM@ where the program it plays
goes, in base64. torpak-make --html and the site's "Download page" both put a made
program there, and nothing else: their pages are the same, byte for byte.
The template's markup between <!--site--> and <!--/site--> (what the site
says and offers of the maker) stands in the site's page only, and between
<!--player--> and <!--/player--> in the player's only; the scripts are the
same in both.

The site's page (--page): the player with the DOS torpak!.exe in it (packed
too: the player takes either), the player's text to write pages from, and
the maker: its WebAssembly (packed) just after the program, where gzip
takes the page's base64 in one run, and at the end its worker's script (both run only when a picture is
dropped) and the script that drives them. The player's text is kept
without the contents of its script elements (the page has them as they
are) and with "</script" written "<\\/script"; the page puts them back. It
stands just after the page's markup, which it repeats, so that gzip over
HTTP sends it as references to that markup.

usage: assemble_page.py --template page.html --strings-js heap_strings.js
                        --player-js player.js --player JS WASM --maker-js maker.js --worker-js make_worker.js
                        --maker WASM --program torpak!.exe --terser TERSER --pigz PIGZ
                        --player-page OUT --page OUT
"""
import argparse
import base64
import os
import re
import subprocess
import sys

SCRIPT = re.compile(r"(<script\b[^>]*>)(.*?)(</script>)", re.S)
PROGRAM = "@PROGRAM@"
# What the template says and offers in the site's page only, and in the player's only.
SITE_ONLY = re.compile(r"<!--site-->(.*?)<!--/site-->", re.S)
PLAYER_ONLY = re.compile(r"<!--player-->(.*?)<!--/player-->", re.S)


def variant(template, site):
    """The template's markup for the site's page (`site`) or for the player's, the other's left out."""
    keep, drop = (SITE_ONLY, PLAYER_ONLY) if site else (PLAYER_ONLY, SITE_ONLY)
    out = keep.sub(lambda m: m.group(1), drop.sub("", template))
    if "<!--site-->" in out or "<!--player-->" in out or "<!--/" in out:
        fail("the template has an unpaired <!--site--> or <!--player-->")
    # The site's page rebuilds the player's from its own scripts: they are the same in both.
    if any("<!--site-->" in m.group(0) or "<!--player-->" in m.group(0) for m in SCRIPT.finditer(template)):
        fail("the template's scripts must be the same for both pages")
    return out


def fail(message):
    sys.exit(f"assemble_page.py: {message}")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


PIGZ = None


def packed(path):
    """The file as the page carries it, in base64: deflated (a zlib stream) by pigz -11, which is
    zopfli, and unpacked by the browser's DecompressionStream('deflate') (player.js's unpack)."""
    result = subprocess.run([PIGZ, "-11", "-z", "-c", path], capture_output=True)
    if result.returncode != 0 or not result.stdout:
        fail(f"{path}: pigz failed: {result.stderr.decode(errors='replace').strip() or result.returncode}")
    return base64.b64encode(result.stdout).decode("ascii")


TERSER = None


def minified(name, code):
    """`code` as terser compresses it and shortens its local names (never the globals scripts share)."""
    result = subprocess.run([TERSER, "--compress", "--mangle"], input=code, capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout.strip():
        fail(f"{name}: terser failed: {result.stderr.strip().splitlines()[-1:] or result.returncode}")
    return result.stdout.strip() + "\n"


def minify_template_scripts(page):
    """The template's own scripts (not the placeholders nor data), minified."""
    def one(match):
        body = match.group(2)
        if "type=" in match.group(1) or not body.strip() or re.fullmatch(r"\s*@[A-Z_]+@\s*", body):
            return match.group(0)
        return match.group(1) + minified("page.html script", body) + match.group(3)
    return SCRIPT.sub(one, page)


def stripped(text):
    """Without indentation and whole-line // comments, which are for the source's readers only."""
    return "\n".join(line.strip() for line in text.splitlines() if not line.strip().startswith("//")) + "\n"


def inline(name, code):
    """Code that can stand in a script element and come back out of it unchanged."""
    for bad in ("</script", "<!--", "<\\/script", "\r", "\0"):
        if bad in code:
            fail(f"{name}: holds {bad!r}, cannot go inline")
    return code


def fill(page, marker, text):
    if page.count(marker) != 1:
        fail(f"the template needs {marker} once")
    return page.replace(marker, text)


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path + ".tmp", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--template", required=True)
    ap.add_argument("--strings-js", required=True)
    ap.add_argument("--player-js", required=True)
    ap.add_argument("--player", nargs=2, required=True, metavar=("JS", "WASM"))
    ap.add_argument("--maker-js", required=True)
    ap.add_argument("--worker-js", required=True)
    ap.add_argument("--maker", required=True, metavar="WASM")
    ap.add_argument("--program", required=True)
    ap.add_argument("--terser", required=True)
    ap.add_argument("--pigz", required=True)
    ap.add_argument("--player-page", required=True)
    ap.add_argument("--page", required=True)
    o = ap.parse_args()
    global TERSER, PIGZ
    TERSER, PIGZ = o.terser, o.pigz

    template = read(o.template)
    strings = read(o.strings_js)
    player_js = minified(o.player_js, strings + read(o.player_js))
    wasm = packed(o.player[1])

    def page_of(markup):
        page = minify_template_scripts(stripped(markup))
        for name in ("@PLAYER_JS@", "@SCRIPT@", "@WASM@"):
            if page.count(name) != 1:
                fail(f"{o.template}: needs {name} once")
        if page.count(PROGRAM) != 1 or re.search(r"@@\d+@@", page):
            fail(f"{o.template}: needs {PROGRAM} once and no @@N@@")
        if not page.index("@WASM@") < page.index("@PLAYER_JS@") < page.index("@SCRIPT@"):
            fail(f"{o.template}: needs the module's element, then @PLAYER_JS@, before @SCRIPT@, which instantiates "
                 "the module as it runs")
        page = fill(page, "@PLAYER_JS@", inline(o.player_js, player_js))
        page = fill(page, "@SCRIPT@", inline(o.player[0], read(o.player[0])))   # minified as a whole already
        page = fill(page, "@WASM@", wasm)
        if page.count(PROGRAM) != 1 or "<\\/script" in page:
            fail(f"the player page needs {PROGRAM} once and no <\\/script")
        return page

    # The player's page says and offers only what it does, playing; the site's also makes.
    player = page_of(variant(template, False))
    write(o.player_page, player)

    # The player's text with its scripts' contents left out, but for the program's place.
    count = [0]

    def leave_out(match):
        index = count[0]
        count[0] += 1
        if match.group(2) == PROGRAM:
            return match.group(0)
        return match.group(1) + f"@@{index}@@" + match.group(3)

    outline = SCRIPT.sub(leave_out, player).replace("</script", "<\\/script")
    worker = inline(o.worker_js, minified(o.worker_js, strings + read(o.worker_js)))
    # The player takes its program packed too.
    program = packed(o.program)
    module = '<script id="maker" type="application/octet-stream">' + packed(o.maker) + "</script>\n"
    maker = ('<script id="maker-worker" type="text/plain">' + worker + "</script>\n"
             "<script>\n" + inline(o.maker_js, minified(o.maker_js, read(o.maker_js))) + "</script>\n")
    page = page_of(variant(template, True)).replace(PROGRAM, program)
    # The maker's module just after the program, with the player's module: gzip takes the base64 best
    # in one run, apart from the text.
    data_end = page.find("\n", page.find("</script>", page.find('<script id="program"')))
    markup_end = page.find("<script>")
    end = page.rfind("</body>")
    if end < 0 or markup_end < 0 or not 0 <= data_end < markup_end:
        fail(f"{o.template}: has no </body>, no script or no program element before its scripts")
    data_end += 1
    outline = '<script id="player-page" type="text/plain">' + outline + "</script>\n"
    write(o.page, page[:data_end] + module + page[data_end:markup_end] + outline + page[markup_end:end] + maker +
          page[end:])


if __name__ == "__main__":
    main()
