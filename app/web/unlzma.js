// unlzma(bytes, dictionary): the .lzma stream `bytes` unpacked, by
// unlzma.cpp's WebAssembly (in base64 here), in memory of its own that goes
// when it is done; `dictionary` (optional) is what the stream was packed
// after (torpak-lzma's third file). Throws when the stream is not one, is
// cut short or is corrupt.
var unlzma = (function () {
  'use strict';
  var module = null, stage = 4096;   // the module keeps its stack below `stage`
  var problems = ['', 'is not an LZMA stream', 'is cut short', 'is corrupt', 'ends early'];
  function fail(why) { throw new Error('packed data ' + why); }
  return function (input, dictionary) {
    dictionary = dictionary || new Uint8Array(0);
    if (!module) {
      var code = atob('@UNLZMA_WASM@'), bytes = new Uint8Array(code.length);
      for (var i = 0; i < code.length; ++i) bytes[i] = code.charCodeAt(i);
      module = new WebAssembly.Module(bytes);
    }
    if (input.length < 18) fail(problems[1]);
    var size = 0;
    for (var j = 12; j >= 5; --j) size = size * 256 + input[j];
    if (size > 0x7FFFFFFF) fail('has no unpacked size');
    var memory = new WebAssembly.Memory({ initial: 1 });
    var exports = new WebAssembly.Instance(module, { env: { memory: memory } }).exports;
    var probs = exports.unlzma_probs(input[0]);
    if (!probs) fail(problems[1]);
    var out = stage + input.length, total = dictionary.length + size, table = (out + total + 1) & ~1;
    var end = table + probs * 2;
    if (end > 0x7FFF0000) fail('is too large');
    memory.grow(Math.ceil(end / 65536) - 1);
    var heap = new Uint8Array(memory.buffer);
    heap.set(input, stage);
    heap.set(dictionary, out);
    var result = exports.unlzma(stage, input.length, out, total, table, dictionary.length);
    if (result) fail(problems[result]);
    return heap.slice(out + dictionary.length, out + total);
  };
})();
