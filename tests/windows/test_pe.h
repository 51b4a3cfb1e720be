// A small linked PE of the shape mingw-w64's linker writes: a DOS stub of
// 128 bytes, the PE headers, .text, .data (holding the two constants and a
// debug directory), .bss without bytes in the file, a debug record behind
// the sections, and the COFF symbol table with its string table last.
// PE32+ or PE32; the offsets are public so that a test can spoil any field.
#pragma once

#include <cstdint>
#include <string>

#include "formats/bytes.h"

namespace testpe {

using formats::Bytes;

struct TestPe {
    bool pe32Plus = true;
    uint32_t checksum = 0x1234;   // 0: none
    bool withDebug = true;
    bool withSymbols = true;
    bool withBudget = true;

    // Where the parts lie.
    static constexpr size_t headersAt = 0x80, coffAt = headersAt + 4, optionalAt = coffAt + 20;
    static constexpr uint32_t fileAlignment = 0x200, sizeOfHeaders = 0x400;
    static constexpr uint32_t textAt = 0x400, dataAt = 0x600, debugDataAt = 0x800, symbolsAt = 0x820;
    static constexpr uint32_t textRva = 0x1000, dataRva = 0x2000, bssRva = 0x3000;
    static constexpr uint32_t offsetInData = 0x10, budgetInData = 0x14, debugInData = 0x40;
    static constexpr size_t symbols = 4;   // main and its aux record, pictureOffset, decodeBudget
    size_t optionalBytes() const { return pe32Plus ? 240 : 224; }
    size_t directoriesAt() const { return optionalAt + (pe32Plus ? 112 : 96); }
    size_t sectionAt(size_t index) const { return optionalAt + optionalBytes() + 40 * index; }
    static constexpr size_t stringsAt = symbolsAt + 18 * symbols;

    Bytes build() const {
        Bytes f(symbolsAt, 0);
        f[0] = 'M';
        f[1] = 'Z';
        put(f, 0x08, 4, 2);   // header paragraphs
        put(f, 0x3C, headersAt, 4);
        const char dosText[] = "This program cannot be run in DOS mode.";
        for (size_t i = 0; i + 1 < sizeof dosText; ++i) f[0x4E + i] = static_cast<uint8_t>(dosText[i]);
        put(f, headersAt, 0x00004550, 4);   // "PE\0\0"
        put(f, coffAt, pe32Plus ? 0x8664 : 0x14C, 2);
        put(f, coffAt + 2, 3, 2);   // sections
        put(f, coffAt + 8, withSymbols ? symbolsAt : 0, 4);
        put(f, coffAt + 12, withSymbols ? symbols : 0, 4);
        put(f, coffAt + 16, optionalBytes(), 2);
        put(f, coffAt + 18, 0x0022, 2);   // executable, large address aware
        put(f, optionalAt, pe32Plus ? 0x20B : 0x10B, 2);
        put(f, optionalAt + 16, textRva + 0x10, 4);   // entry
        put(f, optionalAt + 32, 0x1000, 4);           // SectionAlignment
        put(f, optionalAt + 36, fileAlignment, 4);
        put(f, optionalAt + 56, 0x4000, 4);   // SizeOfImage
        put(f, optionalAt + 60, sizeOfHeaders, 4);
        put(f, optionalAt + 64, checksum, 4);
        put(f, optionalAt + 68, 2, 2);   // a GUI program
        put(f, directoriesAt() - 4, 16, 4);
        if (withDebug) {
            put(f, directoriesAt() + 8 * 6, dataRva + debugInData, 4);
            put(f, directoriesAt() + 8 * 6 + 4, 28, 4);
        }
        section(f, 0, ".text", textRva, 0x20, 0x200, textAt, 0x60000020);
        section(f, 1, ".data", dataRva, 0x80, 0x200, dataAt, 0xC0000040);
        section(f, 2, ".bss", bssRva, 0x100, 0, 0, 0xC0000080);
        for (size_t i = 0; i < 0x20; ++i) f[textAt + i] = static_cast<uint8_t>(0x90 + i % 3);
        for (size_t i = 0; i < 0x80; ++i) f[dataAt + i] = static_cast<uint8_t>(0xA0 + i);
        put(f, dataAt + offsetInData, 0xFFFFFFFF, 4);
        put(f, dataAt + budgetInData, 0xFFFF, 2);
        const size_t debug = dataAt + debugInData;
        for (size_t i = 0; i < 28; ++i) f[debug + i] = 0;
        put(f, debug + 12, 2, 4);             // CodeView
        put(f, debug + 16, 0x20, 4);          // its bytes
        put(f, debug + 24, debugDataAt, 4);   // PointerToRawData: behind the sections
        for (size_t i = 0; i < 0x20; ++i) f[debugDataAt + i] = static_cast<uint8_t>('R' + i % 5);
        if (!withSymbols) {
            f.resize(debugDataAt + 0x20);
            return f;
        }
        // The string table: its size, then zero-ended names.
        const std::string strings = std::string("pictureOffset\0decodeBudget\0", 27);
        f.resize(stringsAt + 4 + strings.size(), 0);
        put(f, stringsAt, 4 + strings.size(), 4);
        for (size_t i = 0; i < strings.size(); ++i) f[stringsAt + 4 + i] = static_cast<uint8_t>(strings[i]);
        symbol(f, 0, "main", 0, 0x10, 1, 2, 1);
        // main's aux record, laid out as a definition of pictureOffset would be:
        // a reader that did not skip it would find two.
        symbol(f, 1, "", 4, offsetInData, 2, 2, 0);
        symbol(f, 2, "", 4, offsetInData, 2, 2, 0);
        if (withBudget)
            symbol(f, 3, "", 4 + 14, budgetInData, 2, 2, 0);
        else
            symbol(f, 3, "other", 0, budgetInData, 2, 2, 0);
        return f;
    }

    void section(Bytes& f, size_t index, const char* name, uint32_t rva, uint32_t virtualSize, uint32_t rawSize,
                 uint32_t rawAt, uint32_t flags) const {
        const size_t at = sectionAt(index);
        for (size_t i = 0; name[i]; ++i) f[at + i] = static_cast<uint8_t>(name[i]);
        put(f, at + 8, virtualSize, 4);
        put(f, at + 12, rva, 4);
        put(f, at + 16, rawSize, 4);
        put(f, at + 20, rawAt, 4);
        put(f, at + 36, flags, 4);
    }

    // A short name in place, or (empty) the string table's entry at `stringAt`.
    static void symbol(Bytes& f, size_t index, const char* name, uint32_t stringAt, uint32_t value, int16_t section,
                       uint8_t storage, uint8_t aux) {
        const size_t at = symbolsAt + 18 * index;
        if (name[0]) {
            for (size_t i = 0; name[i]; ++i) f[at + i] = static_cast<uint8_t>(name[i]);
        } else {
            put(f, at + 4, stringAt, 4);
        }
        put(f, at + 8, value, 4);
        put(f, at + 12, static_cast<uint16_t>(section), 2);
        f[at + 16] = storage;
        f[at + 17] = aux;
    }

    static void put(Bytes& b, size_t at, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    static uint64_t get(const Bytes& b, size_t at, size_t width) {
        uint64_t v = 0;
        for (size_t i = width; i-- > 0;) v = v << 8 | b[at + i];
        return v;
    }
};

}   // namespace testpe
