// The PE reader on a small PE of mingw's shape: what it reads, every file it
// refuses with its one line, and the program moved behind a larger DOS stub
// with every file offset corrected.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/mz.h"
#include "formats/pe.h"
#include "tests/windows/test_pe.h"

namespace {

using formats::Bytes;
using testpe::TestPe;

// The line `file` is refused with.
std::string refusalOf(const Bytes& file) {
    // The constructor does all the checking, so building the object is enough to provoke a
    // refusal. If it accepts the file, the failure is recorded and the empty string returned lets
    // the caller go on.
    try {
        formats::PeFile pe(file, "w.exe");
        ADD_FAILURE() << "accepted";
        return "";
    } catch (const formats::Refusal& e) {
        return e.what();
    }
}

// The file is opened outside the try block on purpose: here it must be accepted, and a refusal by
// the constructor escapes as an exception instead of passing for one by dataSymbol. width is the
// constant's size in bytes.
std::string symbolRefusalOf(const Bytes& file, const char* name, size_t width) {
    const formats::PeFile pe(file, "w.exe");
    try {
        pe.dataSymbol(name, width);
        ADD_FAILURE() << "found";
        return "";
    } catch (const formats::Refusal& e) {
        return e.what();
    }
}

TEST(PeReader, ReadsTheHeadersSectionsAndSymbols) {
    // The optional header differs in size and layout between the two formats, so the same
    // expectations are checked on both.
    for (const bool pe32Plus : {true, false}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        // Fields not named here keep the defaults of TestPe, and the tests below switch off only
        // the part they are about in the same way.
        const TestPe shape{.pe32Plus = pe32Plus};
        const Bytes file = shape.build();
        const formats::PeFile pe(file, "w.exe");
        EXPECT_EQ(pe.is64(), pe32Plus);
        EXPECT_EQ(pe.headersAt(), TestPe::headersAt);
        EXPECT_EQ(pe.fileAlignment(), 0x200u);
        EXPECT_EQ(pe.sizeOfHeaders(), TestPe::sizeOfHeaders);
        ASSERT_EQ(pe.sections().size(), 3u);
        EXPECT_EQ(pe.sections()[1].name, ".data");
        EXPECT_EQ(pe.sections()[1].rawOffset, TestPe::dataAt);
        // A section without bytes has a size in memory but no place in the file, so no offset in
        // the file can be computed for a symbol in it.
        EXPECT_FALSE(pe.sections()[2].hasBytes()) << ".bss";
        EXPECT_EQ(pe.imageEnd(), file.size()) << "the string table ends the image";
        EXPECT_EQ(pe.symbolTables().first, TestPe::symbolsAt);
        // The symbol's offset within .data is turned into an offset in the file, which is where a
        // constant can be overwritten.
        EXPECT_EQ(pe.dataSymbol("pictureOffset", 4).fileOffset, TestPe::dataAt + TestPe::offsetInData);
        const formats::PeDataSymbol budget = pe.dataSymbol("decodeBudget", 2);
        EXPECT_EQ(budget.fileOffset, TestPe::dataAt + TestPe::budgetInData);
        EXPECT_EQ(budget.section, ".data");
    }
    // Without symbols the debug record behind the sections ends the image.
    const Bytes stripped = TestPe{.withSymbols = false}.build();
    // The record is 0x20 bytes long and no section covers its end, so the image end has to take
    // debug data into account and not just the sections.
    EXPECT_EQ(formats::PeFile(stripped, "w.exe").imageEnd(), TestPe::debugDataAt + 0x20u);
}

// Each case spoils one field of an otherwise good program and names the start of the message
// expected. The checks run in some order, so a spoiled value has to get past the earlier ones to
// reach its own.
TEST(PeReader, RefusesWhatItCannotPlace) {
    const TestPe shape;
    // Offsets in the file of the fields to spoil: the data directories and the section headers of
    // .data and .text. In a section header, +16 is the size of the raw data, +20 its offset and
    // +24 the offset of the relocations.
    const size_t dirs = shape.directoriesAt(), data = shape.sectionAt(1), text = shape.sectionAt(0);
    const size_t debug = TestPe::dataAt + TestPe::debugInData;
    // Makes a function that writes value, width bytes wide, at offset at. The inner lambda copies
    // all three because it runs long after this call has returned.
    auto set = [](size_t at, uint64_t value, size_t width = 4) {
        return [=](Bytes& b) { TestPe::put(b, at, value, width); };
    };
    struct Case {
        const char* what;
        // A std::function, because the lambdas from set and those written out in the table have
        // different types.
        std::function<void(Bytes&)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"no MZ", set(0, 'X', 1), "w.exe: not a Windows program (no 'MZ' signature)"},
        {"DOS header cut short", [](Bytes& b) { b.resize(40); }, "w.exe: DOS header cut short, needs 64 bytes"},
        {"e_lfanew past the end", set(0x3C, 0x7FFFFFF0),
         "w.exe: PE headers at offset 2147483632 (e_lfanew) lie beyond the end of the file"},
        {"e_lfanew in the DOS header", set(0x3C, 0x20), "w.exe: PE headers at offset 32 lie inside the DOS header"},
        {"e_lfanew unaligned", set(0x3C, 0x82), "w.exe: PE headers at offset 130 are not on a 4-byte boundary"},
        {"a DOS program", set(TestPe::headersAt, 'X', 1),
         "w.exe: no PE signature at offset 128 (e_lfanew), needs a Windows program"},
        {"an object file", set(TestPe::coffAt + 18, 0, 2), "w.exe: COFF header does not mark an executable image"},
        {"no optional header", set(TestPe::coffAt + 16, 0, 2), "w.exe: optional header (0 bytes) is missing"},
        {"optional header magic", set(TestPe::optionalAt, 0x999, 2), "w.exe: optional header magic is 2457"},
        {"optional header too small", set(TestPe::coffAt + 16, 100, 2),
         "w.exe: optional header is 100 bytes, needs at least 112"},
        {"FileAlignment", set(TestPe::optionalAt + 36, 0x300), "w.exe: FileAlignment is 768, needs a power of two"},
        {"SectionAlignment", set(TestPe::optionalAt + 32, 0x100), "w.exe: SectionAlignment is 256"},
        {"too many sections", set(TestPe::coffAt + 2, 200, 2), "w.exe: has 200 sections, needs at most 96"},
        {"section table past the end", set(TestPe::coffAt + 2, 96, 2),
         "w.exe: section table (96 sections) runs past the end of the file"},
        {"SizeOfHeaders unaligned", set(TestPe::optionalAt + 60, 0x410),
         "w.exe: SizeOfHeaders is 1040, not a multiple of FileAlignment (512)"},
        {"SizeOfHeaders short of the headers", set(TestPe::optionalAt + 60, 0),
         "w.exe: SizeOfHeaders is 0, less than the headers' 512 bytes"},
        {"SizeOfHeaders past the end", set(TestPe::optionalAt + 60, 0x10000),
         "w.exe: SizeOfHeaders is 65536, past the end of the file"},
        {"section past the end", set(data + 16, 0x10000),
         "w.exe: section .data (65536 bytes at offset 1536) runs past the end of the file"},
        {"section unaligned", set(data + 20, 0x610),
         "w.exe: section .data starts at offset 1552, not on a FileAlignment (512) boundary"},
        {"section in the headers", set(text + 20, 0x200),
         "w.exe: section .text points at offset 512, outside the file behind its headers"},
        {"relocations past the end", set(text + 24, 0x7FFFFFF0),
         "w.exe: section .text points at offset 2147483632, outside the file behind its headers"},
        {"sections overlap", set(data + 20, 0x400), "w.exe: sections .text and .data overlap in the file"},
        {"section bytes without a place", set(data + 20, 0),
         "w.exe: section .data has 512 bytes but no place in the file"},
        {"symbols in the headers", set(TestPe::coffAt + 8, 0x100),
         "w.exe: COFF symbol table at offset 256 lies inside the headers"},
        {"symbols past the end", set(TestPe::coffAt + 12, 0x7FFFFFFF),
         "w.exe: COFF symbol table (2147483647 symbols at offset 2080) runs past the end of the file"},
        {"string table past the end", set(TestPe::stringsAt, 0xFFFFFF), "w.exe: COFF string table of 16777215"},
        {"string table without its size", set(TestPe::stringsAt, 2), "w.exe: COFF string table of 2 bytes"},
        {"symbols over a section", set(data + 16, 0x240),
         "w.exe: section .data overlaps the COFF symbol table in the file"},
        {"signed",
         [&](Bytes& b) {
             // A directory entry is 8 bytes, first the address and then the size. Entry 4 is the
             // certificate table, whose address is an offset in the file and not an RVA as in the
             // other entries.
             TestPe::put(b, dirs + 8 * 4, 0x900, 4);
             TestPe::put(b, dirs + 8 * 4 + 4, 16, 4);
         },
         "w.exe: is signed (a certificate table of 16 bytes), which moving its parts would invalidate; needs the "
         "unsigned program"},
        {"a directory in the headers",
         [&](Bytes& b) {
             // Entry 1 is the import table. RVA 0x100 lies below the first section, which starts
             // at 4096, so it falls in the headers.
             TestPe::put(b, dirs + 8 * 1, 0x100, 4);
             TestPe::put(b, dirs + 8 * 1 + 4, 0x20, 4);
         },
         "w.exe: its import table lies in the headers (RVA 256), which move; needs it in a section"},
        {"too many directories", set(dirs - 4, 17), "w.exe: optional header holds 17 data directories"},
        {"debug directory outside the sections", set(dirs + 8 * 6, 0x5000),
         "w.exe: debug directory at RVA 20480 lies outside every section's bytes in the file"},
        {"debug directory of part of an entry", set(dirs + 8 * 6 + 4, 30),
         "w.exe: debug directory is 30 bytes, not a whole number of 28-byte entries"},
        {"debug data past the end", set(debug + 24, 0x7FFFFF00),
         "w.exe: debug data at offset 2147483392 (32 bytes) lies outside the file behind its headers"},
        {"debug data in the headers", set(debug + 24, 0x100), "w.exe: debug data at offset 256 (32 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that no damage carries over into the next.
        Bytes file = shape.build();
        c.spoil(file);
        const std::string line = refusalOf(file);
        // Only the start is compared, so a case may leave out the end of a long message. A line
        // shorter than the expected text still fails, and the whole line is printed then.
        EXPECT_EQ(line.substr(0, c.message.size()), c.message) << line;
        // The refusal must be a single line.
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

// Unlike the table above, these files are accepted as a whole; the refusal comes only when a
// symbol is looked up. The messages are compared in full.
TEST(PeReader, FindsEachConstantOnceInsideItsSectionsBytes) {
    // COFF symbol records are 18 bytes, so this is the one at index 2. Within a record the value
    // is at +8, the section number at +12 and the count of auxiliary records at +17.
    const size_t second = TestPe::symbolsAt + 18 * 2;   // pictureOffset's record
    struct Case {
        const char* what;
        // Each case has its own shape, since a missing table or symbol is left out when the file
        // is built, while the other cases change bytes afterwards.
        TestPe shape;
        std::function<void(Bytes&)> spoil;
        const char* name;
        std::string message;
    };
    // Section numbers count from 1, so 3 is .bss, the third section, and 9 does not exist. The
    // number is signed 16 bits: 0xFFFF reads as -1. Clearing the auxiliary count of the first
    // record makes the record behind it count as a symbol of its own, which gives the second
    // definition.
    const Case cases[] = {
        {"stripped", TestPe{.withSymbols = false}, [](Bytes&) {}, "pictureOffset",
         "w.exe: has no COFF symbol table (stripped?), needs pictureOffset"},
        {"missing", TestPe{.withBudget = false}, [](Bytes&) {}, "decodeBudget",
         "w.exe: symbol decodeBudget not found in the COFF symbol table"},
        {"in .bss", TestPe{}, [&](Bytes& b) { TestPe::put(b, second + 12, 3, 2); }, "pictureOffset",
         "w.exe: symbol pictureOffset lies in .bss, which has no bytes in the file, needs an initialised one"},
        {"past its section's data", TestPe{}, [&](Bytes& b) { TestPe::put(b, second + 8, 0x7E, 4); }, "pictureOffset",
         "w.exe: symbol pictureOffset (4 bytes at 126) lies outside the bytes of .data in the file"},
        {"defined twice", TestPe{}, [](Bytes& b) { b[TestPe::symbolsAt + 17] = 0; }, "pictureOffset",
         "w.exe: symbol pictureOffset is defined 2 times, needs exactly one"},
        {"no such section", TestPe{}, [&](Bytes& b) { TestPe::put(b, second + 12, 9, 2); }, "pictureOffset",
         "w.exe: symbol pictureOffset has no section (number 9), needs one with bytes in the file"},
        {"absolute", TestPe{}, [&](Bytes& b) { TestPe::put(b, second + 12, 0xFFFF, 2); }, "pictureOffset",
         "w.exe: symbol pictureOffset has no section (number -1), needs one with bytes in the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = c.shape.build();
        c.spoil(file);
        // The width follows from the name's first letter: pictureOffset is a 4-byte constant,
        // decodeBudget a 2-byte one.
        EXPECT_EQ(symbolRefusalOf(file, c.name, c.name[0] == 'p' ? 4 : 2), c.message);
    }
    // A reference (section 0) is no definition: the one definition is found.
    Bytes file = TestPe{}.build();
    TestPe::put(file, TestPe::symbolsAt + 18 + 12, 0, 2);
    EXPECT_EQ(formats::PeFile(file, "w.exe").dataSymbol("pictureOffset", 4).fileOffset,
              TestPe::dataAt + TestPe::offsetInData);
}

// A DOS program with a 64-byte header and an image of `imageBytes`.
Bytes stub(size_t imageBytes) {
    Bytes b = formats::mzHeader(imageBytes, formats::peStubHeaderBytes);
    // The pattern repeats only after 256 bytes, since 7 is odd, so bytes lost or shifted in the
    // move would show in the comparison.
    for (size_t i = 0; i < imageBytes; ++i) b.push_back(static_cast<uint8_t>(i * 7));
    return b;
}

// Moves the same program behind stubs of three sizes, then checks the result both through the
// returned numbers and by reading it with PeFile again.
TEST(PeWriter, MovesTheProgramBehindTheStubWithEveryOffsetCorrected) {
    // A stub that fits the old headers' room, one that takes one FileAlignment
    // more, one that takes two.
    for (const size_t imageBytes : {size_t{40}, size_t{904}, size_t{1500}}) {
        SCOPED_TRACE("stub image of " + std::to_string(imageBytes) + " bytes");
        const Bytes original = TestPe{}.build();
        const formats::PeFile pe(original, "w.exe");
        const Bytes dos = stub(imageBytes);
        const formats::MovedPe moved = pe.movedBehind(dos, "dos.elf");
        const Bytes& b = moved.bytes;
        // The PE headers start at the next multiple of 8 behind the stub. With its 64-byte header
        // the stub of 1500 is 1564 bytes long, so they start at 1568; 104 and 968 are multiples
        // already.
        EXPECT_EQ(moved.headersAt, (dos.size() + 7) / 8 * 8);
        EXPECT_EQ(moved.sizeOfHeaders % 0x200, 0u);
        EXPECT_EQ(moved.shift, moved.sizeOfHeaders - TestPe::sizeOfHeaders);
        // The PE headers take 384 bytes: they start at 128 and end at 512 in the original, whose
        // SizeOfHeaders is 1024. Behind 968 bytes they end at 1352, rounded up to 1536, a shift of
        // 0x200. From 1568 they end at 1952, rounded up to 2048, a shift of 0x400. Behind 104
        // bytes they would fit in 512, but the size does not shrink and nothing shifts.
        EXPECT_EQ(moved.shift, imageBytes == 40 ? 0u : imageBytes == 904 ? 0x200u : 0x400u);
        // The stub as it was, but for e_lfanew.
        Bytes stubPart(b.begin(), b.begin() + static_cast<ptrdiff_t>(dos.size()));
        EXPECT_EQ(TestPe::get(stubPart, 0x3C, 4), moved.headersAt);
        // The stub's own header has 0 in this field, so clearing it in the copy lets the rest be
        // compared byte for byte.
        TestPe::put(stubPart, 0x3C, 0, 4);
        EXPECT_EQ(stubPart, dos);

        // Reading the result again puts it through all the constructor's checks for bounds,
        // alignment and overlap, which a stale offset could trip.
        const formats::PeFile again(b, "moved.exe");
        EXPECT_EQ(again.headersAt(), moved.headersAt);
        EXPECT_EQ(again.sizeOfHeaders(), moved.sizeOfHeaders);
        // The string table still ends the file, so nothing was lost or added behind it.
        EXPECT_EQ(again.imageEnd(), b.size());
        for (size_t i = 0; i < pe.sections().size(); ++i) {
            const formats::PeSection& was = pe.sections()[i];
            const formats::PeSection& is = again.sections()[i];
            SCOPED_TRACE(was.name);
            // Only places in the file move. Addresses in memory stay, because code and data refer
            // to each other by them.
            EXPECT_EQ(is.virtualAddress, was.virtualAddress);
            if (!was.hasBytes()) {
                // An offset of 0 means no place in the file and must stay 0; adding the shift
                // would give .bss a place it does not have.
                EXPECT_EQ(is.rawOffset, 0u);
                continue;
            }
            EXPECT_EQ(is.rawOffset, was.rawOffset + moved.shift);
            // All but the debug record's pointer, which follows its bytes.
            Bytes wasBytes(original.begin() + was.rawOffset, original.begin() + was.rawOffset + was.rawSize);
            Bytes isBytes(b.begin() + is.rawOffset, b.begin() + is.rawOffset + is.rawSize);
            if (was.name == ".data") {
                // Offset 24 in a 28-byte debug directory entry is the file offset of its data. It
                // is cleared on both sides because it is the one field in .data that has to differ
                // whenever the shift is not 0.
                TestPe::put(wasBytes, TestPe::debugInData + 24, 0, 4);
                TestPe::put(isBytes, TestPe::debugInData + 24, 0, 4);
            }
            EXPECT_EQ(isBytes, wasBytes);
        }
        EXPECT_EQ(again.symbolTables().first, TestPe::symbolsAt + moved.shift);
        // The constants must still be found after the move, at an offset larger by the same shift.
        EXPECT_EQ(again.dataSymbol("decodeBudget", 2).fileOffset, TestPe::dataAt + TestPe::budgetInData + moved.shift);
        // The debug record's pointer follows its bytes.
        const size_t debug = TestPe::dataAt + moved.shift + TestPe::debugInData;
        const size_t record = static_cast<size_t>(TestPe::get(b, debug + 24, 4));
        EXPECT_EQ(record, TestPe::debugDataAt + moved.shift);
        // Checks the 0x20 bytes themselves: a corrected pointer is of no use if the data it points
        // at did not move along.
        EXPECT_TRUE(std::equal(b.begin() + static_cast<ptrdiff_t>(record),
                               b.begin() + static_cast<ptrdiff_t>(record + 0x20),
                               original.begin() + TestPe::debugDataAt));
        // The signature (4 bytes) and the COFF header (20) come before the optional header, and
        // the checksum is 64 bytes into that, in PE32 and PE32+ alike.
        EXPECT_EQ(moved.checksumAt, moved.headersAt + 24 + 64);
    }
}

TEST(PeWriter, RefusesAStubItCannotPlace) {
    const Bytes original = TestPe{}.build();
    const formats::PeFile pe(original, "w.exe");
    try {
        // The stub is 5064 bytes; with 384 bytes of PE headers that makes 5448, rounded up to
        // 5632. The headers are mapped from RVA 0, so they would run into the section at 4096,
        // which cannot move in memory.
        pe.movedBehind(stub(5000), "dos.elf");
        ADD_FAILURE() << "headers past the first section accepted";
    } catch (const formats::Refusal& e) {
        EXPECT_EQ(std::string(e.what()),
                  "w.exe: headers of 5632 bytes behind the DOS program reach its first section at RVA 4096, needs "
                  "them below it");
    }
    try {
        // Without the second argument the MZ header is 32 bytes, but e_lfanew is at 0x3C and needs
        // a header of 64. The message names dos.elf, since here the stub is at fault and not the
        // program.
        pe.movedBehind(formats::mzHeader(100), "dos.elf");
        ADD_FAILURE() << "a 32-byte MZ header accepted";
    } catch (const formats::Refusal& e) {
        EXPECT_EQ(std::string(e.what()), "dos.elf: a DOS stub needs an MZ header of at least 64 bytes");
    }
}

TEST(PeChecksum, SumsTheWordsWithoutItselfAndAddsTheLength) {
    // Words 0x0001, 0xFFFF (carry folds back in), the checksum's own four bytes
    // skipped, and an odd last byte: 1 + 0xFFFF -> 0x10000 -> 1; + 0x0005 = 6; + 9 bytes.
    Bytes file = {0x01, 0x00, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC, 0xDD, 0x05};
    // The second argument is the offset of the checksum field. What it held before is left out of
    // the sum and then overwritten with the result.
    formats::writePeChecksum(file, 4);
    // The sum and the length are kept apart to show both parts. The length counts all nine bytes,
    // the four of the checksum included.
    EXPECT_EQ(TestPe::get(file, 4, 4), 6u + 9u);
}

}   // namespace
