// The DOS mode of the packer: the MZ header as the DOS loader reads it, and
// the load image taken from a small ELF32 of the shape the DOS link writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "formats/error.h"
#include "formats/mz.h"

namespace {

using formats::Bytes;

uint16_t word(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// What MS-DOS's loader takes from the header.
struct LoaderView {
    size_t loadModuleBytes;   // read from the file behind the header
    size_t allocatedBytes;    // from the load segment on: the module in paragraphs, then min-alloc
    uint16_t ss, sp, cs, ip, relocations;
};

LoaderView asLoaderSeesIt(const Bytes& h) {
    const size_t pages = word(h, 0x04), last = word(h, 0x02);
    const size_t fileBytes = pages * 512 - (last ? 512 - last : 0);
    const size_t module = fileBytes - word(h, 0x08) * 16;
    return {module,        (module + 15) / 16 * 16 + word(h, 0x0A) * 16,
            word(h, 0x0E), word(h, 0x10),
            word(h, 0x16), word(h, 0x14),
            word(h, 0x06)};
}

TEST(MzHeader, DescribesTheImageAndAStackBehindIt) {
    // Odd sizes, a file of exactly one page, one past it, the largest that leaves room for the stack.
    for (size_t image : {size_t{804}, size_t{1}, size_t{480}, size_t{481}, size_t{904}, size_t{64534}}) {
        SCOPED_TRACE("image of " + std::to_string(image) + " bytes");
        const Bytes h = formats::mzHeader(image);
        ASSERT_EQ(h.size(), 32u);
        EXPECT_EQ(h[0], 'M');
        EXPECT_EQ(h[1], 'Z');
        EXPECT_EQ(word(h, 0x08), 2) << "header paragraphs";
        EXPECT_EQ(word(h, 0x0A), word(h, 0x0C)) << "asks for no more memory than it uses";
        const LoaderView v = asLoaderSeesIt(h);
        EXPECT_EQ(v.loadModuleBytes, image);
        EXPECT_EQ(v.relocations, 0);
        EXPECT_EQ(v.cs, 0);
        EXPECT_EQ(v.ip, 0);
        EXPECT_EQ(v.ss, 0) << "the stack shares the program's segment";
        EXPECT_EQ(v.sp % 2, 0);
        EXPECT_GE(v.sp, image + 1000) << "1000 bytes of stack clear of the image";
        EXPECT_LE(v.sp, image + 1001);
        EXPECT_GE(v.allocatedBytes, v.sp) << "the loader allocates the whole stack";
        EXPECT_LT(v.allocatedBytes, v.sp + 16);
    }
}

TEST(MzHeader, RefusesAnImageThatLeavesNoRoomForTheStack) {
    EXPECT_THROW(formats::mzHeader(64535), formats::FormatError);
}

// An ELF32 of the DOS link's shape: .text at 0 (the entry), .data behind it
// holding the two constants, a symbol table.
struct TestElf {
    uint32_t entry = 0;
    uint32_t textAddress = 0, dataAddress = 0x20;
    uint32_t dataType = 1;   // PROGBITS; 8 is NOBITS
    uint32_t budgetSize = 2;
    bool withBudget = true, withSymtab = true;
    bool duplicateOffset = false;

    Bytes build() const {
        const Bytes text = {0x0E, 0x1F, 0xEB, 0xFE};   // push cs; pop ds; jmp $
        Bytes data(10, 0xAA);
        std::string strtab("\0pictureOffset\0decodeBudget\0", 28);
        const std::string shstrtab("\0.text\0.data\0.symtab\0.strtab\0.shstrtab\0", 39);
        // symbols: null, pictureOffset at .data+0 (4), decodeBudget at .data+4
        Bytes syms(16, 0);
        auto symbol = [&](uint32_t name, uint32_t value, uint32_t size) {
            Bytes s(16, 0);
            put(s, 0, name, 4);
            put(s, 4, value, 4);
            put(s, 8, size, 4);
            s[12] = 0x11;       // global object
            put(s, 14, 2, 2);   // in .data
            syms.insert(syms.end(), s.begin(), s.end());
        };
        symbol(1, dataAddress, 4);
        if (duplicateOffset) symbol(1, dataAddress + 6, 4);
        if (withBudget) symbol(15, dataAddress + 4, budgetSize);

        Bytes f(52, 0);
        auto append = [&](const Bytes& b) {
            const size_t at = f.size();
            f.insert(f.end(), b.begin(), b.end());
            return at;
        };
        const Bytes strtabBytes(strtab.begin(), strtab.end()), shstrBytes(shstrtab.begin(), shstrtab.end());
        const size_t textAt = append(text), dataAt = append(data), symAt = append(syms);
        const size_t strAt = append(strtabBytes), shstrAt = append(shstrBytes);
        const size_t sectionsAt = f.size();
        auto section = [&](uint32_t name, uint32_t type, uint32_t flags, uint32_t addr, size_t off, size_t size,
                           uint32_t link, uint32_t entsize) {
            Bytes s(40, 0);
            put(s, 0, name, 4);
            put(s, 4, type, 4);
            put(s, 8, flags, 4);
            put(s, 12, addr, 4);
            put(s, 16, static_cast<uint32_t>(off), 4);
            put(s, 20, static_cast<uint32_t>(size), 4);
            put(s, 24, link, 4);
            put(s, 36, entsize, 4);
            f.insert(f.end(), s.begin(), s.end());
        };
        section(0, 0, 0, 0, 0, 0, 0, 0);
        section(1, 1, 6, textAddress, textAt, text.size(), 0, 0);
        section(7, dataType, 3, dataAddress, dataAt, data.size(), 0, 0);
        section(13, withSymtab ? 2 : 1, 0, 0, symAt, syms.size(), 4, 16);
        section(21, 3, 0, 0, strAt, strtabBytes.size(), 0, 0);
        section(29, 3, 0, 0, shstrAt, shstrBytes.size(), 0, 0);
        const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
        std::memcpy(f.data(), ident, sizeof ident);
        put(f, 0x10, 2, 2);
        put(f, 0x12, 3, 2);
        put(f, 0x18, entry, 4);
        put(f, 0x20, static_cast<uint32_t>(sectionsAt), 4);
        put(f, 0x28, 52, 2);
        put(f, 0x2E, 40, 2);
        put(f, 0x30, 6, 2);
        put(f, 0x32, 5, 2);
        return f;
    }

    static void put(Bytes& b, size_t at, uint32_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

TEST(DosLoadImage, LaysTheSectionsFlatFromAddressZero) {
    const formats::DosLoadImage load = formats::readDosLoadImage(TestElf{}.build(), "dos.elf");
    ASSERT_EQ(load.image.size(), 0x20u + 10);
    EXPECT_EQ(load.image[0], 0x0E);
    EXPECT_EQ(load.image[4], 0) << "the gap between the sections loads as zeros";
    EXPECT_EQ(load.image[0x20], 0xAA);
    EXPECT_EQ(load.pictureOffsetAt, 0x20u);
    EXPECT_EQ(load.decodeBudgetAt, 0x24u);
}

TEST(DosLoadImage, RefusesWhatTheLoaderCouldNotRun) {
    struct Case {
        const char* what;
        TestElf elf;
        const char* message;
    };
    auto with = [](auto change) {
        TestElf e;
        change(e);
        return e;
    };
    const Case cases[] = {
        {"entry elsewhere", with([](TestElf& e) { e.entry = 2; }), "entry point is at 2"},
        {"image not at 0", with([](TestElf& e) {
             e.textAddress = 0x100;
             e.dataAddress = 0x120;
         }),
         "does not start at address 0"},
        {"data without bytes", with([](TestElf& e) { e.dataType = 8; }), ".data has no bytes in the file"},
        {"overlapping sections", with([](TestElf& e) { e.dataAddress = 2; }), "overlaps"},
        {"too big for a segment", with([](TestElf& e) { e.dataAddress = 64600; }), "do not fit one 64 KiB segment"},
        {"no decodeBudget", with([](TestElf& e) { e.withBudget = false; }), "symbol decodeBudget not found"},
        {"decodeBudget of 4 bytes", with([](TestElf& e) { e.budgetSize = 4; }), "decodeBudget is 4 bytes, needs 2"},
        {"pictureOffset twice", with([](TestElf& e) { e.duplicateOffset = true; }), "defined 2 times"},
        {"stripped", with([](TestElf& e) { e.withSymtab = false; }), "has no symbol table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            formats::readDosLoadImage(c.elf.build(), "dos.elf");
            ADD_FAILURE() << "accepted";
        } catch (const formats::FormatError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("dos.elf: ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(DosLoadImage, RefusesFilesThatAreNotTheDosLink) {
    Bytes elf64 = TestElf{}.build();
    elf64[4] = 2;
    const Bytes whole = TestElf{}.build();
    const Bytes cut(whole.begin(), whole.end() - 10);   // the section headers run past the end
    const Bytes mz = formats::mzHeader(100);
    for (const auto& [what, file, message] :
         {std::tuple{"64-bit", elf64, "needs 1 (32-bit)"}, std::tuple{"cut short", cut, "run past the end"},
          std::tuple{"already an MZ file", mz, "not an ELF file"}, std::tuple{"empty", Bytes{}, "not an ELF file"}}) {
        SCOPED_TRACE(what);
        try {
            formats::readDosLoadImage(file, "x");
            ADD_FAILURE() << "accepted";
        } catch (const formats::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}   // namespace
