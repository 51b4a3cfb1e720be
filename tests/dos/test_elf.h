// A small linked ELF of the shape the program's links write: .text at 0
// (the entry), .data behind it holding the two constants, a symbol table.
// 32-bit (the DOS link) or 64-bit; each field can be spoilt for a test.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "formats/bytes.h"

namespace testelf {

using formats::Bytes;

// The default values give a file the readers accept. Tests name the fields they spoil in braces,
// as in TestElf{.is64 = true, .budgetSize = 4}, which obliges them to follow the order of
// declaration here.
struct TestElf {
    bool is64 = false;
    uint32_t entry = 0;
    uint32_t textAddress = 0, dataAddress = 0x20;
    uint32_t dataType = 1;   // PROGBITS; 8 is NOBITS
    uint32_t budgetSize = 2;
    // Without withSymtab the symbols' bytes stay in the file and only the section's type changes
    // from 2 to 1, so no section is marked as a symbol table.
    bool withBudget = true, withSymtab = true;
    bool duplicateOffset = false;

    // Contents are appended behind a zeroed header and their offsets noted; the section headers
    // come next, and the ELF header is filled in last, when sectionsAt is known.
    Bytes build() const {
        const size_t headerBytes = is64 ? 64 : 52, sectionBytes = is64 ? 64 : 40, symbolBytes = is64 ? 24 : 16;
        const size_t w = is64 ? 8 : 4;                 // addresses, offsets and sizes
        const Bytes text = {0x0E, 0x1F, 0xEB, 0xFE};   // push cs; pop ds; jmp $
        Bytes data(10, 0xAA);
        // The length is given because the text holds NUL bytes, at the first of which a plain C
        // string would end. Names are found by offset: pictureOffset at 1, decodeBudget at 1 + 13
        // + 1 = 15.
        const std::string strtab("\0pictureOffset\0decodeBudget\0", 28);
        const std::string shstrtab("\0.text\0.data\0.symtab\0.strtab\0.shstrtab\0", 39);
        // symbols: null, pictureOffset at .data+0 (4), decodeBudget at .data+4
        Bytes syms(symbolBytes, 0);
        auto symbol = [&](uint32_t name, uint32_t value, uint32_t size) {
            Bytes s(symbolBytes, 0);
            put(s, 0, name, 4);
            // In the 32-bit form value and size directly follow the name; the 64-bit form puts the
            // type and section index first, so value starts at 8 instead of 4.
            put(s, is64 ? 8 : 4, value, w);
            put(s, is64 ? 16 : 8, size, w);
            s[is64 ? 4 : 12] = 0x11;       // global object
            put(s, is64 ? 6 : 14, 2, 2);   // in .data
            syms.insert(syms.end(), s.begin(), s.end());
        };
        symbol(1, dataAddress, 4);
        if (duplicateOffset) symbol(1, dataAddress + 6, 4);
        if (withBudget) symbol(15, dataAddress + 4, budgetSize);

        Bytes f(headerBytes, 0);
        auto append = [&](const auto& b) {
            const size_t at = f.size();
            f.insert(f.end(), b.begin(), b.end());
            return at;
        };
        const size_t textAt = append(text), dataAt = append(data), symAt = append(syms);
        const size_t strAt = append(strtab), shstrAt = append(shstrtab);
        const size_t sectionsAt = f.size();
        auto section = [&](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, size_t off, size_t size,
                           uint32_t link, uint32_t entsize) {
            Bytes s(sectionBytes, 0);
            put(s, 0, name, 4);
            put(s, 4, type, 4);
            put(s, 8, flags, w);
            put(s, 8 + w, addr, w);
            put(s, 8 + 2 * w, off, w);
            put(s, 8 + 3 * w, size, w);
            put(s, 8 + 4 * w, link, 4);
            put(s, 16 + 5 * w, entsize, w);
            f.insert(f.end(), s.begin(), s.end());
        };
        // The order sets the indexes used elsewhere: .data is 2 in each symbol, .strtab 4 in the
        // symbol table's link, .shstrtab 5 in the ELF header.
        section(0, 0, 0, 0, 0, 0, 0, 0);
        section(1, 1, 6, textAddress, textAt, text.size(), 0, 0);
        section(7, dataType, 3, dataAddress, dataAt, data.size(), 0, 0);
        section(13, withSymtab ? 2 : 1, 0, 0, symAt, syms.size(), 4, static_cast<uint32_t>(symbolBytes));
        section(21, 3, 0, 0, strAt, strtab.size(), 0, 0);
        section(29, 3, 0, 0, shstrAt, shstrtab.size(), 0, 0);
        const uint8_t ident[] = {0x7F, 'E', 'L', 'F', static_cast<uint8_t>(is64 ? 2 : 1), 1, 1};
        for (size_t i = 0; i < sizeof ident; ++i) f[i] = ident[i];
        put(f, 0x10, 2, 2);               // linked
        put(f, 0x12, is64 ? 62 : 3, 2);   // x86-64 or i386
        put(f, 0x18, entry, w);
        put(f, is64 ? 0x28 : 0x20, sectionsAt, w);
        put(f, is64 ? 0x34 : 0x28, headerBytes, 2);
        put(f, is64 ? 0x3A : 0x2E, sectionBytes, 2);
        put(f, is64 ? 0x3C : 0x30, 6, 2);
        put(f, is64 ? 0x3E : 0x32, 5, 2);
        return f;
    }

    // Writes the low byte first, over bytes b must already hold: 1234h in width 2 becomes 34h 12h.
    static void put(Bytes& b, size_t at, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

}   // namespace testelf
