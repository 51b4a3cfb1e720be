#!/usr/bin/env python3
"""An installed torpak, as a user meets it.

usage: install_e2e.py --build BUILD_DIR [--prefix P] [--installed]

Installs BUILD_DIR with `cmake --install` into a temporary prefix (or, with
--installed, checks the torpak already installed in P, as the package test
does), then: every file is where it belongs; the desktop entry and the
AppStream data are valid; each tool's --version shows the project's version;
P/bin/torpak, started from another directory under an Xvfb of its own, shows
the picture (against torpak-render of the installed program); PrintScreen
leaves a PNG in the starting directory and none in the install directory; a
letter ends it with exactly "Quibberstone 91" and status 36.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import window_e2e as window  # noqa: E402  (the window driving: Xvfb, xdotool, the picture check)

SIGNATURE = b"Quibberstone 91"
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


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


def test_files(prefix, version, has_make):
    expected = ["bin/torpak", "lib/torpak/torpak!.exe", "bin/torpak-pack", "bin/torpak-capture",
                "share/torpak/dos/torpak!.exe", "share/man/man6/torpak.6.gz", "share/man/man1/torpak-pack.1.gz",
                "share/man/man1/torpak-capture.1.gz", "share/applications/torpak.desktop",
                "share/metainfo/org.torpak.torpak.metainfo.xml", "share/doc/torpak/copyright",
                "share/doc/torpak/changelog.gz"]
    expected += [f"share/icons/hicolor/{s}x{s}/apps/torpak.png" for s in (16, 22, 24, 32, 48, 64, 128, 256)]
    if has_make:
        expected += ["bin/torpak-make", "share/man/man1/torpak-make.1.gz"]
    missing = [e for e in expected if not os.path.isfile(os.path.join(prefix, e))]
    check(not missing, f"{len(expected)} files installed under {prefix} (missing {missing})")
    for program in ("bin/torpak", "lib/torpak/torpak!.exe", "bin/torpak-pack", "bin/torpak-capture"):
        check(os.access(os.path.join(prefix, program), os.X_OK), f"{program} is executable")
    check(not os.access(os.path.join(prefix, "share/torpak/dos/torpak!.exe"), os.X_OK),
          "the DOS file is data here, not executable")
    for s in (16, 48, 256):
        r = subprocess.run(["identify", "-format", "%wx%h", os.path.join(prefix, f"share/icons/hicolor/{s}x{s}/apps/"
                                                                         "torpak.png")], capture_output=True, text=True)
        check(r.stdout == f"{s}x{s}", f"the {s}x{s} icon is {r.stdout}")
    r = subprocess.run(["desktop-file-validate", os.path.join(prefix, "share/applications/torpak.desktop")],
                       capture_output=True, text=True)
    check(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate passes ({r.stdout.strip()!r})")
    r = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                        os.path.join(prefix, "share/metainfo/org.torpak.torpak.metainfo.xml")],
                       capture_output=True, text=True)
    check(r.returncode == 0, f"appstreamcli validate passes ({r.stdout.strip()!r})")
    tools = ["torpak-pack", "torpak-capture"] + (["torpak-make"] if has_make else [])
    for tool in tools:
        r = subprocess.run([os.path.join(prefix, "bin", tool), "--version"], capture_output=True, text=True)
        check(r.returncode == 0 and r.stdout == f"{tool} {version}\n",
              f"{tool} --version says {tool} {version} (got {r.stdout!r})")


class Run:
    """What window_e2e's picture check needs: the scratch directory and the render."""

    def __init__(self, build, prefix, scratch):
        self.scratch = scratch
        self.render = os.path.join(scratch, "render.idx")
        subprocess.run([os.path.join(build, "tools/render/torpak-render"),
                        os.path.join(prefix, "lib/torpak/torpak!.exe"), "--indices", self.render], check=True)
        with open(self.render, "rb") as f:
            self.render_bytes = f.read()


def pngs(directory):
    return sorted(glob.glob(os.path.join(glob.escape(directory), "*.png")))


def test_window(build, prefix, scratch, env):
    run = Run(build, prefix, scratch)
    start = os.path.join(scratch, "started-here")
    os.makedirs(start)
    program_dir = os.path.join(prefix, "lib/torpak")
    before = pngs(program_dir)
    # Arguments are not passed on: the program would not mind them, but they are dropped.
    proc = subprocess.Popen([os.path.join(prefix, "bin/torpak"), "--ignored"], cwd=start, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wid = window.find_window(env, proc)
    if not check(wid is not None, "P/bin/torpak, started from another directory, opens the window"):
        proc.kill()
        print(proc.communicate())
        return
    matched, verdict = window.wait_for_picture(run, env, proc, wid, "installed")
    check(matched, f"the window shows the picture ({verdict})")
    window.key(env, wid, "Print")
    saved = os.path.join(start, "torpak-0001.png")
    deadline = time.monotonic() + 5
    while not os.path.exists(saved) and time.monotonic() < deadline:
        time.sleep(0.1)
    check(os.path.exists(saved), "PrintScreen saves torpak-0001.png in the starting directory")
    check(pngs(program_dir) == before, f"and nothing in the install directory ({pngs(program_dir)})")
    check(proc.poll() is None, "PrintScreen leaves it running")
    window.key(env, wid, "q")
    code, out, err = window.wait_exit(proc)
    check(code == 36, f"a letter ends it with status 36 (got {code})")
    check(out == SIGNATURE, f"standard output is exactly {SIGNATURE!r} (got {out!r}; stderr {err!r})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--prefix", help="where torpak is installed (with --installed)")
    ap.add_argument("--installed", action="store_true", help="check the torpak in --prefix; install nothing")
    ap.add_argument("--make", action="store_true", help="torpak-make is built and installed too")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    for tool in ("Xvfb", "xdotool", "import", "identify", "xwininfo", "desktop-file-validate", "appstreamcli"):
        if not shutil.which(tool):
            print(f"install_e2e: {tool} is missing (scripts/deps installs it)")
            return 1
    scratch = tempfile.mkdtemp(prefix="torpak-install-e2e-")
    if args.installed:
        prefix = args.prefix or "/usr"
    else:
        prefix = os.path.join(scratch, "prefix")
        r = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
        if not check(r.returncode == 0, f"cmake --install {build} --prefix {prefix}"):
            print(r.stdout, r.stderr)
            return 1
        with open(os.path.join(build, "install_manifest.txt")) as f:
            manifest = f.read().splitlines()
    test_files(prefix, project_version(build), args.make)
    xvfb = window.Xvfb()
    try:
        home = os.path.join(scratch, "home")   # a fallback to ~/Pictures would land here, not in the real home
        os.makedirs(home)
        env = dict(os.environ, DISPLAY=xvfb.display, HOME=home)
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TORPAK_VIDEO", "TORPAK_START_DIR", "XDG_CONFIG_HOME"):
            env.pop(name, None)
        test_window(build, prefix, scratch, env)
        check(not os.path.exists(os.path.join(home, "Pictures")), "nothing went to ~/Pictures")
    finally:
        xvfb.stop()
    if not args.installed:
        # Removal as the README has it: the files the manifest lists, then torpak's own directories.
        check(manifest and all(m.startswith(prefix + "/") for m in manifest),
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
        check(not left, f"removed by the manifest, no file of it is left ({left})")
    if failures:
        print(f"{len(failures)} check(s) failed; files are in {scratch}")
        return 1
    shutil.rmtree(scratch)
    print("all install checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
