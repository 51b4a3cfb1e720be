// The maker's worker. The page posts the maker's module and the file; the
// worker makes the program, posts it back, and the page ends the worker. A
// picture that only the browser reads (WebP, AVIF, HEIC where it reads them)
// is decoded here, with the orientation its EXIF gives, and made from its
// pixels; the formats the maker reads itself go through its own reader, as
// torpak-make reads them. The module is a standalone one: its memory, the
// stage of the making it tells, the line it refuses a picture with, and an
// exit it never takes are all it shares. It does not unwind: a refusal met
// in the making tells its line and ends the module where it stands.
var HEAPU8;
(function () {
  'use strict';
  var maker;   // the maker module's exports
  var refusal;   // the line the maker refused the picture with
  self.onmessage = function (e) {
    var job = e.data, memory;
    var imports = {
      env: {
        progress: function (stage, pass) { postMessage({ progress: cString(stage), pass: pass }); },
        refused: function (line) { refusal = cString(line); },
        emscripten_notify_memory_growth: function () { HEAPU8 = new Uint8Array(memory.buffer); }
      },
      wasi_snapshot_preview1: { proc_exit: function (code) { throw new Error('the maker exited with ' + code); } }
    };
    WebAssembly.instantiate(job.wasm, imports).then(function (r) {
      maker = r.instance.exports;
      memory = maker.memory;
      HEAPU8 = new Uint8Array(memory.buffer);
      maker._initialize();
      setTimeout(make, 0, job);   // outside the promise, so that a failure reaches the page as the worker's error
    }, function (error) {
      postMessage({ problem: job.name + ': this browser cannot run the maker: ' + error.message });
    });
  };

  function text(s) { return heapStrings.put(s, maker.torpak_make_name()); }
  var cString = heapStrings.get;

  // The making of the input: its program, or the line the maker refused it
  // with, as torpak_make returns 0 or as the module ends in the making.
  function finish(name, width, height) {
    var ok = 0;
    try {
      ok = maker.torpak_make(text(name), width, height);
    } catch (e) {
      if (refusal === undefined) throw e;
    }
    if (!ok) { postMessage({ problem: refusal }); return; }
    var at = maker.torpak_made(), size = maker.torpak_made_size();
    var program = HEAPU8.slice(at, at + size).buffer;
    postMessage({ program: program, summary: cString(maker.torpak_make_summary()) }, [program]);
  }

  function makeFile(name, bytes) {
    var at = maker.torpak_make_input(bytes.length);
    if (!at) { postMessage({ problem: name + ': too large for this page\u2019s memory' }); return; }
    HEAPU8.set(bytes, at);
    finish(name, 0, 0);
  }

  // What the maker reads itself, told by its first bytes: PNG, JPEG, GIF, BMP, PCX.
  function readByMaker(b) {
    return (b[0] === 0x89 && b[1] === 0x50) || (b[0] === 0xFF && b[1] === 0xD8) ||
           (b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46) || (b[0] === 0x42 && b[1] === 0x4D) || b[0] === 0x0A;
  }

  function make(job) {
    var name = job.name, bytes = new Uint8Array(job.file);
    if (readByMaker(bytes) || typeof createImageBitmap === 'undefined' || typeof OffscreenCanvas === 'undefined') {
      makeFile(name, bytes);
      return;
    }
    postMessage({ progress: 'reading', pass: 0 });
    createImageBitmap(new Blob([bytes]), { imageOrientation: 'from-image', premultiplyAlpha: 'none' }).then(function (bitmap) {
      var w = bitmap.width, h = bitmap.height;
      if (!maker.torpak_make_allows(w, h)) { bitmap.close(); finish(name, w, h); return; }
      var canvas = new OffscreenCanvas(w, h), context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(bitmap, 0, 0);
      bitmap.close();
      var at = maker.torpak_make_input(w * h * 4);
      if (!at) { postMessage({ problem: name + ': too large for this page\u2019s memory' }); return; }
      for (var y = 0; y < h; y += 256) {   // a band at a time: one copy of the picture in the canvas, one in the maker
        var rows = Math.min(256, h - y);
        HEAPU8.set(context.getImageData(0, y, w, rows).data, at + y * w * 4);
      }
      canvas.width = canvas.height = 0;
      finish(name, w, h);
    }, function () {
      makeFile(name, bytes);   // neither reads it: the maker's own reason
    });
  }
})();
