#!/usr/bin/env node
// The DOS torpak!.exe under DOSBox-X (npm `emulators`, WebAssembly, headless
// under Node), a second emulator beside DOSBox 0.74 and one that models older
// processors: on an 8086 and on a 286 it prints its one line and ends with a
// non-zero errorlevel; on the default processor it draws the picture as the
// headless render has it, and a key ends it with "Quibberstone 91" and 36.
//
// usage: cpu_check_test.js --modules NODE_MODULES --exe DOS_EXE --linux-exe EXE
//                          --render-tool TORPAK_RENDER --compare SCREEN_COMPARE_PY
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const DEADLINE_MS = 90000;
const POLL_MS = 300;
const KEY_A = 65;   // the emulator's key code for A
const NEEDS_386 = "torpak!.exe needs a 386\r\n";

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
for (const a of ["modules", "exe", "linux-exe", "render-tool", "compare"]) {
  if (!args[a]) {
    console.error(`cpu_check_test: --${a} is missing`);
    process.exit(2);
  }
}

// The emulator takes its screenshots as a browser's ImageData.
globalThis.ImageData = class {
  constructor(data, width, height) {
    this.data = data;
    this.width = width;
    this.height = height;
  }
};
const dist = path.resolve(args.modules, "emulators", "dist");
require(path.join(dist, "emulators.js"));
const emulators = globalThis.emulators;
emulators.pathPrefix = dist + "/";

// The parent makes the scratch directory and the reference; each case's child is handed them.
const work = args.work || fs.mkdtempSync(path.join(os.tmpdir(), "torpak-dos-emulator-"));
const reference = path.join(work, "render.idx");
if (!args.work) {
  childProcess.execFileSync(args["render-tool"], [args["linux-exe"], "--indices", reference]);
  process.argv.push("--work", work);
}

// The run as a batch file: the output and the errorlevel into files of drive C,
// then END.TXT. Each errorlevel line opens RC.TXT before it tests its condition,
// so RC.TXT is there, empty, before its number is: END.TXT says it is complete.
function runBat() {
  const lines = ["@echo off", "torpak!.exe > OUT.TXT"];
  for (let n = 0; n < 255; ++n) lines.push(`if errorlevel ${n} if not errorlevel ${n + 1} echo ${n} >> RC.TXT`);
  lines.push("if errorlevel 255 echo 255 >> RC.TXT", "echo end > END.TXT", "");
  return Buffer.from(lines.join("\r\n"));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, condition) {
  const deadline = Date.now() + DEADLINE_MS;
  for (;;) {
    const result = await condition();
    if (result) return result;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${DEADLINE_MS / 1000} s`);
    await sleep(POLL_MS);
  }
}

// A screenshot as a binary PPM, for screen_compare.py.
async function screenMatches(ci, file) {
  const shot = await ci.screenshot();
  const rgb = Buffer.alloc(shot.width * shot.height * 3);
  for (let p = 0; p < shot.width * shot.height; ++p) {
    rgb[p * 3] = shot.data[p * 4];
    rgb[p * 3 + 1] = shot.data[p * 4 + 1];
    rgb[p * 3 + 2] = shot.data[p * 4 + 2];
  }
  fs.writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${shot.width} ${shot.height}\n255\n`), rgb]));
  const r = childProcess.spawnSync("python3", [args.compare, file, reference], { encoding: "utf8" });
  return { matched: r.status === 0, verdict: (r.stdout + r.stderr).trim() };
}

async function run(c) {
  const conf = ["[cpu]", "core=normal", ...(c.cputype ? [`cputype=${c.cputype}`] : []),
                "[autoexec]", "mount c .", "c:", "RUN.BAT", ""].join("\n");
  const ci = await emulators.dosboxXNode([
    { path: "TORPAK!.EXE", contents: fs.readFileSync(args.exe) },
    { path: "RUN.BAT", contents: runBat() },
    { dosboxConf: conf, jsdosConf: { version: "8" } },
  ]);
  const problems = [];
  try {
    if (c.picture) {
      let last = "no screenshot";
      const shot = path.join(work, `screen-${c.name}.ppm`);
      await waitFor("the picture", async () => {
        const { matched, verdict } = await screenMatches(ci, shot);
        last = verdict;
        return matched;
      }).catch((e) => problems.push(`${e.message} (${last})`));
      ci.simulateKeyPress(KEY_A);
    }
    // Reading a file not yet there spoils later reads of it: look first.
    const has = async (name) => (await ci.fsTree()).nodes.some((n) => n.name === name);
    await waitFor("the end of torpak!.exe", () => has("END.TXT"));
    const rc = Number(Buffer.from(await ci.fsReadFile("RC.TXT")).toString().trim());
    const out = Buffer.from(await ci.fsReadFile("OUT.TXT")).toString();
    if (!c.returnCode(rc)) problems.push(`errorlevel ${rc}`);
    if (out !== c.out) problems.push(`output ${JSON.stringify(out)}, expected ${JSON.stringify(c.out)}`);
  } catch (e) {
    problems.push(e.message);
  } finally {
    await ci.exit();
  }
  return problems;
}

const cases = [
  { name: "8086", cputype: "8086", out: NEEDS_386, returnCode: (rc) => rc !== 0, picture: false },
  { name: "286", cputype: "286", out: NEEDS_386, returnCode: (rc) => rc !== 0, picture: false },
  { name: "default", cputype: null, out: "Quibberstone 91", returnCode: (rc) => rc === 36, picture: true },
];

// DOSBox-X's WebAssembly build now and then dies of its own fault ("RuntimeError: null
// function or function signature mismatch", about one run in ten, also on an idle machine),
// before the program has done anything. So each case runs in a child process of its own, and
// a child that the emulator killed is run again, up to three times, saying so; a case that
// ran and found a problem fails at once.
const EMULATOR_TRIES = 3;

if (args.case) {
  const c = cases.find((k) => k.name === args.case);
  (async () => {
    const problems = await run(c);
    fs.writeFileSync(args.verdict, JSON.stringify(problems));
    process.exit(0);
  })();
} else {
  let failed = 0;
  for (const c of cases) {
    const what = c.picture ? "draws the picture; a key ends it with 36" : "prints that it needs a 386, non-zero";
    let problems = null;
    for (let attempt = 1; attempt <= EMULATOR_TRIES && problems === null; ++attempt) {
      const verdict = path.join(work, `verdict-${c.name}.json`);
      fs.rmSync(verdict, { force: true });
      const r = childProcess.spawnSync(process.execPath, [__filename, ...process.argv.slice(2), "--case", c.name,
                                                          "--verdict", verdict],
                                       { encoding: "utf8", maxBuffer: 64 << 20, timeout: 4 * DEADLINE_MS });
      if (fs.existsSync(verdict)) {
        problems = JSON.parse(fs.readFileSync(verdict, "utf8"));
      } else {
        const lines = `${r.stderr || ""}`.split("\n").filter((l) => /Error|error:/.test(l) && l.length < 300);
        console.log(`note  cputype ${c.name}: the emulator died (try ${attempt} of ${EMULATOR_TRIES}): ` +
                    (lines[0] || (r.error ? r.error.message : `exit ${r.status}, signal ${r.signal}`)));
      }
    }
    if (problems === null) problems = [`the emulator died ${EMULATOR_TRIES} times`];
    console.log(`${problems.length ? "FAIL" : "ok  "}  cputype ${c.name}: ${what}${problems.length ? ": " + problems.join("; ") : ""}`);
    failed += problems.length ? 1 : 0;
  }
  if (failed) console.log(`screenshots are in ${work}`);
  else fs.rmSync(work, { recursive: true, force: true });
  process.exit(failed ? 1 : 0);
}
