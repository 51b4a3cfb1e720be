#!/usr/bin/env python3
"""An installed torpak, as a user meets it.

usage: install_e2e.py --build BUILD_DIR [--installed [--prefix P]] [--readme README.md] [--web]
                      [--windows] [--stripped]

Installs BUILD_DIR with `cmake --install` into a temporary prefix (or, with
--installed, checks the torpak already installed in P, as the package test
does), then: every file is where it belongs, each tool of the build's
generated/installed-tools.txt with its manual page; with --readme, the
README's install table names every file installed and each of its rows
something installed; the desktop entry and the AppStream data are valid; every
tool's --version shows the project's version; no program or page installed
holds the path of the source or build tree (not checked where the programs
keep debugging data: a build type other than Release or MinSizeRel, unless
--stripped says they were stripped, as the package's are);
with --web, the web page and the player are in share/torpak/web, the desktop
entry's action "Make your own…" opens that page with xdg-open, and the page
plays the installed program's picture in headless Chromium; the installed
torpak-make --html writes a page of a picture that plays there to return
code 36 (the browser driven as tests/web drives it);
with --windows, the bare Windows program is in lib/torpak and the file for
Windows and DOS in share/torpak/windows, which is what the installed
torpak-pack --windows makes of the installed DOS link, Windows program and
picture, byte for byte; the installed torpak-make --windows makes of a
phone-sized photograph what torpak-pack --windows makes of the same files and
the picture torpak-make makes for Linux, and it renders as the Linux one;
P/bin/torpak, started from another directory under an Xvfb of its own, shows
the picture (against torpak-render of the installed program); PrintScreen
leaves a PNG in the starting directory and none in the install directory; a
letter ends it with exactly "Quibberstone 91", and after the text screen the
next key closes it with status 36. Started from a
directory that has gone, PrintScreen saves in ~/Pictures (HOME is the
test's own). Last, it is removed by the README's own commands (with --readme),
and no file of it nor folder of torpak's own is left in the prefix.
"""
import argparse
import configparser
import fnmatch
import glob
import os
import re
import shlex
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
import harness as e2e  # noqa: E402
import screen_compare  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNATURE = b"Quibberstone 91"
TITLE = r"^torpak!\.exe$"
PICTURE_TIMEOUT = 60.0   # seconds for the window and the decoded picture to appear
KEY_TIMEOUT = 20.0
EXIT_TIMEOUT = 20.0


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"install_e2e: {name} not in {build}/CMakeCache.txt")


def project_version(build):
    with open(os.path.join(build, "generated", "torpak", "version.h")) as f:
        for line in f:
            if line.startswith("#define TORPAK_VERSION"):
                return line.split('"')[1]
    raise SystemExit("install_e2e: no TORPAK_VERSION in the generated header")


def installed_tools(build):
    """The tools the build installs, as the top-level CMakeLists.txt lists them."""
    with open(os.path.join(build, "generated", "installed-tools.txt")) as f:
        return f.read().split()


def test_files(t, prefix, version, tools):
    expected = ["bin/torpak", "lib/torpak/torpak!.exe", "lib/torpak/torpak-bin", "lib/torpak/torpak-dos.elf",
                "share/torpak/dos/torpak!.exe", "share/man/man6/torpak.6.gz", "share/applications/torpak.desktop",
                "share/metainfo/org.torpak.torpak.metainfo.xml", "share/doc/torpak/copyright",
                "share/doc/torpak/changelog.gz"]
    expected += [f"share/icons/hicolor/{s}x{s}/apps/torpak.png" for s in (16, 22, 24, 32, 48, 64, 128, 256)]
    for tool in tools:
        expected += [f"bin/{tool}", f"share/man/man1/{tool}.1.gz"]
    missing = [e for e in expected if not os.path.isfile(os.path.join(prefix, e))]
    t.check(not missing, f"{len(expected)} files installed under {prefix} (missing {missing})")
    for program in ["bin/torpak", "lib/torpak/torpak!.exe"] + [f"bin/{tool}" for tool in tools]:
        t.check(os.access(os.path.join(prefix, program), os.X_OK), f"{program} is executable")
    t.check(not os.access(os.path.join(prefix, "share/torpak/dos/torpak!.exe"), os.X_OK),
            "the DOS file is data here, not executable")
    for s in (16, 48, 256):
        icon = os.path.join(prefix, f"share/icons/hicolor/{s}x{s}/apps/torpak.png")
        r = e2e.run(["identify", "-format", "%wx%h", icon])
        t.check(r.stdout == f"{s}x{s}", f"the {s}x{s} icon is {r.stdout}")
    r = e2e.run(["desktop-file-validate", os.path.join(prefix, "share/applications/torpak.desktop")])
    t.check(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate passes ({r.stdout.strip()!r})")
    r = e2e.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                 os.path.join(prefix, "share/metainfo/org.torpak.torpak.metainfo.xml")])
    t.check(r.returncode == 0, f"appstreamcli validate passes ({r.stdout.strip()!r})")
    for tool in tools:
        r = e2e.run([os.path.join(prefix, "bin", tool), "--version"])
        t.check(r.returncode == 0 and r.stdout == f"{tool} {version}\n",
                f"{tool} --version says {tool} {version} (got {r.stdout!r})")


def test_no_build_paths(t, prefix, build, stripped):
    """No installed program or page names the tree it was built from: the tools find their files
    relative to themselves."""
    build_type = cache_value(build, "CMAKE_BUILD_TYPE") or "Release"   # the top-level CMakeLists.txt's default
    if not stripped and build_type not in ("Release", "MinSizeRel"):
        print(f"note  the {build_type} build's programs keep debugging data, which names its tree: not checked")
        return
    trees = {cache_value(build, "CMAKE_HOME_DIRECTORY"), cache_value(build, "CMAKE_CACHEFILE_DIR")}
    named = []
    for top in ("bin", "lib/torpak", "share/torpak"):
        for d, _, fs in os.walk(os.path.join(prefix, top)):
            for f in fs:
                with open(os.path.join(d, f), "rb") as data:
                    held = data.read()
                named += [f"{os.path.relpath(os.path.join(d, f), prefix)} ({tree})"
                          for tree in trees if tree.encode() in held]
    t.check(not named, f"no installed program or page holds the path of {sorted(trees)} ({named})")


def exec_argv(value):
    """A desktop entry's Exec value as its arguments: the value's escapes (\\s, \\\\, ...),
    then words split at spaces, a word in double quotes taking \\", \\`, \\$ and \\\\."""
    text = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m[1], m[1]), value)
    words, word, quoted, i, any_word = [], "", False, 0, False
    while i < len(text):
        c = text[i]
        if quoted and c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
            word, i = word + text[i + 1], i + 2
            continue
        if c == '"':
            quoted, any_word = not quoted, True
        elif c == " " and not quoted:
            if word or any_word:
                words.append(word)
            word, any_word = "", False
        else:
            word += c
        i += 1
    if word or any_word:
        words.append(word)
    return [w.replace("%%", "%") for w in words]


def desktop_action(t, prefix):
    """The desktop entry's action "Make your own…": the page it opens, or None."""
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(os.path.join(prefix, "share/applications/torpak.desktop"), encoding="utf-8")
    actions = entry.get("Desktop Entry", "Actions", fallback="").split(";")
    group = "Desktop Action make-your-own"
    if not t.check("make-your-own" in actions and entry.has_section(group),
                   f"the desktop entry has the action make-your-own (Actions={actions})"):
        return None
    t.check(entry.get(group, "Name") == "Make your own…", f"its name is Make your own… ({entry.get(group, 'Name')!r})")
    argv = exec_argv(entry.get(group, "Exec"))
    page = os.path.join(prefix, "share/torpak/web/index.html")
    t.check(argv == ["xdg-open", page], f"it opens {page} with xdg-open ({argv})")
    return argv[-1] if argv else None


def test_web(t, prefix, render):
    """The page and the player installed; the desktop action's page plays the picture; the installed
    torpak-make --html writes a page that plays to the end."""
    import web_e2e as web   # noqa: E402  (selenium, only for --web)
    import web_make_e2e   # noqa: E402
    web_dir = os.path.join(prefix, "share/torpak/web")
    for name in ("index.html", "torpak-player.html"):
        path = os.path.join(web_dir, name)
        t.check(os.path.isfile(path) and os.path.getsize(path) > 0, f"{path} is installed")
    page = desktop_action(t, prefix)
    if page and os.path.isfile(page):
        driver = web.browser()
        try:
            shown = web.Page(t, driver, render)
            driver.get("file://" + page)
            shown.wait_for_picture("the page Make your own… opens")
            shown.press("q")
            end = shown.ended("the page's end after a letter")
            t.check(end["stdout"] == SIGNATURE.decode() and "return code 36" in end["status"],
                    f"the page ends with 36: {end['status']!r}, {end['stdout']!r}")
        finally:
            driver.quit()
    picture = os.path.join(t.scratch, "mine.jpg")
    web_make_e2e.photo(picture, "640x480")
    html = os.path.join(t.scratch, "mine.html")
    r = e2e.run([os.path.join(prefix, "bin/torpak-make"), picture, "--html", html], cwd=t.scratch, timeout=120)
    if t.check(r.returncode == 0 and os.path.isfile(html),
               f"the installed torpak-make --html writes a page ({r.stdout.strip()!r} {r.stderr.strip()!r})"):
        web_make_e2e.plays_to_the_end(t, html, "the installed torpak-make --html's page", picture)


def picture_of(t, prefix, linux_program):
    """The PCX picture behind a Linux program packed from the installed bare program."""
    with open(os.path.join(prefix, "lib/torpak/torpak-bin"), "rb") as f:
        bare = len(f.read())
    with open(linux_program, "rb") as f:
        packed = f.read()
    picture = os.path.join(t.scratch, os.path.basename(os.path.dirname(linux_program)) + ".pcx")
    with open(picture, "wb") as f:
        f.write(packed[bare:])
    return picture


def packed_for_windows(t, prefix, picture, name):
    """What the installed torpak-pack --windows makes of the installed DOS link and Windows program
    with PICTURE behind them."""
    out = os.path.join(t.scratch, name)
    lib = os.path.join(prefix, "lib/torpak")
    r = e2e.run([os.path.join(prefix, "bin/torpak-pack"), "--quiet", "--windows", os.path.join(lib, "torpak-dos.elf"),
                 os.path.join(lib, "torpak-windows.exe"), picture, out], timeout=120)
    t.check(r.returncode == 0, f"torpak-pack --windows packs {os.path.basename(picture)} ({r.stderr.strip()!r})")
    with open(out, "rb") as f:
        return f.read()


def test_windows(t, prefix, render_tool):
    """The Windows files installed, consistent with each other, and torpak-make --windows from the
    install packing the installed DOS link and Windows program."""
    bare, both = (os.path.join(prefix, p) for p in ("lib/torpak/torpak-windows.exe", "share/torpak/windows/torpak!.exe"))
    for path in (bare, both):
        if not t.check(os.path.isfile(path), f"{path} is installed"):
            return
        with open(path, "rb") as f:
            head = f.read(2)
        t.check(head == b"MZ" and not os.access(path, os.X_OK), f"{path} is an MZ file, installed as data")
    delivered = picture_of(t, prefix, os.path.join(prefix, "lib/torpak/torpak!.exe"))
    with open(both, "rb") as f:
        t.check(f.read() == packed_for_windows(t, prefix, delivered, "delivered-windows.exe"),
                "share/torpak/windows/torpak!.exe is the installed DOS link and Windows program with the picture")

    photo = os.path.join(t.scratch, "phone.jpg")   # a phone camera's size, in smooth fields and grain
    e2e.run(["convert", "-size", "4032x3024", "plasma:orange-teal", "-attenuate", "0.4", "+noise", "Gaussian",
             "-quality", "90", photo], check=True, timeout=120)
    made = {}
    for kind, extra in (("linux", []), ("windows", ["--windows"])):
        os.makedirs(os.path.join(t.scratch, kind))
        made[kind] = os.path.join(t.scratch, kind, "torpak!.exe")
        r = e2e.run([os.path.join(prefix, "bin/torpak-make"), photo, "-o", made[kind], *extra], cwd=t.scratch,
                    timeout=120)
        t.check(r.returncode == 0 and os.path.isfile(made[kind]),
                f"the installed torpak-make makes the {kind.title()} program of the photograph ({r.stderr.strip()!r})")
    if not all(os.path.isfile(m) for m in made.values()):
        return
    with open(made["windows"], "rb") as f:
        t.check(f.read() == packed_for_windows(t, prefix, picture_of(t, prefix, made["linux"]), "photo-windows.exe"),
                "torpak-make --windows packs the installed DOS link and Windows program with its picture")
    renders = []
    for kind in ("linux", "windows"):
        idx = os.path.join(t.scratch, kind + ".idx")
        e2e.run([render_tool, made[kind], "--indices", idx], timeout=120, check=True)
        with open(idx, "rb") as f:
            renders.append(f.read())
    t.check(renders[0] == renders[1], "and it renders as the Linux program of the same photograph")


def install_table(readme):
    """The first column of the README's install table, row by row: the paths each row names."""
    rows = []
    with open(readme) as f:
        lines = f.read().splitlines()
    start = next((i for i, line in enumerate(lines) if re.match(r"^\|\s*Installed as\s*\|", line)), None)
    if start is None:
        return rows
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        first, rest = line.split("|")[1], "|".join(line.split("|")[2:])
        rows.append((re.findall(r"`([^`]+)`", first), rest))
    return rows


def test_readme_table(t, prefix, readme, web, windows):
    """Every file installed is named by a row of the table (a path, a pattern, or a directory
    ending in /), and every path a row names is installed (the web page's directory only with
    --web, the Windows files only with --windows); a row of manual pages says `man NAME` for each of its pages."""
    rows = install_table(readme)
    if not t.check(rows, f"{readme} has an install table (| Installed as | ... |)"):
        return
    files = sorted(os.path.relpath(os.path.join(d, f), prefix) for d, _, fs in os.walk(prefix) for f in fs)

    def matches(path, pattern):
        return path.startswith(pattern) if pattern.endswith("/") else fnmatch.fnmatchcase(path, pattern)

    patterns = [p for paths, _ in rows for p in paths]
    unnamed = [f for f in files if not any(matches(f, p) for p in patterns)]
    t.check(not unnamed, f"the README's install table names every installed file (not named: {unnamed})")
    optional = ([] if web else ["share/torpak/web/"]) + \
        ([] if windows else ["lib/torpak/torpak-windows.exe", "share/torpak/windows/torpak!.exe"])
    absent = [p for p in patterns if p not in optional and not any(matches(f, p) for f in files)]
    t.check(not absent, f"every path in the README's install table is installed (not installed: {absent})")
    for paths, text in rows:
        for page in (p for p in paths if p.startswith("share/man/")):
            name = os.path.basename(page).split(".")[0]
            t.check(f"`man {name}`" in text, f"the README's install table says `man {name}` for {page}")


def pngs(directory):
    return sorted(glob.glob(os.path.join(glob.escape(directory), "*.png")))


class Installed:
    """The installed program, its render to compare the window with, and the display."""

    def __init__(self, t, build, prefix, display, env):
        self.t, self.prefix, self.display, self.env = t, prefix, display, env
        self.program_dir = os.path.join(prefix, "lib/torpak")
        render = os.path.join(t.scratch, "render.idx")
        e2e.run([os.path.join(build, "tools/render/torpak-render"), os.path.join(self.program_dir, "torpak!.exe"),
                 "--indices", render], timeout=120, check=True)
        with open(render, "rb") as f:
            self.render_bytes = f.read()

    def start(self, argv, cwd):
        """Starts it; returns (child, window) once the window shows the picture."""
        child = self.t.start(argv, cwd=cwd, env=self.env, name="torpak")
        wid = self.display.find_window(child, name=TITLE, timeout=PICTURE_TIMEOUT)
        last = {"verdict": "no screenshot"}

        def shows():
            if not child.running:
                raise e2e.Failure(f"torpak ended (status {child.returncode}) before showing the picture")
            try:
                shot = self.display.screenshot(wid, os.path.join(self.t.scratch, "window.ppm"))
            except e2e.Failure as f:   # being mapped
                last["verdict"] = str(f)
                return False
            matched, last["verdict"] = screen_compare.compare(shot, self.render_bytes)
            return matched

        e2e.wait_until(shows, PICTURE_TIMEOUT, "the picture in the window", lambda: last["verdict"], interval=0.2)
        print(f"ok    the window shows the picture ({last['verdict']})")
        return child, wid

    def print_screen_and_quit(self, child, wid, saved, where):
        """PrintScreen saves `saved` and nothing in the install directory; a letter ends it."""
        before = pngs(self.program_dir)
        self.display.key(wid, "Print")
        e2e.wait_until(lambda: os.path.exists(saved), KEY_TIMEOUT, f"{saved} to be saved")
        print(f"ok    PrintScreen saves {os.path.basename(saved)} {where}")
        self.t.check(pngs(self.program_dir) == before, f"and nothing in the install directory "
                     f"({pngs(self.program_dir)})")
        self.t.check(child.running, "PrintScreen leaves it running")
        self.display.key(wid, "q")
        # The window then shows the text screen, mostly black, until the next key.
        child.read_output(SIGNATURE, EXIT_TIMEOUT)

        def text_screen():
            try:
                _, _, rgb = self.display.screenshot(wid)
            except e2e.Failure:
                return False
            return rgb.count(0) > len(rgb) * 0.95

        e2e.wait_until(text_screen, KEY_TIMEOUT, "the text screen in the window")
        self.display.key(wid, "Return")
        code, out, err = child.finish(EXIT_TIMEOUT)
        self.t.check(code == 36, f"a letter ends it, the next key closes it, with status 36 (got {code})")
        self.t.check(out == SIGNATURE, f"standard output is exactly {SIGNATURE!r} (got {out!r}; stderr {err!r})")


def test_started_elsewhere(t, installed, home):
    start = os.path.join(t.scratch, "started-here")
    os.makedirs(start)
    # An argument is not passed on (the program takes none); it starts all the same.
    child, wid = installed.start([os.path.join(installed.prefix, "bin/torpak"), "--ignored"], start)
    installed.print_screen_and_quit(child, wid, os.path.join(start, "torpak-0001.png"), "in the starting directory")
    t.check(not os.path.exists(os.path.join(home, "Pictures")), "nothing went to ~/Pictures")


def test_start_directory_gone(t, installed, home):
    # Started from a directory removed under it: nowhere to save but the pictures directory.
    gone = os.path.join(t.scratch, "gone")
    os.makedirs(gone)
    child, wid = installed.start(["sh", "-c", 'cd "$1" && rmdir "$1" && exec "$2"', "sh", gone,
                                  os.path.join(installed.prefix, "bin/torpak")], t.scratch)
    installed.print_screen_and_quit(child, wid, os.path.join(home, "Pictures", "torpak-0001.png"),
                                    "in ~/Pictures, made for it, when the starting directory is gone")


def removal_commands(readme):
    """The README's commands that remove an installed torpak: the sh block after "To remove it"."""
    with open(readme) as f:
        text = f.read()
    at = text.find("To remove it")
    block = re.search(r"```sh\n(.*?)```", text[at:], re.S) if at >= 0 else None
    return block.group(1).splitlines() if block else []


def remove_as_the_readme_says(t, build, prefix, manifest, readme):
    """Removal as the README has it, its commands run with this build and prefix: no file of it
    is left, and no folder of torpak's own (one with torpak in its name, or under one)."""
    t.check(manifest and all(m.startswith(prefix + "/") for m in manifest),
            f"install_manifest.txt lists {len(manifest)} files, all under the prefix")
    commands = removal_commands(readme)
    if not t.check(commands and "install_manifest.txt" in "".join(commands),
                   f"{readme} says how to remove it, by install_manifest.txt ({commands})"):
        return
    for line in commands:
        words = [prefix + w[len("~/.local"):] if w.startswith("~/.local") else
                 build + w[len("build"):] if w == "build" or w.startswith("build/") else w
                 for w in shlex.split(line)]
        # The pipeline and redirection of the README's line, with its words put back in place.
        script = " ".join(shlex.quote(w) if w not in ("|", "<") else w for w in words)
        r = e2e.run(["sh", "-c", script], timeout=120)
        t.check(r.returncode == 0, f"`{line}` succeeds ({r.stderr.strip()!r})")
    left = [os.path.join(d, f) for d, _, fs in os.walk(prefix) for f in fs]
    t.check(not left, f"removed as the README says, no file of it is left ({left})")
    own = [os.path.relpath(d, prefix) for d, _, _ in os.walk(prefix) if "torpak" in os.path.relpath(d, prefix)]
    t.check(not own, f"and no folder of torpak's own ({own})")


def body(t, args):
    build = os.path.abspath(args.build)
    manifest = None
    if args.installed:
        prefix = args.prefix or "/usr"
    else:
        prefix = os.path.join(t.scratch, "prefix")
        e2e.run(["cmake", "--install", build, "--prefix", prefix], timeout=120, check=True)
        print(f"ok    cmake --install {build} --prefix {prefix}")
        with open(os.path.join(build, "install_manifest.txt")) as f:
            manifest = f.read().splitlines()
    test_files(t, prefix, project_version(build), installed_tools(build))
    if args.readme and not args.installed:
        test_readme_table(t, prefix, args.readme, args.web, args.windows)
    if args.windows:
        test_windows(t, prefix, os.path.join(build, "tools/render/torpak-render"))
    test_no_build_paths(t, prefix, build, args.stripped)
    display = t.display("1280x1024x24")
    home = os.path.join(t.scratch, "home")   # a fallback to ~/Pictures would land here, not in the real home
    os.makedirs(home)
    env = display.env(HOME=home)
    for name in ("TORPAK_START_DIR", "XDG_CONFIG_HOME"):
        env.pop(name, None)
    installed = Installed(t, build, prefix, display, env)
    if args.web:
        try:
            test_web(t, prefix, installed.render_bytes)
        except e2e.Failure as failure:
            t.check(False, f"test_web: {failure}")
    for test in (test_started_elsewhere, test_start_directory_gone):
        try:
            test(t, installed, home)
        except e2e.Failure as failure:   # this case cannot go on; the next one still runs
            t.check(False, f"{test.__name__}: {failure}")
        e2e.stop_all_but(display.server)
    if manifest is not None and args.readme:
        remove_as_the_readme_says(t, build, prefix, manifest, args.readme)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--prefix", help="where torpak is installed (with --installed)")
    ap.add_argument("--installed", action="store_true", help="check the torpak in --prefix; install nothing")
    ap.add_argument("--readme", help="the README whose install table is checked against what is installed")
    ap.add_argument("--web", action="store_true", help="the web page is installed too (the build made it in web/)")
    ap.add_argument("--windows", action="store_true", help="the Windows files are installed too (mingw-w64 built them)")
    ap.add_argument("--stripped", action="store_true", help="the installed programs are stripped (the package's)")
    args = ap.parse_args()
    tools = ("Xvfb", "xdotool", "xwd", "identify", "desktop-file-validate", "appstreamcli")
    if args.windows:
        tools += ("convert",)
    if args.web:
        tools += ("chromium", "chromedriver", "convert")
    return e2e.main("install_e2e", lambda t: body(t, args), tools=tools)


if __name__ == "__main__":
    sys.exit(main())
