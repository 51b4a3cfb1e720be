#!/usr/bin/env python3
"""Writes the self-contained page: the template, without its indentation and
whole-line comments, with emscripten's script and the WebAssembly, gzipped
and in base64, put into it.

usage: assemble_page.py TEMPLATE SCRIPT WASM OUTPUT
"""
import base64
import gzip
import os
import sys


def main():
    template, script, wasm, output = sys.argv[1:5]
    with open(template, encoding="utf-8") as f:
        page = f.read()
    with open(script, encoding="utf-8") as f:
        code = f.read()
    with open(wasm, "rb") as f:
        packed = base64.b64encode(gzip.compress(f.read(), 9, mtime=0)).decode("ascii")
    # The template's indentation and whole-line comments are for its readers only.
    page = "\n".join(line.strip() for line in page.splitlines() if not line.strip().startswith("//")) + "\n"
    for marker in ("@SCRIPT@", "@WASM_GZIP_BASE64@"):
        if page.count(marker) != 1:
            sys.exit(f"assemble_page.py: {template}: needs {marker} once")
    if "</script" in code:
        sys.exit(f"assemble_page.py: {script}: holds </script, cannot go inline")
    page = page.replace("@WASM_GZIP_BASE64@", packed).replace("@SCRIPT@", code)
    os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    with open(output + ".tmp", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
