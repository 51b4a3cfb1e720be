// The page's modules and programs are packed as .lzma streams (a 13-byte
// header of properties, dictionary size and unpacked size, then the
// range-coded data): about a seventh smaller than gzip on WebAssembly. This
// unpacks one, as a WebAssembly module of its own small enough to compile
// at once (unlzma.js runs it): no library, no allocation, every write
// inside the buffers it is given. A stream may follow a dictionary: bytes
// unpacked already (the player's module, for the maker's), which it may
// refer back into. A module comes out in its split form, which
// unlzma_join turns back into the module.
#include <stdint.h>

#include "app/web/wasm_streams.h"

namespace {

constexpr uint32_t topValue = 1u << 24;
constexpr unsigned probBits = 11;
constexpr unsigned moveBits = 5;

// The probability tables, at their offsets in one array (the literals' come last).
constexpr uint32_t isMatchAt = 0;             // 12 states x 16 position states
constexpr uint32_t isRepAt = isMatchAt + 192;
constexpr uint32_t isRepG0At = isRepAt + 12;
constexpr uint32_t isRepG1At = isRepG0At + 12;
constexpr uint32_t isRepG2At = isRepG1At + 12;
constexpr uint32_t isRep0LongAt = isRepG2At + 12;
constexpr uint32_t slotAt = isRep0LongAt + 192;   // 4 length states x 64 slots
constexpr uint32_t specialAt = slotAt + 256;      // the distances of slots 4..13
constexpr uint32_t alignAt = specialAt + 115;
// A length coder: two choices, 16 x 8 low, 16 x 8 middle, 256 high lengths.
constexpr uint32_t lengthProbs = 2 + 128 + 128 + 256;
constexpr uint32_t matchLengthAt = alignAt + 16;
constexpr uint32_t repLengthAt = matchLengthAt + lengthProbs;
constexpr uint32_t literalAt = repLengthAt + lengthProbs;

struct Decoder {
    const uint8_t* in;
    uint32_t inSize;
    uint32_t at;
    uint32_t range;
    uint32_t code;
    uint16_t* probs;
    bool cutShort;

    void normalize() {
        if (range < topValue) {
            range <<= 8;
            code = code << 8 | (at < inSize ? in[at] : 0);
            if (at++ >= inSize) cutShort = true;
        }
    }
    unsigned bit(uint32_t i) {
        const uint32_t prob = probs[i];
        const uint32_t bound = (range >> probBits) * prob;
        unsigned b;
        if (code < bound) {
            range = bound;
            probs[i] = static_cast<uint16_t>(prob + (((1u << probBits) - prob) >> moveBits));
            b = 0;
        } else {
            range -= bound;
            code -= bound;
            probs[i] = static_cast<uint16_t>(prob - (prob >> moveBits));
            b = 1;
        }
        normalize();
        return b;
    }
    uint32_t tree(uint32_t base, unsigned bits) {
        uint32_t m = 1;
        for (unsigned i = 0; i < bits; ++i) m = m << 1 | bit(base + m);
        return m - (1u << bits);
    }
    uint32_t reverseTree(uint32_t base, unsigned bits) {
        uint32_t m = 1, value = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const unsigned b = bit(base + m);
            m = m << 1 | b;
            value |= b << i;
        }
        return value;
    }
    uint32_t direct(unsigned bits) {
        uint32_t value = 0;
        while (bits--) {
            range >>= 1;
            const uint32_t b = code >= range;
            code -= range & (0 - b);
            value = value << 1 | b;
            normalize();
        }
        return value;
    }
    uint32_t length(uint32_t at, uint32_t posState) {
        if (!bit(at)) return tree(at + 2 + posState * 8, 3);
        if (!bit(at + 1)) return 8 + tree(at + 2 + 128 + posState * 8, 3);
        return 16 + tree(at + 2 + 256, 8);
    }
};

}   // namespace

// How many 16-bit probabilities unlzma needs for properties byte `props`, or
// 0 when `props` is not one.
extern "C" uint32_t unlzma_probs(uint32_t props) {
    if (props >= 9 * 5 * 5) return 0;
    const uint32_t lc = props % 9, lp = props / 9 % 5;
    return literalAt + (0x300u << (lc + lp));
}

// Unpacks the stream `in` (its header included) into `out` from `start`, up
// to `outSize`: the bytes its header gives follow the `start` bytes of a
// dictionary that `out` holds already, which the stream may refer back into
// (a stream with a dictionary has no position bits). `probs` is as
// unlzma_probs says. 0 when unpacked; 1 when it is not a stream, 2 when it is
// cut short, 3 when it is corrupt (a distance before the start), 4 when it
// ends early.
extern "C" int unlzma(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize, uint16_t* probs,
                      uint32_t start) {
    if (inSize < 18 || in[13] != 0 || unlzma_probs(in[0]) == 0 || start > outSize) return 1;
    const uint32_t props = in[0];
    const uint32_t lc = props % 9, lp = props / 9 % 5, pb = props / 45;
    if (start != 0 && (lp != 0 || pb != 0)) return 1;
    const uint32_t count = unlzma_probs(props);
    for (uint32_t i = 0; i < count; ++i) probs[i] = 1u << (probBits - 1);

    Decoder d{in, inSize, 18, 0xFFFFFFFFu, 0, probs, false};
    for (uint32_t i = 14; i < 18; ++i) d.code = d.code << 8 | in[i];

    const uint32_t posMask = (1u << pb) - 1, litMask = (1u << lp) - 1;
    uint32_t state = 0, rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0, pos = start;
    while (pos < outSize) {
        if (d.cutShort) return 2;
        const uint32_t posState = pos & posMask;
        if (!d.bit(isMatchAt + (state << 4) + posState)) {
            const uint32_t previous = pos ? out[pos - 1] : 0;
            const uint32_t base = literalAt + 0x300 * (((pos & litMask) << lc) + (previous >> (8 - lc)));
            uint32_t symbol = 1;
            if (state >= 7) {   // just after a match: the byte it would give guides the first bits
                uint32_t match = out[pos - rep0 - 1];
                unsigned matchBit, b;
                do {
                    matchBit = (match >> 7) & 1;
                    match <<= 1;
                    b = d.bit(base + ((1 + matchBit) << 8) + symbol);
                    symbol = symbol << 1 | b;
                } while (symbol < 0x100 && matchBit == b);
            }
            while (symbol < 0x100) symbol = symbol << 1 | d.bit(base + symbol);
            out[pos++] = static_cast<uint8_t>(symbol);
            state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
            continue;
        }
        uint32_t len;
        if (d.bit(isRepAt + state)) {
            if (pos == 0) return 3;
            if (!d.bit(isRepG0At + state)) {
                if (!d.bit(isRep0LongAt + (state << 4) + posState)) {   // one byte from the last distance
                    state = state < 7 ? 9 : 11;
                    out[pos] = out[pos - rep0 - 1];
                    ++pos;
                    continue;
                }
            } else {
                uint32_t distance;
                if (!d.bit(isRepG1At + state)) {
                    distance = rep1;
                } else {
                    if (!d.bit(isRepG2At + state)) {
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
            len = d.length(repLengthAt, posState);
            state = state < 7 ? 8 : 11;
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            len = d.length(matchLengthAt, posState);
            state = state < 7 ? 7 : 10;
            const uint32_t slot = d.tree(slotAt + ((len < 3 ? len : 3) << 6), 6);
            if (slot < 4) {
                rep0 = slot;
            } else {
                const unsigned bits = (slot >> 1) - 1;
                rep0 = (2 | (slot & 1)) << bits;
                if (slot < 14) {
                    rep0 += d.reverseTree(specialAt + rep0 - slot, bits);
                } else {
                    rep0 += d.direct(bits - 4) << 4;
                    rep0 += d.reverseTree(alignAt, 4);
                }
                if (rep0 == 0xFFFFFFFFu) break;   // the end marker
            }
            if (rep0 >= pos) return 3;
        }
        for (len += 2; len > 0 && pos < outSize; --len, ++pos) out[pos] = out[pos - rep0 - 1];
    }
    if (d.cutShort) return 2;
    return pos < outSize ? 4 : 0;
}

// The size of the WebAssembly module whose split form (wasm_streams.h) is
// `in`, or 0 when `in` is not one.
extern "C" uint32_t unlzma_joined_size(const uint8_t* in, uint32_t inSize) {
    return torpak::wasm::joinedSize(in, inSize);
}

// That module into `out` (unlzma_joined_size bytes): 1 when joined, 0 when
// the split form is cut short or corrupt.
extern "C" int unlzma_join(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize) {
    return torpak::wasm::joinModule(in, inSize, out, outSize);
}
