#!/usr/bin/env python3
"""The Debian package, built, checked, installed, used and removed.

usage: package_test.py BUILD_DIR

Needs root and apt (scripts/test runs it only there). Builds the .deb with
CPack in BUILD_DIR; lintian reports no error on it; `apt-get install ./FILE`
installs it; the installed torpak passes install_e2e.py --installed (the
window, PrintScreen, the signature and status 36, no path of the build tree
in what it installed; where the build made the web page, that the package
holds it and its player, that its desktop entry's "Make your own…" opens the
page, and that torpak-make --html from the PATH writes a page that plays to
36; where it made the Windows program, that the package holds it and the
file for Windows and DOS, and that torpak-make --windows packs them), `torpak-pack --help` works and `man -w torpak-pack` finds the page; `apt-get purge` removes it
and none of its files is left. A torpak package installed before is left
alone: the test then does nothing and says so. Whatever happens, the package
it installed is removed again.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

checks = harness.Checks()
check = checks.check
failures = checks.failures


def run(*cmd, **kw):
    return subprocess.run(list(cmd), capture_output=True, text=True, **kw)


def installed():
    r = run("dpkg-query", "-W", "-f", "${Status}", "torpak")
    return r.returncode == 0 and "installed" in r.stdout.split()


def main():
    parser = argparse.ArgumentParser(description="Builds, installs, uses and removes the Debian package.")
    parser.add_argument("build_dir", help="the release build")
    build = os.path.abspath(parser.parse_args().build_dir)
    if os.geteuid() != 0 or not shutil.which("apt-get"):
        print("package_test: needs root and apt-get; not run")
        return 0
    if installed():
        print("package_test: a torpak package is installed already; left alone, not run")
        return 0
    for old in glob.glob(os.path.join(build, "torpak_*.deb")):
        os.remove(old)
    r = run("cpack", "-G", "DEB", cwd=build)
    debs = glob.glob(os.path.join(build, "torpak_*.deb"))
    if not check(r.returncode == 0 and len(debs) == 1, f"cpack -G DEB makes one package ({debs})"):
        print(r.stdout, r.stderr)
        return 1
    deb = debs[0]
    print(f"package {os.path.basename(deb)}: {os.path.getsize(deb)} bytes")
    r = run("lintian", "--tag-display-limit", "0", "-I", deb)
    print(r.stdout, end="")
    errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
    check(r.returncode == 0 and not errors, f"lintian reports no error ({len(errors)})")

    r = run("apt-get", "-o", "DPkg::Lock::Timeout=300", "install", "-y", "--no-install-recommends", deb,
            env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    if not check(r.returncode == 0 and installed(), "apt-get install ./" + os.path.basename(deb)):
        print(r.stdout, r.stderr)
        return 1
    own = []
    try:
        files = [f for f in run("dpkg-query", "-L", "torpak").stdout.splitlines() if f.startswith("/")]
        own = [f for f in files if os.path.isfile(f)]
        check(len(own) >= 20, f"the package holds {len(own)} files")
        web = os.path.isfile(os.path.join(build, "web", "site", "index.html"))
        if web:
            pages = ["/usr/share/torpak/web/index.html", "/usr/share/torpak/web/torpak-player.html"]
            check(all(p in own for p in pages), f"the package holds the web page and its player ({pages})")
        else:
            print(f"note  {build} made no web page (no emscripten): its checks are not run")
        windows = os.path.isfile(os.path.join(build, "windows", "torpak-windows.exe"))
        if windows:
            programs = ["/usr/lib/torpak/torpak-windows.exe", "/usr/share/torpak/windows/torpak!.exe"]
            check(all(p in own for p in programs), f"the package holds the Windows programs ({programs})")
        else:
            print(f"note  {build} made no Windows program (no mingw-w64): its checks are not run")
        # Debian's Python, whose python3-selenium drives Chromium for the web page.
        r = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "install_e2e.py"), "--build", build, "--installed",
                            "--prefix", "/usr", "--stripped"] + (["--web"] if web else [])
                           + (["--windows"] if windows else []))
        check(r.returncode == 0, "the installed torpak passes install_e2e.py (window, PrintScreen, 36"
                                 + (", the web page, its desktop action, torpak-make --html" if web else "")
                                 + (", torpak-make --windows" if windows else "") + ")")
        r = run("torpak-pack", "--help")
        check(r.returncode == 0 and "usage" in r.stdout.lower(), "torpak-pack --help from the PATH")
        r = run("man", "-w", "torpak-pack")
        check(r.stdout.strip() == "/usr/share/man/man1/torpak-pack.1.gz", f"man -w torpak-pack: {r.stdout.strip()}")
    finally:
        r = run("apt-get", "-o", "DPkg::Lock::Timeout=300", "purge", "-y", "torpak", env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    check(r.returncode == 0 and not installed(), "apt-get purge torpak")
    left = [f for f in own if os.path.lexists(f)]
    left += [d for d in ("/usr/lib/torpak", "/usr/share/torpak", "/usr/share/doc/torpak") if os.path.lexists(d)]
    check(not left, f"none of its files is left ({left})")
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all package checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
