#!/usr/bin/env python3
"""An installed torpak, as a user meets it.

usage: install_e2e.py --build BUILD_DIR [--installed [--prefix P]] [--readme README.md] [--web]

Installs BUILD_DIR with `cmake --install` into a temporary prefix (or, with
--installed, checks the torpak already installed in P, as the package test
does), then: every file is where it belongs, each tool of the build's
generated/installed-tools.txt with its manual page; with --readme, the
README's install table names every file installed and each of its rows
something installed; the desktop entry and the AppStream data are valid; every
tool's --version shows the project's version;
P/bin/torpak, started from another directory under an Xvfb of its own, shows
the picture (against torpak-render of the installed program); PrintScreen
leaves a PNG in the starting directory and none in the install directory; a
letter ends it with exactly "Quibberstone 91", and after the text screen the
next key closes it with status 36. Started from a
directory that has gone, PrintScreen saves in ~/Pictures (HOME is the
test's own). Last, the
files install_manifest.txt lists are removed, as the README says, and nothing
of it is left in the prefix.
"""
import argparse
import fnmatch
import glob
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness as e2e  # noqa: E402
import screen_compare  # noqa: E402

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


def test_readme_table(t, prefix, readme, web):
    """Every file installed is named by a row of the table (a path, a pattern, or a directory
    ending in /), and every path a row names is installed (the web page's directory only with
    --web); a row of manual pages says `man NAME` for each of its pages."""
    rows = install_table(readme)
    if not t.check(rows, f"{readme} has an install table (| Installed as | ... |)"):
        return
    files = sorted(os.path.relpath(os.path.join(d, f), prefix) for d, _, fs in os.walk(prefix) for f in fs)

    def matches(path, pattern):
        return path.startswith(pattern) if pattern.endswith("/") else fnmatch.fnmatchcase(path, pattern)

    patterns = [p for paths, _ in rows for p in paths]
    unnamed = [f for f in files if not any(matches(f, p) for p in patterns)]
    t.check(not unnamed, f"the README's install table names every installed file (not named: {unnamed})")
    optional = [] if web else ["share/torpak/web/"]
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


def remove_by_manifest(t, prefix, manifest):
    """Removal as the README has it: the files the manifest lists, then torpak's own directories."""
    t.check(manifest and all(m.startswith(prefix + "/") for m in manifest),
            f"install_manifest.txt lists {len(manifest)} files, all under the prefix")
    for m in manifest:
        if os.path.lexists(m):
            os.remove(m)
    for d in ("lib/torpak", "share/torpak/dos", "share/torpak"):
        try:
            os.rmdir(os.path.join(prefix, d))
        except OSError:
            pass   # what is left in it shows below
    left = [os.path.join(d, f) for d, _, fs in os.walk(prefix) for f in fs]
    t.check(not left, f"removed by the manifest, no file of it is left ({left})")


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
        test_readme_table(t, prefix, args.readme, args.web)
    if args.web:
        web = os.path.join(prefix, "share/torpak/web")
        t.check(os.path.isdir(web) and os.listdir(web), f"the web page is installed in {web}")
    display = t.display("1280x1024x24")
    home = os.path.join(t.scratch, "home")   # a fallback to ~/Pictures would land here, not in the real home
    os.makedirs(home)
    env = display.env(HOME=home)
    for name in ("TORPAK_START_DIR", "XDG_CONFIG_HOME"):
        env.pop(name, None)
    installed = Installed(t, build, prefix, display, env)
    for test in (test_started_elsewhere, test_start_directory_gone):
        try:
            test(t, installed, home)
        except e2e.Failure as failure:   # this case cannot go on; the next one still runs
            t.check(False, f"{test.__name__}: {failure}")
        e2e.stop_all_but(display.server)
    if manifest is not None:
        remove_by_manifest(t, prefix, manifest)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--prefix", help="where torpak is installed (with --installed)")
    ap.add_argument("--installed", action="store_true", help="check the torpak in --prefix; install nothing")
    ap.add_argument("--readme", help="the README whose install table is checked against what is installed")
    ap.add_argument("--web", action="store_true", help="the web page is installed too (TORPAK_WEB_DIR)")
    args = ap.parse_args()
    return e2e.main("install_e2e", lambda t: body(t, args),
                    tools=("Xvfb", "xdotool", "xwd", "identify", "desktop-file-validate", "appstreamcli"))


if __name__ == "__main__":
    sys.exit(main())
