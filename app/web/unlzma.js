// The page's modules and programs are packed as .lzma streams (the
// 13-byte header of properties, dictionary size and unpacked size, then the
// range-coded data): about a seventh smaller than gzip on WebAssembly, and
// unpacked here, synchronously, in a few milliseconds. unlzma(bytes) gives
// the unpacked bytes, or throws when the stream is not one or is cut short.
var unlzma = function (input) {
  'use strict';
  function fail(why) { throw new Error('packed data ' + why); }
  var props = input[0];
  if (!(props < 225) || input.length < 18 || input[13]) fail('is not an LZMA stream');
  var lc = props % 9, lp = ((props / 9) | 0) % 5, pb = (props / 45) | 0;
  var size = 0;
  for (var i = 12; i >= 5; --i) size = size * 256 + input[i];
  if (size > 0x7FFFFFFF) fail('has no unpacked size');
  var out = new Uint8Array(size), pos = 0, at = 18;
  var range = 0xFFFFFFFF, code = 0;
  for (i = 14; i < 18; ++i) code = (code * 256 + input[i]) >>> 0;

  function probs(count) { return new Uint16Array(count).fill(1024); }
  function normalize() {
    if (range < 0x1000000) {
      if (at >= input.length) fail('is cut short');
      range = (range * 256) >>> 0;
      code = (code * 256 + input[at++]) >>> 0;
    }
  }
  function bit(p, i) {
    var prob = p[i], bound = (range >>> 11) * prob, b;
    if (code < bound) {
      range = bound;
      p[i] = prob + ((2048 - prob) >> 5);
      b = 0;
    } else {
      range -= bound;
      code -= bound;
      p[i] = prob - (prob >> 5);
      b = 1;
    }
    normalize();
    return b;
  }
  function tree(p, base, bits) {
    var m = 1;
    for (var i = 0; i < bits; ++i) m = m << 1 | bit(p, base + m);
    return m - (1 << bits);
  }
  function reverseTree(p, base, bits) {
    var m = 1, value = 0;
    for (var i = 0; i < bits; ++i) {
      var b = bit(p, base + m);
      m = m << 1 | b;
      value |= b << i;
    }
    return value;
  }
  function direct(bits) {
    var value = 0;
    while (bits--) {
      range >>>= 1;
      var b = code >= range ? 1 : 0;
      code -= range * b;
      value = value * 2 + b;
      normalize();
    }
    return value;
  }
  // A length coder: a choice of 8 short lengths per position state, 8 more, or 256 long ones.
  function lengths() { return { choice: probs(2), low: probs(128), mid: probs(128), high: probs(256) }; }
  function length(l, posState) {
    if (!bit(l.choice, 0)) return tree(l.low, posState << 3, 3);
    if (!bit(l.choice, 1)) return 8 + tree(l.mid, posState << 3, 3);
    return 16 + tree(l.high, 0, 8);
  }

  var literal = probs(0x300 << (lc + lp)), isMatch = probs(192), isRep = probs(12), isRepG0 = probs(12),
      isRepG1 = probs(12), isRepG2 = probs(12), isRep0Long = probs(192), slots = probs(256),
      special = probs(115), align = probs(16), matchLength = lengths(), repLength = lengths();
  var state = 0, rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0, posMask = (1 << pb) - 1, litMask = (1 << lp) - 1;

  while (pos < size) {
    var posState = pos & posMask;
    if (!bit(isMatch, (state << 4) + posState)) {
      var base = 0x300 * (((pos & litMask) << lc) + ((pos ? out[pos - 1] : 0) >> (8 - lc)));
      var symbol = 1;
      if (state >= 7) {   // just after a match: the byte a match would give guides the first bits
        var match = out[pos - rep0 - 1];
        do {
          var matchBit = (match >> 7) & 1;
          match <<= 1;
          var b = bit(literal, base + ((1 + matchBit) << 8) + symbol);
          symbol = symbol << 1 | b;
        } while (symbol < 0x100 && matchBit === b);
      }
      while (symbol < 0x100) symbol = symbol << 1 | bit(literal, base + symbol);
      out[pos++] = symbol;
      state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
      continue;
    }
    var len;
    if (bit(isRep, state)) {
      if (!pos) fail('is corrupt');
      if (!bit(isRepG0, state)) {
        if (!bit(isRep0Long, (state << 4) + posState)) {   // one byte from the last distance
          state = state < 7 ? 9 : 11;
          out[pos] = out[pos - rep0 - 1];
          ++pos;
          continue;
        }
      } else {
        var distance;
        if (!bit(isRepG1, state)) {
          distance = rep1;
        } else {
          if (!bit(isRepG2, state)) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      len = length(repLength, posState);
      state = state < 7 ? 8 : 11;
    } else {
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      len = length(matchLength, posState);
      state = state < 7 ? 7 : 10;
      var slot = tree(slots, (len < 3 ? len : 3) << 6, 6);
      if (slot < 4) {
        rep0 = slot;
      } else {
        var bits = (slot >> 1) - 1;
        rep0 = (2 | (slot & 1)) * Math.pow(2, bits);
        if (slot < 14) rep0 += reverseTree(special, rep0 - slot, bits);
        else rep0 += direct(bits - 4) * 16 + reverseTree(align, 0, 4);
        if (rep0 === 0xFFFFFFFF) break;   // the end marker
      }
      if (rep0 >= pos) fail('is corrupt');
    }
    for (len += 2; len > 0 && pos < size; --len, ++pos) out[pos] = out[pos - rep0 - 1];
  }
  if (pos < size) fail('ends early');
  return out;
};
