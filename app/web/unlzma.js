// unlzma(bytes, dictionary): the .lzma stream `bytes` unpacked, by
// unlzma.cpp's WebAssembly (in base64 here), in memory of its own that goes
// when it is done; `dictionary` (optional) is what the stream was packed
// after (torpak-lzma's third file). Throws when the stream is not one, is
// cut short or is corrupt.
// unlzma.module(split): the WebAssembly module whose split form (what
// torpak-lzma --split writes, and what a packed module unpacks to) `split` is.
var unlzma = (function () {
  'use strict';
  var module = null, stage = 4096;   // the module keeps its stack below `stage`
  var problems = ['', 'is not an LZMA stream', 'is cut short', 'is corrupt', 'ends early'];
  function fail(why) { throw new Error('packed data ' + why); }
  // The decoder's exports, with room(input, end): its memory's bytes, grown to `end`, with `input` at `stage`.
  function decoder() {
    if (!module) {
      var code = atob('@UNLZMA_WASM@'), bytes = new Uint8Array(code.length);
      for (var i = 0; i < code.length; ++i) bytes[i] = code.charCodeAt(i);
      module = new WebAssembly.Module(bytes);
    }
    var memory = new WebAssembly.Memory({ initial: 1 });
    var exports = Object.create(new WebAssembly.Instance(module, { env: { memory: memory } }).exports);
    exports.room = function (input, end) {
      if (end > 0x7FFF0000) fail('is too large');
      var more = Math.ceil(end / 65536) - memory.buffer.byteLength / 65536;
      if (more > 0) memory.grow(more);
      var heap = new Uint8Array(memory.buffer);
      heap.set(input, stage);
      return heap;
    };
    return exports;
  }
  function unpack(input, dictionary) {
    dictionary = dictionary || new Uint8Array(0);
    if (input.length < 18) fail(problems[1]);
    var size = 0;
    for (var j = 12; j >= 5; --j) size = size * 256 + input[j];
    if (size > 0x7FFFFFFF) fail('has no unpacked size');
    var exports = decoder(), probs = exports.unlzma_probs(input[0]);
    if (!probs) fail(problems[1]);
    var out = stage + input.length, total = dictionary.length + size, table = (out + total + 1) & ~1;
    var heap = exports.room(input, table + probs * 2);
    heap.set(dictionary, out);
    var result = exports.unlzma(stage, input.length, out, total, table, dictionary.length);
    if (result) fail(problems[result]);
    return heap.slice(out + dictionary.length, out + total);
  }
  unpack.module = function (split) {
    var exports = decoder(), out = stage + split.length;
    var heap = exports.room(split, out + 8), size = exports.unlzma_joined_size(stage, split.length) >>> 0;
    if (!size) fail('is not a split module');
    heap = exports.room(split, out + size);
    if (!exports.unlzma_join(stage, split.length, out, size)) fail('holds a module cut short or corrupt');
    return heap.slice(out, out + size);
  };
  return unpack;
})();
