// The maker's worker. The page posts the maker's module, the file and the
// person's choices; the worker makes the program, posts it back with its
// build constants, and the page ends the worker. The maker says which
// files it reads itself (torpak_make_reader), as torpak-make reads them; a
// picture that only the browser reads (WebP, AVIF, HEIC where it reads
// them) is decoded here, with the orientation its EXIF gives, and made
// from its pixels, and a JPEG the maker's reader refuses (a damaged one
// that the browser still shows) is tried once more through the browser's
// decoder, which the page then says; where that fails here too, the
// refusal says that the page may still try the picture its own image
// element decodes, which it posts to a worker of its own. The module is a
// standalone one: its memory, the stage of the making it tells, the line
// it refuses a picture with, and an exit it never takes are all it shares.
var HEAPU8;
(function () {
  'use strict';
  var maker;   // the exports of the maker's instance
  var refusal;   // the line the maker refused the picture with
  var readerRefused;   // and whether its own reader refused the file

  self.onmessage = function (e) {
    var job = e.data, memory;
    var imports = {
      env: {
        progress: function (stage, pass) { postMessage({ progress: cString(stage), pass: pass }); },
        refused: function (line, reading) { refusal = cString(line); readerRefused = reading !== 0; },
        emscripten_notify_memory_growth: function () { HEAPU8 = new Uint8Array(memory.buffer); }
      },
      wasi_snapshot_preview1: { proc_exit: function (code) { throw new Error('the maker exited with ' + code); } }
    };
    WebAssembly.instantiate(job.wasm, imports).then(function (made) {
      maker = made.instance.exports;
      memory = maker.memory;
      HEAPU8 = new Uint8Array(memory.buffer);
      maker._initialize();
      setTimeout(make, 0, job);   // outside the promise, so that a failure reaches the page as the worker's error
    }, function (error) {
      postMessage({ problem: job.name + ': this browser cannot make programs here (' + error.message + ')' });
    });
  };

  function text(s, at) { return heapStrings.put(s, at); }
  var cString = heapStrings.get;

  // The person's choices into the instance, before its making.
  function choose(job) {
    var c = job.choices || {};
    text(c.title || '', maker.torpak_make_title());
    maker.torpak_make_choose(c.layout === 'full' ? 1 : 0, c.crop ? 1 : 0, c.background ? parseInt(c.background, 16) : -1,
                             c.threshold === undefined ? 192 : c.threshold);
  }

  // The making of the input: its program, or the line the maker refused it
  // with; `retry` takes a refusal of the maker's own reader instead.
  function finish(job, width, height, retry, note) {
    choose(job);
    if (!maker.torpak_make(text(job.name, maker.torpak_make_name()), width, height)) {
      if (retry && readerRefused) retry(refusal);
      else postMessage({ problem: refusal });
      return;
    }
    var at = maker.torpak_made(), size = maker.torpak_made_size();
    var program = HEAPU8.slice(at, at + size).buffer;
    var constants = { pictureOffset: maker.torpak_made_picture_offset(), decodeBudget: maker.torpak_made_decode_budget() };
    postMessage({ program: program, constants: constants, summary: cString(maker.torpak_make_summary()), note: note },
                [program]);
  }

  function tooLarge(job) { postMessage({ problem: job.name + ': too large for this page\u2019s memory' }); }

  // `bytes` into the maker's input: false, with the page's line, when there is no room for them.
  function put(job, bytes) {
    var at = maker.torpak_make_input(bytes.length);
    if (at) HEAPU8.set(bytes, at);
    else tooLarge(job);
    return !!at;
  }

  var browserDecodes = typeof createImageBitmap !== 'undefined' && typeof OffscreenCanvas !== 'undefined';

  // A picture the browser decoded (an ImageBitmap) made into the program, when the maker allows its
  // size: its pixels copied into the maker a band at a time, one copy of the picture in the canvas,
  // one in the maker.
  function makeBitmap(job, bitmap, note) {
    var w = bitmap.width, h = bitmap.height;
    if (!maker.torpak_make_allows(w, h)) { bitmap.close(); finish(job, w, h); return; }
    var canvas = new OffscreenCanvas(w, h), context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    var at = maker.torpak_make_input(w * h * 4);
    if (!at) { tooLarge(job); return; }
    for (var y = 0; y < h; y += 256) {
      var rows = Math.min(256, h - y);
      HEAPU8.set(context.getImageData(0, y, w, rows).data, at + y * w * 4);
    }
    canvas.width = canvas.height = 0;
    finish(job, w, h, null, note);
  }

  // The browser's picture of the file, made into the program; `failed` when it cannot decode it.
  function makeDecoded(job, bytes, failed, note) {
    postMessage({ progress: 'reading', pass: 0 });
    createImageBitmap(new Blob([bytes]), { imageOrientation: 'from-image', premultiplyAlpha: 'none' })
      .then(function (bitmap) { makeBitmap(job, bitmap, note); }, failed);
  }

  function make(job) {
    if (job.bitmap) {   // the page's picture of a file refused here
      postMessage({ progress: 'reading', pass: 0 });
      makeBitmap(job, job.bitmap, job.note);
      return;
    }
    var bytes = new Uint8Array(job.file);
    if (!put(job, bytes)) return;
    var reader = maker.torpak_make_reader();   // 0 not the maker, 1 the maker, 2 the maker, a JPEG
    if (reader === 0 && browserDecodes) {
      makeDecoded(job, bytes, function () {
        finish(job, 0, 0);   // neither reads it: the maker's own reason, of the file still in its input
      });
      return;
    }
    // The maker's own reader first, as torpak-make reads it; where it refuses
    // a JPEG, the browser's decoder; and then the page's.
    if (reader !== 2) { finish(job, 0, 0); return; }
    finish(job, 0, 0, browserDecodes && function (line) {
      var why = line.slice(job.name.length + 2);
      makeDecoded(job, bytes, function () { postMessage({ problem: line, retry: why }); }, why);
    });
  }
})();
