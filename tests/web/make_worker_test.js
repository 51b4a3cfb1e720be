// The maker's worker script and module, run by Node as a page's worker runs
// them, against torpak-make --dos: each picture's program byte for byte the
// tool's (grey ones, palette ones, every format the worker hands the maker),
// each of the page's choices against the tool's options for them (compared
// with what the tool makes as the test runs),
// the stages it tells on the way, a refusal in the tool's words, and the
// page's lines for memory running out, in a module held to 64 MB.
//
// usage: node make_worker_test.js HEAP_STRINGS_JS MAKE_WORKER_JS WORKER_WASM TORPAK_MAKE
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');
const { execFileSync, spawnSync } = require('child_process');

const [stringsJs, workerJs, wasmPath, makeTool] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'make-worker-'));
const failures = [];
function fail(text) { failures.push(text); console.log('FAIL ' + text); }

// The worker's script in a context of its own, as a Worker runs it: the
// job posted in, the messages it posts collected until a program or a problem.
function runWorker(name, file, wasm = fs.readFileSync(wasmPath), choices = undefined) {
  const posted = [];
  return new Promise((resolve) => {
    const context = {
      self: {}, setTimeout, WebAssembly, TextEncoder, TextDecoder, Uint8Array,
      postMessage: (m) => { posted.push(m); if (m.program || m.problem) resolve(posted); },
    };
    vm.createContext(context);
    vm.runInContext(fs.readFileSync(stringsJs, 'utf8') + fs.readFileSync(workerJs, 'utf8'), context);
    context.self.onmessage({ data: { wasm: new Uint8Array(wasm).buffer, name: name, file: new Uint8Array(file).buffer,
                                     choices: choices } });
  });
}

// The module with its memory's maximum lowered to `pages` of 64 KiB, as a
// browser that can give it no more leaves it: the limit rewritten in the
// memory section, in as many bytes as it took.
function withMemoryCap(wasm, pages) {
  const b = Buffer.from(wasm);
  const leb = (at) => {
    let value = 0, shift = 0, byte;
    do { byte = b[at++]; value += (byte & 0x7F) * 2 ** shift; shift += 7; } while (byte & 0x80);
    return { value, end: at };
  };
  for (let at = 8; at < b.length;) {
    const size = leb(at + 1);
    if (b[at] === 5) {
      const count = leb(size.end), flags = b[count.end], min = leb(count.end + 1), max = leb(min.end);
      if (!(flags & 1) || pages >= 2 ** (7 * (max.end - min.end))) throw new Error('no room for the cap');
      for (let i = min.end, left = pages; i < max.end; ++i, left = Math.floor(left / 128))
        b[i] = (left & 0x7F) | (i < max.end - 1 ? 0x80 : 0);
      return b;
    }
    at = size.end + size.value;
  }
  throw new Error('the module has no memory section');
}

function withDeadline(promise, seconds, what) {
  let timer;
  const late = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(what + ': no answer in ' + seconds + ' s')), seconds * 1000); });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function toolMakes(file, options = []) {
  const out = path.join(work, path.basename(file) + '.exe');
  const run = spawnSync(makeTool, ['-q', '--dos', ...options, '-o', out, file], { encoding: 'utf8' });
  return { status: run.status, err: run.stderr, program: run.status === 0 ? fs.readFileSync(out) : null };
}

async function main() {
  const at = (name) => path.join(work, name);
  execFileSync('convert', ['-seed', '1991', '-size', '640x480', 'plasma:red-blue', '-attenuate', '0.3', '+noise', 'Gaussian',
                           at('photo.png')]);
  execFileSync('convert', ['-size', '400x300', 'gradient:black-white', at('grey-gradient.png')]);
  const convert = (args, name, format) => {
    execFileSync('convert', [at('photo.png'), ...args, (format ? format + ':' : '') + at(name)]);
    return name;
  };
  const oriented = (name, more) => {
    execFileSync('exiftool', ['-q', '-q', '-overwrite_original', '-Orientation=8', '-n', ...more, at(name)]);
    return name;
  };
  const pictures = [
    'photo.png', 'grey-gradient.png',
    convert(['-colorspace', 'Gray'], 'grey.png'),
    convert(['-quality', '85'], 'photo.jpg'),
    convert(['-colorspace', 'Gray', '-quality', '90'], 'grey.jpg'),
    convert(['-colors', '100'], 'photo.gif'),
    convert(['-colors', '200', '-type', 'Palette'], 'palette.bmp', 'BMP3'),
    convert(['-monochrome'], 'mono.bmp', 'BMP3'),
    convert([], 'photo.bmp', 'BMP3'),
    convert(['-colors', '256'], 'photo.pcx'),
    // Portraits as phones store them: turned, EXIF saying how to stand them
    // up, the JPEG's XMP after its EXIF.
    oriented(convert(['-rotate', '90', '-quality', '85'], 'portrait.jpg'), ['-XMP-dc:Title=x']),
    oriented(convert(['-rotate', '90'], 'portrait.png'), []),
  ];
  for (const name of pictures) {
    const file = path.join(work, name);
    const posted = await withDeadline(runWorker(name, fs.readFileSync(file)), 120, name);
    const result = posted[posted.length - 1];
    const tool = toolMakes(file);
    if (!result.program) { fail(name + ': the worker refused it: ' + result.problem); continue; }
    if (!tool.program) { fail(name + ': torpak-make refused it: ' + tool.err); continue; }
    if (!Buffer.from(result.program).equals(tool.program)) fail(name + ': the worker\'s program is not torpak-make --dos\'s');
    const stages = posted.filter((m) => m.progress).map((m) => m.progress + (m.pass ? ' ' + m.pass : ''));
    const expected = ['reading', 'fitting', 'mapping 1'];
    if (expected.some((s, i) => stages[i] !== s) || stages[stages.length - 1] !== 'packing')
      fail(name + ': stages told: ' + stages.join(', '));
    if (!/^picture data [0-9]+ of 32766 bytes, colour error [0-9]+\.[0-9]{2}$/.test(result.summary))
      fail(name + ': summary ' + JSON.stringify(result.summary));
    console.log('ok ' + name + ': ' + result.summary);
  }

  // The page's choices: the program torpak-make makes with the options the page names for them
  // (the threshold only with the full layout, where it counts).
  const chosen = [
    [{ title: 'Quibberstone 91' }, ['--title', 'Quibberstone 91']],
    [{ layout: 'full', threshold: 160 }, ['--layout', 'full', '--threshold', '160']],
    [{ layout: 'full', threshold: 255, title: 'HI' }, ['--layout', 'full', '--threshold', '255', '--title', 'HI']],
    [{ crop: true, background: 'ff8000' }, ['--crop', '--background', 'ff8000']],
    [{ layout: 'full', crop: true, background: '336699', threshold: 192, title: 'A B' },
     ['--layout', 'full', '--threshold', '192', '--crop', '--background', '336699', '--title', 'A B']],
    [{ layout: 'below', threshold: 10 }, []],   // below, the threshold counts for nothing
  ];
  const tall = at('tall.jpg');
  execFileSync('convert', [at('photo.png'), '-rotate', '90', '-quality', '85', tall]);
  for (const [choices, options] of chosen) {
    const what = 'tall.jpg with ' + JSON.stringify(choices);
    const result = (await withDeadline(runWorker('tall.jpg', fs.readFileSync(tall), undefined, choices), 120, what)).pop();
    const tool = toolMakes(tall, options);
    if (!result.program || !tool.program) fail(what + ': ' + (result.problem || tool.err));
    else if (!Buffer.from(result.program).equals(tool.program)) fail(what + ': not torpak-make --dos ' + options.join(' ') + '\'s');
    else console.log('ok ' + what + ' = torpak-make --dos ' + options.join(' '));
  }
  // A dark logo on a transparent ground, with the border colour left to the maker: the tool's own choice.
  const logo = at('logo.png');
  execFileSync('convert', ['-size', '240x160', 'xc:none', '-fill', '#102030', '-draw', 'circle 120,80 120,20', logo]);
  for (const [choices, options] of [[{}, []], [{ background: '000000' }, ['--background', '000000']]]) {
    const what = 'logo.png with ' + JSON.stringify(choices);
    const result = (await withDeadline(runWorker('logo.png', fs.readFileSync(logo), undefined, choices), 60, what)).pop();
    const tool = toolMakes(logo, options);
    if (!result.program || !tool.program) fail(what + ': ' + (result.problem || tool.err));
    else if (!Buffer.from(result.program).equals(tool.program)) fail(what + ': not torpak-make --dos ' + options.join(' ') + '\'s');
    else console.log('ok ' + what + ' = torpak-make --dos ' + options.join(' '));
  }
  const noGlyph = (await withDeadline(runWorker('tall.jpg', fs.readFileSync(tall), undefined, { title: 'Caf\u00e9' }), 60,
                                      'a title with \u00e9')).pop().problem;
  if (noGlyph !== 'tall.jpg: cannot be made into a program: the title\'s lettering has no \'\u00e9\': it takes the letters, ' +
                  'digits and signs of an English keyboard')
    fail('a title with \u00e9: ' + JSON.stringify(noGlyph));
  else
    console.log('ok a title with \u00e9: ' + noGlyph);

  // Refusals: the worker's line is the tool's, with the picture's name. A
  // PNG cut short, and a JPEG cut in half with its end marker put back.
  const photoJpeg = fs.readFileSync(at('photo.jpg'));
  const refused = [
    ['cut.png', fs.readFileSync(at('photo.png')).subarray(0, 5000)],
    ['half.jpg', Buffer.concat([photoJpeg.subarray(0, photoJpeg.length >> 1), Buffer.from([0xFF, 0xD9])])],
  ];
  for (const [name, bytes] of refused) {
    const file = path.join(work, name);
    fs.writeFileSync(file, bytes);
    const posted = await withDeadline(runWorker(name, bytes), 60, name);
    const toolLine = toolMakes(file).err.trim().replace('torpak-make: ' + file, name);
    if (posted[posted.length - 1].problem !== toolLine)
      fail(name + ': the worker says ' + JSON.stringify(posted[posted.length - 1].problem) + ', torpak-make ' + JSON.stringify(toolLine));
    else
      console.log('ok ' + name + ': ' + toolLine);
  }

  // Memory running out, each way the maker meets it: no room for the file
  // (the script's line); the reader asking first and refusing the picture; the
  // decoding taking what it cannot have (the module ends with the page's line).
  const capped = withMemoryCap(fs.readFileSync(wasmPath), 1024);
  const big = (format, name, type) => {
    execFileSync('convert', ['-size', '6000x4000', 'xc:gray', '-type', type, format + ':' + at(name)]);
    return name;
  };
  const starved = [
    [big('BMP3', 'wide.bmp', 'TrueColor'), 'too large for this page\u2019s memory'],
    [big('BMP3', 'palette-wide.bmp', 'Palette'), 'truncated or damaged BMP (outofmem)'],
    [big('GIF', 'wide.gif', 'Palette'), 'too large for this page\'s memory'],
  ];
  for (const [name, reason] of starved) {
    const line = (await withDeadline(runWorker(name, fs.readFileSync(at(name)), capped), 60, name)).pop().problem;
    if (line !== name + ': ' + reason) fail(name + ', in 64 MB: the worker says ' + JSON.stringify(line));
    else console.log('ok ' + name + ', in 64 MB: ' + line);
  }
}

main().catch((e) => fail(e.stack)).finally(() => {
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(failures.length ? 1 : 0);
});
