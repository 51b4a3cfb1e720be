// The DOS mode of the packer: the MZ header as the DOS loader reads it, and
// the load image taken from a small ELF32 of the shape the DOS link writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "formats/elf.h"
#include "formats/error.h"
#include "formats/mz.h"
#include "formats/packed_file.h"
#include "tests/dos/test_elf.h"

namespace {

using formats::Bytes;

// Header numbers are stored low byte first. There is no range check: at + 1 must lie inside b.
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
    // The header gives the file length as 512-byte pages plus the bytes used in the last one,
    // where 0 means that page is full. An 804-byte image behind 32 bytes of header makes 836: 2
    // pages with 324 in the last, so 1024 - 188 = 836, and less 2 paragraphs of 16 it is 804
    // again.
    const size_t pages = word(h, 0x04), last = word(h, 0x02);
    const size_t fileBytes = pages * 512 - (last ? 512 - last : 0);
    const size_t module = fileBytes - word(h, 0x08) * 16;
    // The module is rounded up to whole paragraphs before min-alloc is added: 804 bytes become
    // 816, and 62 more paragraphs give 1808, enough for a stack pointer of 1804.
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
        // Being even and 1000 or 1001 bytes above the image leaves one possible value: 1804 for
        // 804 bytes, 1002 for a single byte.
        EXPECT_EQ(v.sp % 2, 0);
        EXPECT_GE(v.sp, image + 1000) << "1000 bytes of stack clear of the image";
        EXPECT_LE(v.sp, image + 1001);
        EXPECT_GE(v.allocatedBytes, v.sp) << "the loader allocates the whole stack";
        EXPECT_LT(v.allocatedBytes, v.sp + 16);
    }
}

TEST(MzHeader, RefusesAnImageThatLeavesNoRoomForTheStack) {
    // 64535 + 1000 is 65535, which is odd, and the next even value, 65536, no longer fits the
    // 16-bit SP. One byte less gives 65534, which does.
    EXPECT_THROW(formats::mzHeader(64535), formats::Refusal);
}

using testelf::TestElf;

// One reader for both classes: the same symbols from the same layout.
TEST(ElfFile, ReadsBothClassesAlike) {
    for (const bool is64 : {false, true}) {
        SCOPED_TRACE(is64 ? "64-bit" : "32-bit");
        const Bytes file = TestElf{.is64 = is64}.build();
        const formats::ElfFile elf(file, "x.elf");
        EXPECT_EQ(elf.is64(), is64);
        ASSERT_EQ(elf.sections().size(), 6u);
        EXPECT_EQ(elf.sectionName(elf.sections()[2]), ".data");
        EXPECT_EQ(elf.imageEnd(), file.size());
        const formats::ElfDataSymbol offset = elf.dataSymbol("pictureOffset", 4);
        const formats::ElfDataSymbol budget = elf.dataSymbol("decodeBudget", 2);
        EXPECT_EQ(offset.address, 0x20u);
        EXPECT_EQ(offset.section, ".data");
        EXPECT_EQ(budget.fileOffset, offset.fileOffset + 4);
        EXPECT_EQ(file[offset.fileOffset], 0xAA) << "the file offset of the symbol's bytes";
        // The build constants read from the symbols' bytes.
        const pc::BuildConstants c = formats::readBuildConstants(file, "x.elf");
        EXPECT_EQ(c.pictureOffset, 0xAAAAAAAAu);
        // Every byte of both constants is AAh. As a signed 16-bit number AAAAh is 43690 - 65536 =
        // -21846, so the expected value needs the cast.
        EXPECT_EQ(c.decodeBudget, static_cast<int16_t>(0xAAAA));
    }
}

TEST(DosLoadImage, LaysTheSectionsFlatFromAddressZero) {
    const formats::DosLoadImage load = formats::readDosLoadImage(TestElf{}.build(), "dos.elf");
    // The data starts at 20h and holds 10 bytes, so the image ends at 42. The code fills bytes 0
    // to 3, which leaves a gap of 28 bytes.
    ASSERT_EQ(load.image.size(), 0x20u + 10);
    EXPECT_EQ(load.image[0], 0x0E);
    EXPECT_EQ(load.image[4], 0) << "the gap between the sections loads as zeros";
    EXPECT_EQ(load.image[0x20], 0xAA);
    EXPECT_EQ(load.pictureOffsetAt, 0x20u);
    EXPECT_EQ(load.decodeBudgetAt, 0x24u);

    // Listed out of address order, they are laid by address all the same.
    const formats::DosLoadImage swapped =
        formats::readDosLoadImage(TestElf{.textAddress = 0x20, .dataAddress = 0}.build(), "dos.elf");
    // Now the 4 bytes of code come last and the image ends at 36. The places of the two constants
    // move with .data to 0 and 4.
    ASSERT_EQ(swapped.image.size(), 0x20u + 4);
    EXPECT_EQ(swapped.image[0], 0xAA);
    EXPECT_EQ(swapped.image[0x20], 0x0E);
    EXPECT_EQ(swapped.pictureOffsetAt, 0u);
    EXPECT_EQ(swapped.decodeBudgetAt, 4u);
}

TEST(DosLoadImage, RefusesWhatTheLoaderCouldNotRun) {
    struct Case {
        const char* what;
        TestElf elf;
        const char* message;
    };
    // Returns a changed copy of the default TestElf, which the test above shows to be accepted, so
    // a refusal can only come from the change.
    auto with = [](auto change) {
        TestElf e;
        change(e);
        return e;
    };
    // The overlap case puts .data at 2, inside the code's bytes 0 to 3. The case too big for a
    // segment ends at 64610, below 65536 but above the 64534 bytes that still leave room for the
    // stack.
    const Case cases[] = {
        {"entry elsewhere", with([](TestElf& e) { e.entry = 2; }), "entry point is at 2"},
        {"image not at 0", with([](TestElf& e) {
             // Both addresses move up by 100h, so the sections keep their distance and only the
             // start of the image is wrong.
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
            // Records the failure without leaving the function, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const formats::Refusal& e) {
            // A reverse search from position 0 can match only at the very start, so the message
            // has to begin with the file's name.
            EXPECT_EQ(std::string(e.what()).rfind("dos.elf: ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(DosLoadImage, RefusesFilesThatAreNotTheDosLink) {
    Bytes elf64 = TestElf{}.build();
    // Byte 4 of an ELF file is its class, and 2 means 64-bit. The rest is still the accepted
    // 32-bit file, so the class alone must cause the refusal.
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
        } catch (const formats::Refusal& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}   // namespace

namespace {

// A packed DOS file from the test ELF and a blank picture.
formats::PackedFile packedDos() {
    formats::PackInput in;
    in.executablePath = "dos.elf";
    in.executable = TestElf{}.build();
    in.picturePath = "blank.pcx";
    in.picture = formats::encodePcx(formats::PicturePixels{}, formats::Palette8{});
    // The layout is worked out from the encoded picture, so in.picture has to be filled first.
    in.pictureLayout = formats::checkPicture(in.picture, in.picturePath);
    return formats::packMz(in);
}

// The line readBuildConstants refuses `file` with; empty (and a failure) when it is accepted.
std::string refusalOfBuildConstants(const Bytes& file, const std::string& name) {
    try {
        formats::readBuildConstants(file, name);
        ADD_FAILURE() << "accepted";
        return "";
    } catch (const formats::Refusal& e) {
        return e.what();
    }
}

TEST(MzLayout, ReadsBackWhatThePackerWrote) {
    const formats::PackedFile packed = packedDos();
    const formats::MzLayout mz = formats::readMzLayout(packed.bytes, "t.exe");
    EXPECT_EQ(mz.headerBytes, 32u);
    EXPECT_EQ(mz.executableBytes, 32u + 0x20 + 10);
    EXPECT_EQ(formats::readBuildConstants(packed.bytes, "t.exe"), packed.buildConstants);
    // The offset skips the 128-byte PCX header and points at the run-length stream: 32 + 42 bytes
    // of executable and 128 more make 202.
    EXPECT_EQ(packed.buildConstants.pictureOffset, mz.executableBytes + 128);

    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        const char* message;
    };
    // Byte 4 is the low half of the page count, so 7Fh claims 127 pages, over 64000 bytes. The
    // zeroed range is the 4 bytes of pictureOffset and the 2 of decodeBudget, at load addresses
    // 20h to 25h and 32 bytes further on in the file.
    const Case cases[] = {
        {"header cut short", [](Bytes& b) { b.resize(20); }, "t.exe: MZ header cut short"},
        {"more pages than the file", [](Bytes& b) { b[4] = 0x7F; }, "t.exe: MZ header gives an executable of"},
        {"picture cut short", [](Bytes& b) { b.resize(b.size() - 100); },
         "t.exe: the picture behind the DOS executable"},
        {"constants not in the image",
         [](Bytes& b) { std::fill(b.begin() + 32 + 0x20, b.begin() + 32 + 0x26, uint8_t{0}); },
         "does not hold the picture's offset"},
        {"no MZ file at all", [](Bytes& b) { b[0] = 'X'; }, "t.exe: neither an ELF program nor a DOS executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils its own copy, so the damage does not add up.
        Bytes file = packed.bytes;
        c.spoil(file);
        const std::string line = refusalOfBuildConstants(file, "t.exe");
        EXPECT_NE(line.find(c.message), std::string::npos) << line;
    }
}

// The reader's refusals of ELF programs.
TEST(BuildConstants, RefusesElfProgramsWithoutBothConstants) {
    Bytes bigEndian = TestElf{.is64 = true}.build();
    // Byte 5 gives the byte order, and 2 means big-endian. Only this mark changes; the contents
    // stay little-endian.
    bigEndian[5] = 2;
    const Bytes whole = TestElf{}.build();
    // These are whole messages, compared for equality below, so new wording in the reader has to
    // be copied here. The file with the signature alone ends before its class byte, which is then
    // reported as 0.
    const std::tuple<const char*, Bytes, const char*> cases[] = {
        {"stripped", TestElf{.withSymtab = false}.build(),
         "x.elf: has no symbol table (.symtab; stripped?), needs pictureOffset"},
        {"no decodeBudget", TestElf{.withBudget = false}.build(),
         "x.elf: symbol decodeBudget not found, needs it defined in .symtab"},
        {"decodeBudget of 4 bytes", TestElf{.is64 = true, .budgetSize = 4}.build(),
         "x.elf: symbol decodeBudget is 4 bytes, needs 2"},
        {"pictureOffset twice", TestElf{.duplicateOffset = true}.build(),
         "x.elf: symbol pictureOffset is defined 2 times, needs exactly one"},
        {"big-endian", bigEndian, "x.elf: ELF data encoding is 2, needs 1 (little-endian)"},
        {"cut short", Bytes(whole.begin(), whole.end() - 10),
         "x.elf: ELF section headers (6) run past the end of the file"},
        {"signature alone", Bytes{0x7F, 'E', 'L', 'F'}, "x.elf: ELF class is 0, needs 1 (32-bit) or 2 (64-bit)"},
    };
    for (const auto& [what, file, message] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(refusalOfBuildConstants(file, "x.elf"), message);
    }
}

}   // namespace
