// A WebAssembly module with its code laid out for packing: the code
// section's bytes sorted into streams of one kind each (the opcodes, the
// local indices, the called functions, the constants, ...), so that the
// packer sees like next to like. About a twentieth off the packed maker's
// module. The same walk over the code does both ways: torpak-lzma splits
// a module before it packs it, and the pages' unpacker (unlzma.cpp) joins
// it back, which is why this header needs nothing but <stdint.h>.
//
// The split form: "\0tws", the module's size and each stream's length (4
// bytes each, little-endian), then the streams in that order. The first
// stream is the rest of the module: all of it but the code section's body
// (its id and size stay).
#pragma once

#include <stdint.h>

namespace torpak::wasm {

// The streams, in the order the split form holds them.
enum Stream : uint32_t {
    rest,        // the module but for its code
    opcodes,     // every opcode, the 0xFC prefix's second byte included
    blockTypes,  // blocks' types, select's and ref.null's value types
    depths,      // branch depths, br_table's lengths
    tags,        // the exceptions' tags
    localIndex,  // local.get, local.set, local.tee
    localDecls,  // each function's locals
    globalIndex,
    functions,   // call, ref.func
    types,       // call_indirect's type
    tables,      // call_indirect's table, table.get's and table.set's
    alignments,  // memory access: the alignment
    offsets,     //                the offset
    memories,    // memory.size's and memory.grow's, and the 0xFC instructions' fields
    i32s,
    i64s,
    f32s,
    f64s,
    bodySizes,
    counts,      // the number of functions
    streamCount
};

constexpr uint8_t splitMagic[4] = {0, 't', 'w', 's'};
constexpr uint32_t splitHeaderSize = 4 + 4 + 4 * streamCount;

// What follows an opcode, in a byte: the field's form (the high three bits)
// and the stream it goes to (the low five).
enum Form : uint8_t {
    noField,
    oneLeb,        // a LEB128 field, unsigned or signed
    twoLebs,       // two: into the stream and the one after it
    oneByte,
    fixedBytes,    // a float: 4 bytes, or 8 for f64s
    blockType,     // a value type (one byte) or a type index (a LEB128)
    list,          // a count, then br_table's count + 1 depths, or select's count value types
    prefixed,      // 0xFC's second opcode and its fields; not an opcode at all when its stream is `rest`
};
constexpr uint8_t field(Form form, Stream stream = rest) { return uint8_t(form << 5 | stream); }

struct OpcodeFields {
    uint8_t of[256];
    template <class... Opcodes>
    constexpr void set(uint8_t what, Opcodes... opcodes) {
        ((of[opcodes] = what), ...);
    }
};
constexpr OpcodeFields opcodeFields() {
    OpcodeFields t{};
    for (auto& f : t.of) f = field(prefixed);   // not an opcode
    t.set(field(noField), 0x00, 0x01, 0x05, 0x0B, 0x0F, 0x19, 0x1A, 0x1B, 0xD1);
    for (uint32_t op = 0x45; op <= 0xC4; ++op) t.of[op] = field(noField);   // numeric, sign extension
    t.set(field(blockType, blockTypes), 0x02, 0x03, 0x04, 0x06);   // block, loop, if, try
    t.set(field(oneLeb, tags), 0x07, 0x08);                       // catch, throw
    t.set(field(oneLeb, depths), 0x09, 0x0C, 0x0D, 0x18);         // rethrow, br, br_if, delegate
    t.of[0x0E] = field(list, depths);        // br_table
    t.of[0x1C] = field(list, blockTypes);    // select with its types
    t.of[0x10] = t.of[0xD2] = field(oneLeb, functions);   // call, ref.func
    t.of[0x11] = field(twoLebs, types);      // call_indirect: type, table
    for (uint32_t op = 0x20; op <= 0x22; ++op) t.of[op] = field(oneLeb, localIndex);
    t.of[0x23] = t.of[0x24] = field(oneLeb, globalIndex);
    t.of[0x25] = t.of[0x26] = field(oneLeb, tables);      // table.get, table.set
    for (uint32_t op = 0x28; op <= 0x3E; ++op) t.of[op] = field(twoLebs, alignments);   // loads, stores: then offsets
    t.of[0x3F] = t.of[0x40] = field(oneByte, memories);   // memory.size, memory.grow
    t.of[0x41] = field(oneLeb, i32s);
    t.of[0x42] = field(oneLeb, i64s);
    t.of[0x43] = field(fixedBytes, f32s);
    t.of[0x44] = field(fixedBytes, f64s);
    t.of[0xD0] = field(oneByte, blockTypes);   // ref.null
    t.of[0xFC] = field(prefixed, memories);
    return t;
}

// Walks the code section's body, moving each field between the module's
// bytes and its stream through `io`:
//   io.byte(s): one byte, returned;
//   io.leb(s): one LEB128 field, its value (unsigned, cut to 32 bits) returned;
//   io.peek(s): the byte the next field starts with;
//   io.total(): the module's size;
//   io.at(): how far into the module's side the walk has come;
//   io.ok(): false once a read or a write ran out or a field was too long.
// False when the code is not what this walk knows (an opcode it does not,
// a body that does not end where its size says, or one past `sectionEnd`).
template <class Io>
bool walkCode(Io& io, uint32_t sectionEnd) {
    static constexpr OpcodeFields table = opcodeFields();
    for (uint32_t count = io.leb(counts); count > 0 && io.ok(); --count) {
        const uint32_t size = io.leb(bodySizes);
        if (!io.ok() || io.at() > sectionEnd || size > sectionEnd - io.at()) return false;
        const uint32_t end = io.at() + size;
        for (uint32_t groups = io.leb(localDecls); groups > 0 && io.ok(); --groups) {
            io.leb(localDecls);
            io.byte(localDecls);
        }
        while (io.ok() && io.at() < end) {
            const uint32_t what = table.of[io.byte(opcodes)];
            const auto stream = static_cast<Stream>(what & 31);
            switch (what >> 5) {
            case twoLebs: io.leb(stream); io.leb(static_cast<Stream>(stream + 1)); break;
            case oneLeb: io.leb(stream); break;
            case oneByte: io.byte(stream); break;
            case fixedBytes:
                for (uint32_t n = stream == f32s ? 4 : 8; n > 0; --n) io.byte(stream);
                break;
            case blockType:
                if ((io.peek(stream) & 0xC0) == 0x40) io.byte(stream);   // a value type: one negative byte
                else io.leb(stream);
                break;
            case list: {
                uint32_t n = io.leb(stream) + (stream == depths);
                for (; n > 0 && io.ok(); --n) stream == depths ? io.leb(stream) : io.byte(stream);
                break;
            }
            case prefixed: {
                if (stream == rest) return false;
                const uint32_t sub = io.leb(opcodes);
                if (sub <= 7) break;                                  // the saturating truncations
                if (sub > 17) return false;
                if (sub == 10 || sub == 11) io.byte(memories);        // memory.copy, memory.fill: memories
                else io.leb(memories);                                // an index
                if (sub == 8 || sub == 10) io.byte(memories);         // memory.init, memory.copy: a memory
                if (sub == 12 || sub == 14) io.leb(memories);         // table.init, table.copy: a table
                break;
            }
            }
        }
        if (!io.ok() || io.at() != end) return false;
    }
    return io.ok() && io.at() == sectionEnd;
}

// Walks the whole module: its sections in `rest`, the code's body by walkCode.
template <class Io>
bool walkModule(Io& io) {
    static constexpr uint8_t start[8] = {0, 'a', 's', 'm', 1, 0, 0, 0};
    for (uint8_t b : start)
        if (io.byte(rest) != b) return false;
    while (io.ok() && io.at() < io.total()) {
        const uint32_t id = io.byte(rest);
        const uint32_t size = io.leb(rest);
        if (!io.ok() || size > io.total() - io.at()) return false;
        if (id == 10) {
            if (!walkCode(io, io.at() + size)) return false;
        } else {
            for (uint32_t n = size; n > 0 && io.ok(); --n) io.byte(rest);
        }
    }
    return io.ok() && io.at() == io.total();
}

namespace detail {

inline uint32_t get32(const uint8_t* p) {
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The fields, over `take`: one byte moved between the module and stream s.
template <class Derived>
struct Fields {
    bool good = true;
    [[gnu::noinline]] uint32_t byte(Stream s) { return static_cast<Derived*>(this)->take(s); }
    [[gnu::noinline]] uint32_t leb(Stream s) {
        uint32_t value = 0;
        for (unsigned shift = 0; shift < 70 && good; shift += 7) {
            const uint32_t b = byte(s);
            if (shift < 32) value |= (b & 0x7F) << shift;
            if (!(b & 0x80)) return value;
        }
        return fail();   // over ten bytes
    }
    bool ok() const { return good; }
    uint32_t fail() {
        good = false;
        return 0;
    }
};

// From the module to the streams, writing each at its cursor (or counting, with no `out`).
struct Splitter : Fields<Splitter> {
    const uint8_t* module;
    uint32_t size, pos = 0;
    uint8_t* out;
    uint32_t cursor[streamCount] = {};
    uint32_t take(Stream s) {
        if (pos >= size) return fail();
        const uint8_t b = module[pos++];
        if (out) out[cursor[s]] = b;
        ++cursor[s];
        return b;
    }
    uint32_t peek(Stream) { return pos < size ? module[pos] : fail(); }
    uint32_t at() const { return pos; }
    uint32_t total() const { return size; }
};

// From the streams back to the module.
struct Joiner : Fields<Joiner> {
    const uint8_t* in;
    uint32_t cursor[streamCount], end[streamCount];
    uint8_t* out;
    uint32_t size, pos = 0;
    uint32_t take(Stream s) {
        if (cursor[s] >= end[s] || pos >= size) return fail();
        return out[pos++] = in[cursor[s]++];
    }
    uint32_t peek(Stream s) { return cursor[s] < end[s] ? in[cursor[s]] : fail(); }
    uint32_t at() const { return pos; }
    uint32_t total() const { return size; }
};

}   // namespace detail

// The split form of `module` into `out`, which holds size + splitHeaderSize
// bytes (what the split form always takes). False, with nothing of `out`
// to use, when `module` is not a module the walk knows.
inline bool splitModule(const uint8_t* module, uint32_t size, uint8_t* out) {
    detail::Splitter count;
    count.module = module, count.size = size, count.out = nullptr;
    if (!walkModule(count)) return false;
    detail::Splitter split;
    split.module = module, split.size = size, split.out = out;
    for (uint32_t s = 0, at = splitHeaderSize; s < streamCount; at += count.cursor[s++]) split.cursor[s] = at;
    if (!walkModule(split)) return false;
    for (int i = 0; i < 4; ++i) out[i] = splitMagic[i];
    detail::put32(out + 4, size);
    for (uint32_t s = 0; s < streamCount; ++s) detail::put32(out + 8 + 4 * s, count.cursor[s]);
    return true;
}

// The size of the module the split form `in` holds, or 0 when it is not one.
inline uint32_t joinedSize(const uint8_t* in, uint32_t inSize) {
    if (inSize < splitHeaderSize) return 0;
    for (int i = 0; i < 4; ++i)
        if (in[i] != splitMagic[i]) return 0;
    return detail::get32(in + 4);
}

// The module the split form `in` holds, into `out` (joinedSize bytes): true
// when `in` is whole and every stream is used up by it.
inline bool joinModule(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize) {
    if (joinedSize(in, inSize) == 0 || joinedSize(in, inSize) != outSize) return false;
    detail::Joiner join;
    join.in = in, join.out = out, join.size = outSize;
    uint32_t at = splitHeaderSize;
    for (uint32_t s = 0; s < streamCount; ++s) {
        const uint32_t length = detail::get32(in + 8 + 4 * s);
        if (length > inSize - at) return false;
        join.cursor[s] = at;
        join.end[s] = at += length;
    }
    if (at != inSize || !walkModule(join)) return false;
    for (uint32_t s = 0; s < streamCount; ++s)
        if (join.cursor[s] != join.end[s]) return false;
    return true;
}

}   // namespace torpak::wasm
