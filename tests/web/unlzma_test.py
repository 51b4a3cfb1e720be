#!/usr/bin/python3
"""The page's unpacker (app/web/unlzma.js with its unlzma.wasm, as
assemble_page.py puts them together) under node, against the packing
assemble_page.py does: every kind of stream comes back byte for byte, and
a stream cut short, corrupt or not one at all is refused. WebAssembly
modules (the pages' own) go split, packed and back the same way, and a
split form cut short or corrupt is refused.

usage: unlzma_test.py --node NODE --decoder unlzma.js unlzma.wasm --assembler assemble_page.py --lzma TORPAK_LZMA
                      --modules WASM...
"""
import argparse
import base64
import json
import os
import random
import subprocess
import sys
import tempfile

RUNNER = r"""
const fs = require('fs');
eval(fs.readFileSync(process.argv[1], 'utf8') + ';globalThis.unlzma = unlzma;');
const results = {};
for (const name of fs.readdirSync(process.argv[2]).filter(n => n.endsWith('.packed'))) {
  const packed = new Uint8Array(fs.readFileSync(process.argv[2] + '/' + name));
  const dictionary = process.argv[2] + '/' + name + '.dictionary';
  try {
    let out = fs.existsSync(dictionary) ? unlzma(packed, new Uint8Array(fs.readFileSync(dictionary))) : unlzma(packed);
    if (name.includes('module')) out = unlzma.module(out);   // a module's split form, joined
    fs.writeFileSync(process.argv[2] + '/' + name + '.out', out);
    results[name] = 'ok';
  } catch (e) {
    results[name] = e.message;
  }
}
console.log(JSON.stringify(results));
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--node", required=True)
    ap.add_argument("--decoder", nargs=2, required=True, metavar=("JS", "WASM"))
    ap.add_argument("--assembler", required=True)
    ap.add_argument("--lzma", required=True)
    ap.add_argument("--modules", nargs="+", required=True)
    o = ap.parse_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(o.assembler)))
    import assemble_page
    from assemble_page import packed, split, unpacker
    assemble_page.LZMA = o.lzma

    rng = random.Random(18)
    noise = bytes(rng.getrandbits(8) for _ in range(70000))
    words = b" ".join(rng.choice([b"mode", b"13h", b"palette", b"ramp", b"bar", b"\x00\x01"]) for _ in range(20000))
    cases = {
        "empty": b"",
        "one byte": b"M",
        "noise (literals only)": noise,
        "zeros (one long run)": bytes(300000),
        "words (short and repeated distances)": words,
        "a block repeated far apart (long distances)": noise[:5000] + bytes(200000) + noise[:5000] + words[:3000],
        "the decoder's own module": open(o.decoder[1], "rb").read(),
    }
    # Packed after a dictionary: what it shares with it comes from it.
    shared = {
        "words after other words": (words[:40000], words[40000:]),
        "noise after the same noise": (noise, noise[:30000] + b"tail"),
        "an empty dictionary": (b"", words[:5000]),
    }
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        def pack(data, dictionary=None):
            path, dictionary_path = os.path.join(scratch, "in.bin"), os.path.join(scratch, "in.dictionary")
            with open(path, "wb") as f:
                f.write(data)
            if dictionary is not None:
                with open(dictionary_path, "wb") as f:
                    f.write(dictionary)
            stream = base64.b64decode(packed(path, [dictionary_path] if dictionary is not None else []))
            os.remove(path)
            return stream

        streams = {name: pack(data) for name, data in cases.items()}
        # Modules: split, then packed; the runner joins what it unpacks ("module" in the file's name).
        modules, splits = {}, {}
        for path in o.modules + [o.decoder[1]]:
            with open(path, "rb") as f:
                module = f.read()
            with open(split(path, scratch), "rb") as f:
                splits[path] = f.read()
            modules[f"{os.path.basename(path)}, split"] = (module, pack(splits[path]))
        whole = splits[o.modules[0]]
        length = int.from_bytes(whole[12:16], "little")   # the opcodes' stream, after the rest's
        split_refused = {
            "a split form cut short": whole[:-1],
            "a split form with a byte moved between its streams": whole[:12] + (length - 1).to_bytes(4, "little") +
            (int.from_bytes(whole[16:20], "little") + 1).to_bytes(4, "little") + whole[20:],
            "a module that is not split": open(o.modules[0], "rb").read(),
        }
        after = {name: pack(data, dictionary) for name, (dictionary, data) in shared.items()}
        good = streams["words (short and repeated distances)"]
        refused = {
            "cut short": good[: len(good) // 2],
            "header only": good[:13],
            "not a stream (a PNG's first bytes)": b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR" + bytes(20),
            "a stream whose range coder does not start with 0": good[:13] + b"\x01" + good[14:],
            "a stream with a distance before its start": good[:18] + bytes(b ^ 0x5A for b in good[18:60]) + good[60:],
        }
        files = {}
        split_streams = {name: pack(data) for name, data in split_refused.items()}
        all_streams = list(streams.items()) + list(refused.items()) + list(after.items()) + \
            [(name, stream) for name, (_, stream) in modules.items()] + list(split_streams.items())
        for index, (name, stream) in enumerate(all_streams):
            files[name] = f"{index}{' module' if name in modules or name in split_streams else ''}.packed"
            with open(os.path.join(scratch, files[name]), "wb") as f:
                f.write(stream)
            if name in shared:
                with open(os.path.join(scratch, files[name] + ".dictionary"), "wb") as f:
                    f.write(shared[name][0])
        decoder = os.path.join(scratch, "unlzma.js")
        with open(decoder, "w") as f:
            f.write(unpacker(*o.decoder))
        run = subprocess.run([o.node, "-e", RUNNER, decoder, scratch], capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            sys.exit(f"unlzma_test: node failed: {run.stderr.strip()}")
        results = json.loads(run.stdout)

        def came_back(name, expected):
            """What the runner unpacked for `name`, or None with the failure noted when it is not `expected`."""
            result = results[files[name]]
            got = None
            if result == "ok":
                with open(os.path.join(scratch, files[name] + ".out"), "rb") as f:
                    got = f.read()
            if got == expected:
                return got
            failures.append(f"{name}: {f'refused ({result})' if got is None else f'{len(got)} bytes back'}, "
                            f"not the {len(expected)} packed")
            return None

        for name, data in cases.items():
            if came_back(name, data) is not None:
                print(f"ok    {name}: {len(data)} bytes from {len(streams[name])}")
        for name, (dictionary, data) in shared.items():
            alone = len(pack(data))
            if came_back(name, data) is None:
                continue
            if dictionary and len(after[name]) >= alone:
                failures.append(f"{name}: {len(after[name])} bytes after the dictionary, no fewer than {alone} alone")
            else:
                print(f"ok    {name}: {len(data)} bytes from {len(after[name])} ({alone} without it)")
        for name, (module, stream) in modules.items():
            if came_back(name, module) is not None:
                print(f"ok    {name}: {len(module)} bytes from {len(stream)}")
        for name in list(refused) + list(split_refused):
            result = results[files[name]]
            if result == "ok" or not result.startswith("packed data "):
                failures.append(f"{name}: not refused as packed data ({result})")
            else:
                print(f"ok    {name}: {result}")
        # The packer refuses to split what is not a module it knows, naming it.
        not_module = os.path.join(scratch, "picture.png")
        with open(not_module, "wb") as f:
            f.write(refused["not a stream (a PNG's first bytes)"])
        run = subprocess.run([o.lzma, "--split", not_module, not_module + ".split"], capture_output=True, text=True)
        if run.returncode == 0 or not_module not in run.stderr or os.path.exists(not_module + ".split"):
            failures.append(f"torpak-lzma --split on a PNG: status {run.returncode}, {run.stderr.strip()!r}")
        else:
            print(f"ok    torpak-lzma --split on a PNG: {run.stderr.strip()}")
    for failure in failures:
        print(f"FAIL  {failure}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
