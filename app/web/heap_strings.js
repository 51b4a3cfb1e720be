// Strings to and from a module's memory (emscripten's HEAPU8), for the
// page's player and the maker's worker alike: a string put NUL-terminated
// into a buffer of 256 bytes at `at`, and the NUL-terminated one at `at`.
var heapStrings = {
  put: function (s, at) {
    var bytes = new TextEncoder().encode(s).subarray(0, 255);
    HEAPU8.set(bytes, at);
    HEAPU8[at + bytes.length] = 0;
    return at;
  },
  get: function (at) {
    var end = at;
    while (HEAPU8[end]) ++end;
    return new TextDecoder().decode(HEAPU8.subarray(at, end));
  }
};
