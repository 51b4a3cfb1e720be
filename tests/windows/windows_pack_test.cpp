// One file for Windows and DOS: the DOS program in front, its header grown
// to point at the Windows program moved behind it, the picture last; both
// programs' constants read back. Through the library, torpak-pack --windows,
// torpak-make --windows and torpak-render.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/elf.h"
#include "formats/error.h"
#include "formats/mz.h"
#include "formats/packed_file.h"
#include "formats/pcx.h"
#include "formats/pe.h"
#include "tests/dos/test_elf.h"
#include "tests/pack/support.h"
#include "tests/windows/test_pe.h"

namespace {

using formats::Bytes;
using packtest::Finished;
using packtest::readBytes;
using packtest::runProcess;
using packtest::TempDir;
using packtest::writeBytes;
using testpe::TestPe;

// Paths the build passes in as macros. dosElf is the linked DOS program that goes into a pack;
// dosExe is a finished DOS executable the resulting stub is held against, so the two must stem
// from the same link.
const std::string packTool = TORPAK_PACK_TOOL;
const std::string makeTool = TORPAK_MAKE_TOOL;
const std::string renderTool = TORPAK_RENDER_TOOL;
const std::string dosElf = TORPAK_DOS_ELF;
const std::string dosExe = TORPAK_DOS_EXE;
const std::string picturePath = TORPAK_PICTURE;
const std::string fixtureProgram = TORPAK_WINDOWS_FIXTURE;
const std::string combinedExe = TORPAK_WINDOWS_DOS_EXE;

uint64_t field(const Bytes& b, size_t at, size_t width) {
    return formats::readLittleEndian(b, at, width);
}

// The bytes of `a` and `b` over [from, to) are equal but at the offsets in `except`, each `width` wide.
void expectEqualBut(const Bytes& a, size_t aAt, const Bytes& b, size_t bAt, size_t bytes,
                    const std::vector<std::pair<size_t, size_t>>& except) {
    // ASSERT leaves this function but not its caller; it keeps the loop's indexes inside both
    // buffers.
    ASSERT_LE(aAt + bytes, a.size());
    ASSERT_LE(bAt + bytes, b.size());
    size_t differing = 0;
    for (size_t i = 0; i < bytes; ++i) {
        // The offsets in `except` count from the start of the compared range, not of the file:
        // with {0x10, 4} the bytes 10h to 13h may differ.
        const bool excepted =
            std::any_of(except.begin(), except.end(), [&](auto e) { return i >= e.first && i < e.first + e.second; });
        // The increment comes after both conditions, so a byte counts only when it is not excepted
        // and really differs. The first three are reported one by one; the total below covers the
        // rest.
        if (!excepted && a[aAt + i] != b[bAt + i] && ++differing <= 3)
            ADD_FAILURE() << "byte " << i << " differs: " << int(a[aAt + i]) << " against " << int(b[bAt + i]);
    }
    EXPECT_EQ(differing, 0u);
}

formats::PackInput syntheticInput() {
    // Made in memory from the two synthetic programs and a blank picture, so no built program is
    // needed. The paths are labels that refusals print in front of their message. pictureLayout is
    // derived from the encoded bytes and so has to be set after them.
    formats::PackInput in;
    in.executablePath = "w.exe";
    in.executable = TestPe{}.build();
    in.dosLinkPath = "dos.elf";
    in.dosLink = testelf::TestElf{}.build();
    in.picturePath = "blank.pcx";
    in.picture = formats::encodePcx(formats::PicturePixels{}, formats::Palette8{});
    in.pictureLayout = formats::checkPicture(in.picture, in.picturePath);
    return in;
}

// The checks any file for Windows and DOS passes against the DOS program
// `dos` (packMz's of the same link) and the Windows program it was made of.
void expectCombined(const formats::PackedFile& out, const Bytes& dos, const Bytes& windows, const Bytes& picture) {
    const Bytes& b = out.bytes;
    const formats::MzLayout dosLayout = formats::readMzLayout(dos, "dos");
    // The load image is the DOS executable without its header. The headers may differ in size, so
    // the image is compared from byte 64 in one file and from dosLayout.headerBytes in the other.
    const size_t image = dosLayout.executableBytes - dosLayout.headerBytes;
    // The stub: the same DOS program under a header of four paragraphs.
    EXPECT_EQ(formats::packedKindOf(b), formats::PackedKind::windows);
    EXPECT_EQ(formats::packedKindOf(dos), formats::PackedKind::mz);
    // Four paragraphs of 16 bytes reach up to 40h, which makes room for the pointer to the PE
    // headers at 3Ch.
    EXPECT_EQ(field(b, 0x08, 2), 4u);
    const formats::MzLayout layout = formats::readMzLayout(b, "w.exe");
    EXPECT_EQ(layout.headerBytes, 64u);
    EXPECT_EQ(layout.executableBytes, 64 + image);
    EXPECT_EQ(field(b, 0x18, 2), 0x40u) << "relocation table pointer behind the grown header";
    // Bytes 0Ah to 17h. The fields in front of them include the executable's size and the header's
    // size, which change with a larger header, so they are left out here.
    expectEqualBut(b, 0x0A, dos, 0x0A, 0x18 - 0x0A, {});   // allocation, SS:SP, checksum, CS:IP
    EXPECT_TRUE(std::all_of(b.begin() + 0x1C, b.begin() + 0x3C, [](uint8_t v) { return v == 0; }));
    // The load image: byte for byte the DOS program's, but for its two constants.
    const size_t offsetAt = out.constants[0].fileOffset - 64, budgetAt = out.constants[1].fileOffset - 64;
    expectEqualBut(b, 64, dos, dosLayout.headerBytes, image, {{offsetAt, 4}, {budgetAt, 2}});
    // The Windows program behind it, on its boundary, its sections' bytes unchanged but for the constants.
    const size_t headersAt = static_cast<size_t>(field(b, 0x3C, 4));
    // The next multiple of 8: a stub ending at 1003 puts the PE headers at (1003 + 7) / 8 * 8 =
    // 1008, and one ending at 1000 leaves no gap.
    EXPECT_EQ(headersAt, (64 + image + 7) / 8 * 8);
    const formats::PeFile was(windows, "windows"), is(b, "w.exe");
    EXPECT_EQ(is.headersAt(), headersAt);
    EXPECT_EQ(is.fileAlignment(), was.fileAlignment());
    // The DOS program in front counts as part of the PE's headers, so SizeOfHeaders grows and the
    // raw offsets move by the same amount. The shift must be a multiple of the file alignment, or
    // the sections would lose theirs. With an alignment of 200h, growth from 400h to 1200h is a
    // shift of E00h, seven units.
    const size_t shift = is.sizeOfHeaders() - was.sizeOfHeaders();
    EXPECT_EQ(shift % was.fileAlignment(), 0u);
    // The loop below indexes both lists by the count of one.
    ASSERT_EQ(is.sections().size(), was.sections().size());
    const size_t peOffsetAt = out.constants[2].fileOffset, peBudgetAt = out.constants[3].fileOffset;
    for (size_t i = 0; i < was.sections().size(); ++i) {
        const formats::PeSection &s = was.sections()[i], &t = is.sections()[i];
        SCOPED_TRACE(s.name);
        // A section such as .bss has no bytes in the file, so there is no raw offset to shift.
        if (!s.hasBytes()) continue;
        EXPECT_EQ(t.rawOffset, s.rawOffset + shift);
        EXPECT_EQ(t.rawOffset % was.fileAlignment(), 0u);
        // Both exceptions are passed for each section, though the constants need not lie in it.
        // For a section in front of them the offset falls past its end; for one behind them the
        // unsigned subtraction wraps to a huge number that no index reaches.
        expectEqualBut(b, t.rawOffset, windows, s.rawOffset, s.rawSize,
                       {{peOffsetAt - t.rawOffset, 4}, {peBudgetAt - t.rawOffset, 2}});
    }
    // The pair is offset and size. The header's pointer to the symbols moves with the sections,
    // while the bytes of the tables stay as they were.
    EXPECT_EQ(is.symbolTables().first, was.symbolTables().first + shift);
    expectEqualBut(b, is.symbolTables().first, windows, was.symbolTables().first, was.symbolTables().second, {});
    // The picture, unchanged, at the end; both programs point at its pixels.
    EXPECT_EQ(is.imageEnd() + picture.size(), b.size());
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), b.end() - static_cast<ptrdiff_t>(picture.size())));
    // The offset counts from the start of the whole file to the first byte behind the PCX header,
    // so both programs hold the same number.
    const uint32_t pixels = static_cast<uint32_t>(is.imageEnd() + formats::pcxHeaderBytes);
    EXPECT_EQ(out.buildConstants.pictureOffset, pixels);
    ASSERT_EQ(out.constants.size(), 4u);
    for (const formats::LayoutConstant& c : out.constants) {
        // Keeps as many bits as the field has: a width of 2 gives FFFFh, 4 gives FFFFFFFFh. The
        // value is widened to 64 bits, and bits above the field must not enter the comparison.
        const uint64_t mask = (uint64_t{1} << (8 * c.width)) - 1;
        EXPECT_EQ(field(b, c.fileOffset, c.width), static_cast<uint64_t>(c.value) & mask) << c.name;
    }
    // Finds the constant by name in the finished file's symbol table, so this does not rely on the
    // places the packer reported.
    EXPECT_EQ(field(b, is.dataSymbol("pictureOffset", 4).fileOffset, 4), pixels);
    EXPECT_EQ(field(b, 64 + offsetAt, 4), pixels);
    EXPECT_EQ(formats::readBuildConstants(b, "w.exe"), out.buildConstants);
    // The checksum stands for the whole file as written.
    const size_t checksumAt = headersAt + 24 + 64;
    // A checksum of 0 in the input means it has none, and the check is passed over. Otherwise
    // summing a copy again must give the stored value, so the packer has to write the checksum
    // after the constants and the picture are in place.
    if (field(windows, was.headersAt() + 24 + 64, 4) != 0) {
        Bytes again = b;
        formats::writePeChecksum(again, checksumAt);
        EXPECT_EQ(field(again, checksumAt, 4), field(b, checksumAt, 4));
    }
}

TEST(WindowsPack, PutsTheWindowsProgramBehindTheDosOneAndThePictureLast) {
    const formats::PackInput in = syntheticInput();
    // packMz takes the DOS link as its executable, while the Windows pack takes it from dosLink.
    // Both must start from the same link, or the stubs could not match.
    formats::PackInput dosIn = in;
    dosIn.executable = in.dosLink;
    expectCombined(formats::pack(in, formats::PackFormat::windows), formats::packMz(dosIn).bytes, in.executable,
                   in.picture);
}

TEST(WindowsPack, TheDeliveredDosProgramIsTheStub) {
    const formats::PackInput in = formats::readPackInput(fixtureProgram, picturePath, dosElf);
    const formats::PackedFile out = formats::packWindows(in);
    expectCombined(out, readBytes(dosExe), in.executable, in.picture);
#if TORPAK_WINDOWS_FIXTURE_IS_REAL
    // The PE checksum as mingw's linker wrote it, computed again.
    const formats::PeFile pe(in.executable, fixtureProgram);
    // TestPe puts 1234h into this field without summing anything, so the comparison needs a
    // program from a real linker. The field must not be 0 either, as expectCombined would then
    // skip its own checksum test.
    const size_t checksumAt = pe.headersAt() + 24 + 64;
    Bytes again = in.executable;
    formats::writePeChecksum(again, checksumAt);
    EXPECT_NE(field(in.executable, checksumAt, 4), 0u);
    EXPECT_EQ(field(again, checksumAt, 4), field(in.executable, checksumAt, 4));
#endif
}

// The line `work` is refused with.
std::string refusalOf(const std::function<void()>& work) {
    // An exception of another type passes through and fails the test by itself. If nothing is
    // thrown, the failure is recorded here, and the empty string makes the caller's search for its
    // message fail as well.
    try {
        work();
        ADD_FAILURE() << "accepted";
        return "";
    } catch (const formats::Refusal& e) {
        return e.what();
    }
}

TEST(WindowsPack, RefusesWhatItCannotCombine) {
    struct Case {
        const char* what;
        std::function<void(formats::PackInput&)> spoil;
        std::string message;
    };
    // The messages are searched for anywhere in the refusal. The second starts behind the byte
    // count, which there is the size of the picture. In the first the count is exactly the 10
    // bytes appended, so the debug record and symbol tables behind the sections have to count as
    // part of the image.
    const Case cases[] = {
        {"something appended", [](formats::PackInput& in) { in.executable.resize(in.executable.size() + 10, 1); },
         "w.exe: 10 bytes follow the PE image (already packed?), needs the bare program"},
        {"packed already", [](formats::PackInput& in) { in.executable = formats::packWindows(syntheticInput()).bytes; },
         " bytes follow the PE image (already packed?), needs the bare program"},
        {"the ELF for the Windows program", [](formats::PackInput& in) { in.executable = in.dosLink; },
         "w.exe: an ELF file, needs the Windows program (PE); the DOS link is the other input"},
        {"the PE for the DOS link", [](formats::PackInput& in) { in.dosLink = in.executable; },
         "dos.elf: not an ELF file (no 7Fh 'ELF' signature), needs the linked DOS load image"},
        {"stripped", [](formats::PackInput& in) { in.executable = TestPe{.withSymbols = false}.build(); },
         "w.exe: has no COFF symbol table (stripped?), needs pictureOffset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        formats::PackInput in = syntheticInput();
        c.spoil(in);
        const std::string line = refusalOf([&] { formats::pack(in, formats::PackFormat::windows); });
        EXPECT_NE(line.find(c.message), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos);
    }
}

TEST(WindowsPack, ReadsNoConstantsFromASpoiledFile) {
    // Its constants tell the cases below where to spoil; each case works on a copy of its bytes.
    const formats::PackedFile good = formats::packWindows(syntheticInput());
    struct Case {
        const char* what;
        std::function<void(Bytes&)> spoil;
        std::string message;
    };
    // Flipping one bit makes the Windows offset disagree with the picture's place. Six zeros cover
    // the DOS offset's four bytes and the two behind them. Without the 'P' of its signature the
    // Windows program is not recognized, so the file is read as a plain DOS executable and the
    // message names that. The section count lies 6 bytes into the PE headers, behind the signature
    // and the 2-byte machine type.
    const Case cases[] = {
        {"the Windows program's offset", [&](Bytes& b) { b[good.constants[2].fileOffset] ^= 1; },
         "t.exe: the Windows program holds the offset"},
        {"the DOS program's constants",
         [&](Bytes& b) { std::fill_n(b.begin() + static_cast<ptrdiff_t>(good.constants[0].fileOffset), 6, 0); },
         "t.exe: a DOS executable whose load image does not hold the picture's offset"},
        {"the picture cut short", [](Bytes& b) { b.resize(b.size() - 100); },
         "t.exe: the picture behind the Windows program: "},
        {"its PE headers spoilt", [&](Bytes& b) { b[field(b, 0x3C, 4)] = 'X'; },
         "t.exe: the picture behind the DOS executable: "},
        {"its sections spoilt", [&](Bytes& b) { TestPe::put(b, field(b, 0x3C, 4) + 6, 200, 2); },
         "t.exe: has 200 sections, needs at most 96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = good.bytes;
        c.spoil(file);
        const std::string line = refusalOf([&] { formats::readBuildConstants(file, "t.exe"); });
        // The message must open the refusal; any detail that follows it is not compared.
        EXPECT_EQ(line.substr(0, c.message.size()), c.message) << line;
    }
}

// --- the tools ------------------------------------------------------------------

TEST(PackWindowsCli, WritesWhatTheLibraryPacks) {
    TempDir dir;
    const std::string windows = (dir / "w.exe").string(), out = (dir / "torpak!.exe").string();
    writeBytes(windows, TestPe{}.build());
    // The DOS link comes first, then the Windows program, the picture and the output.
    const Finished run = runProcess({packTool, "--windows", dosElf, windows, picturePath, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char* part : {"MZ header", "load image", "PE headers", "PE sections", "COFF symbols", "PCX header",
                             "DOS pictureOffset", "PE decodeBudget"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " missing from\n" << run.out;
    EXPECT_EQ(readBytes(out), formats::packWindows(formats::readPackInput(windows, picturePath, dosElf)).bytes);
}

TEST(PackWindowsCli, RefusesABadCommandLineOrProgramInOneLine) {
    TempDir dir;
    const std::string windows = (dir / "w.exe").string(), out = (dir / "torpak!.exe").string();
    writeBytes(windows, TestPe{}.build());
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string line;
    };
    // With the programs swapped, the Windows one is read as the DOS link, so the refusal names its
    // path. The last case leaves its line empty: its wording is not compared, the other checks
    // still apply.
    const Case cases[] = {
        {"three paths",
         {"--windows", windows, picturePath, out},
         "torpak-pack: needs 4 paths (DOS-LINK EXECUTABLE PICTURE OUTPUT), got 3 (see --help)"},
        {"both formats",
         {"--windows", "--dos", dosElf, windows, picturePath, out},
         "torpak-pack: --dos and --windows: one format"},
        {"the programs swapped",
         {"--windows", windows, dosElf, picturePath, out},
         "torpak-pack: " + windows + ": not an ELF file (no 7Fh 'ELF' signature), needs the linked DOS load image"},
        {"the output one of the inputs", {"--windows", dosElf, windows, picturePath, windows}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {packTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Finished run = runProcess(argv);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
        if (!c.line.empty()) {
            EXPECT_EQ(run.err, c.line + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(out));
        // In the last case the output path is the Windows program itself, so this is the check
        // that shows nothing was written over it.
        EXPECT_EQ(readBytes(windows), TestPe{}.build()) << "an input changed";
    }
}

// The virtual PC's loader finds the picture in the file for Windows and DOS
// as in the Linux one of the same picture: the render is the same.
TEST(PackWindowsCli, RendersAsTheLinuxProgramOfTheSamePicture) {
    TempDir dir;
    const std::string mine = (dir / "windows.idx").string(), linux = (dir / "linux.idx").string();
    const Finished a = runProcess({renderTool, combinedExe, "--indices", mine}, ".", 120);
    const Finished b = runProcess({renderTool, TORPAK_DELIVERED, "--indices", linux}, ".", 120);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // The picture lies behind different programs in the two files, so equal indices mean that its
    // place was found in each layout.
    EXPECT_EQ(readBytes(mine), readBytes(linux));
}

TEST(MakeWindowsCli, MakesTheDosProgramItMakesWithDosInFront) {
    TempDir dir;
    // Both outputs have the same file name and so need a directory each.
    std::filesystem::create_directories(dir / "w");
    std::filesystem::create_directories(dir / "d");
    const std::string windows = (dir / "w" / "torpak!.exe").string(), dos = (dir / "d" / "torpak!.exe").string();
    const Finished w = runProcess({makeTool, "--windows", "--program", fixtureProgram, picturePath, "-o", windows});
    ASSERT_EQ(w.exitCode, 0) << w.err;
    EXPECT_NE(w.out.find("(Windows and DOS, "), std::string::npos) << w.out;
    const Finished d = runProcess({makeTool, "--dos", picturePath, "-o", dos});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    const Bytes made = readBytes(windows), madeDos = readBytes(dos);
    const pc::BuildConstants constants = formats::readBuildConstants(made, windows);
    // Equal budgets are also why the load images below may differ in the four offset bytes alone,
    // where expectCombined exempts the budget too.
    EXPECT_EQ(constants.decodeBudget, formats::readBuildConstants(madeDos, dos).decodeBudget);
    // The same picture behind the same DOS program.
    ASSERT_NO_THROW(formats::checkPicture(formats::ByteView(made).subspan(constants.pictureOffset - 128), windows));
    // pictureOffset points behind the PCX header of 128 bytes. With an offset of 10128 in a file
    // of 30000 bytes, the picture starts at 10000 and is 20000 bytes long. The same count from the
    // end finds it in the DOS file, whose offset is another.
    const size_t pictureBytes = made.size() - (constants.pictureOffset - 128);
    EXPECT_TRUE(std::equal(made.end() - static_cast<ptrdiff_t>(pictureBytes), made.end(),
                           madeDos.end() - static_cast<ptrdiff_t>(pictureBytes)));
    const formats::MzLayout mz = formats::readMzLayout(madeDos, dos);
    const size_t image = mz.executableBytes - mz.headerBytes;
    // pictureOffsetAt, read from the link, counts from the start of the load image, as the
    // compared ranges do, so it needs no correction for either header.
    const formats::DosLoadImage load = formats::readDosLoadImage(readBytes(dosElf), dosElf);
    expectEqualBut(made, 64, madeDos, mz.headerBytes, image, {{load.pictureOffsetAt, 4}});

    const Finished both = runProcess({makeTool, "--windows", "--dos", picturePath, "-o", windows});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.err, "torpak-make: --dos and --windows: one kind of program\n");
}

}   // namespace
