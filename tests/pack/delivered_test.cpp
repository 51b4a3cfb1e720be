// The delivered torpak!.exe: its layout, its constants, and what the program
// puts on the screen from it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "formats/elf.h"
#include "formats/error.h"
#include "formats/files.h"
#include "formats/packed_file.h"
#include "formats/pcx.h"
#include "platform/host/launch.h"
#include "tests/pack/support.h"

namespace {

using packtest::Finished;
using packtest::readBytes;
using packtest::runProcess;
using packtest::TempDir;
using packtest::writeBytes;

// Checks the packed executable in three ways: byte by byte against the linked program and the
// picture it was made from, by running the start-up code on a virtual PC up to the first key
// check, and by running the real file as a process. The fixture loads the three files, and its
// screenFrom turns a folder into a screen image that can be compared; a test prepares the folder
// first where it needs an altered copy. The last two tests cover a program that cannot find its
// own file.
const std::filesystem::path deliveredPath = TORPAK_DELIVERED;
constexpr size_t frameWindowBytes = 65536;
const std::string missingLine = "torpak!.exe: picture not found; run torpak!.exe from its own directory\r\n";

// The constants the packer wrote into a file, read from its symbols.
pc::BuildConstants readConstants(const std::filesystem::path& path) {
    // A refusal is recorded as a non-fatal failure and default constants come back, so the calling
    // test is marked as failed but runs on.
    try {
        return formats::readBuildConstants(formats::readWholeFile(path.string(), formats::maxExecutableBytes),
                                           path.string());
    } catch (const formats::Refusal& e) {
        ADD_FAILURE() << e.what();
        return {};
    }
}

// GoogleTest builds a new fixture for each test, so all three files are read again each time and
// the tests share no state.
class Delivered : public ::testing::Test {
protected:
    const formats::Bytes file = readBytes(deliveredPath);
    const formats::Bytes program = readBytes(TORPAK_PROGRAM);
    const formats::Bytes picture = readBytes(TORPAK_PICTURE);

    // Frame window and DAC at the first key check: the program, with the
    // delivered file's constants, run from `dir` as torpak!.exe runs.
    formats::Bytes screenFrom(const std::filesystem::path& dir) const {
        // The constants are those of the delivered file even when the torpak!.exe in `dir` has
        // been altered.
        vpc::VirtualPc pc;
        pc.setCurrentDirectory(dir);
        const torpak::StartUp run = torpak::runUntilFirstKeyCheck(pc, readConstants(deliveredPath));
        EXPECT_TRUE(run.atFirstCheck) << "ended with " << int(run.end.returnCode) << ": " << pc.standardOutput();
        // An empty result tells the callers that the run ended early; they check for 65536 + 768 =
        // 66304 bytes before they rely on the content.
        if (!run.atFirstCheck) return {};
        formats::Bytes screen(run.atFirstCheck->screen.begin(), run.atFirstCheck->screen.end());
        screen.insert(screen.end(), run.atFirstCheck->dac.begin(), run.atFirstCheck->dac.end());
        return screen;
    }
};

TEST_F(Delivered, IsTheProgramFollowedByThePicture) {
    // Later steps rest on this size: std::equal and the byte loop read `file` without checking its
    // end, so a mismatch must stop the test here.
    ASSERT_EQ(file.size(), program.size() + picture.size());
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), file.begin() + program.size()));
    EXPECT_EQ(formats::ElfFile(file, "torpak!.exe", formats::ElfClass::bits64).imageEnd(), program.size());

    const formats::PcxLayout layout = formats::checkPicture(picture, "the delivered picture");
    const pc::BuildConstants c = readConstants(deliveredPath);
    // 128 is the size of the PCX header, so the offset points at the first run-length byte, not at
    // the start of the picture.
    EXPECT_EQ(c.pictureOffset, program.size() + 128);
    EXPECT_EQ(c.decodeBudget, static_cast<int>(layout.compressedBytes) - 1);
    EXPECT_EQ(file[c.pictureOffset - 128], 0x0A);
    EXPECT_EQ(file[c.pictureOffset + layout.compressedBytes], 0x0C);   // the decoder stops right before the trailer

    // Only the six bytes of the two constants differ from the linked program.
    const formats::ElfFile linked(program, "program", formats::ElfClass::bits64);
    const auto offset = linked.dataSymbol("pictureOffset", 4);
    const auto budget = linked.dataSymbol("decodeBudget", 2);
    std::vector<size_t> changed;
    for (size_t i = 0; i < program.size(); ++i)
        if (file[i] != program[i]) changed.push_back(i);
    // A patched byte may happen to equal its placeholder, so fewer than six changes are accepted,
    // but none may lie outside the two half-open ranges.
    for (size_t at : changed) {
        const bool inOffset = at >= offset.fileOffset && at < offset.fileOffset + 4;
        const bool inBudget = at >= budget.fileOffset && at < budget.fileOffset + 2;
        EXPECT_TRUE(inOffset || inBudget) << "byte " << at << " changed";
    }
    EXPECT_EQ(readConstants(TORPAK_PROGRAM).pictureOffset, 1064u);   // the placeholders, untouched in the linked file
    EXPECT_EQ(readConstants(TORPAK_PROGRAM).decodeBudget, 15649);
}

// An independent decoder reads the appended part as a complete PCX file, and
// its pixels are what the program draws, all 64000.
TEST_F(Delivered, ScreenAfterStartUpEqualsTheAppendedPcx) {
    TempDir dir;
    formats::Bytes pcx(file.begin() + static_cast<std::ptrdiff_t>(program.size()), file.end());
    // A trailer of 256 distinct colours turns the decoder's colours back into indices.
    for (int i = 0; i < 256; ++i) {
        // The colours sit three bytes apart in the last 768 bytes. Red carries the index itself,
        // green and blue follow from it: index 16 becomes (16, 239, 74).
        uint8_t* rgb = &pcx[pcx.size() - 768 + i * 3];
        rgb[0] = static_cast<uint8_t>(i);
        rgb[1] = static_cast<uint8_t>(255 - i);
        rgb[2] = static_cast<uint8_t>(i ^ 0x5A);
    }
    writeBytes(dir / "appended.pcx", pcx);
    const Finished decoded = runProcess({"/bin/sh", "-c", std::string(TORPAK_PCXTOPPM) + " appended.pcx"}, dir.path());
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const std::string header = "P6\n320 200\n255\n";
    ASSERT_EQ(decoded.out.substr(0, header.size()), header);
    ASSERT_EQ(decoded.out.size(), header.size() + 64000 * 3);

    const formats::Bytes screen = screenFrom(deliveredPath.parent_path());
    ASSERT_EQ(screen.size(), frameWindowBytes + 768);
    size_t differences = 0;
    for (size_t i = 0; i < pc::screenPixels; ++i) {
        const auto* rgb = reinterpret_cast<const uint8_t*>(decoded.out.data() + header.size() + i * 3);
        // Green and blue must fit red, or the colour did not come from the trailer written above
        // and red could not be read as an index.
        ASSERT_EQ(rgb[1], 255 - rgb[0]);
        ASSERT_EQ(rgb[2], rgb[0] ^ 0x5A);
        // The count goes up on every mismatch, but only the first five are printed; pixel 325 is
        // shown as 5,1.
        if (rgb[0] != screen[i] && differences++ < 5)
            ADD_FAILURE() << "pixel " << i % 320 << "," << i / 320 << ": PCX " << int(rgb[0]) << ", screen "
                          << int(screen[i]);
    }
    EXPECT_EQ(differences, 0u);
    for (size_t i = pc::screenPixels; i < frameWindowBytes; ++i)
        ASSERT_EQ(screen[i], 0) << "written beyond the picture at " << i;
}

TEST_F(Delivered, HeaderAndTrailerBytesChangeNothingOnTheScreen) {
    TempDir run;
    writeBytes(run / "torpak!.exe", file);
    const formats::Bytes reference = screenFrom(run.path());
    ASSERT_EQ(reference.size(), frameWindowBytes + 768);

    // 769 is the marker byte plus 256 colours of three bytes, so trailer + 768 is the last byte of
    // the file and trailer + 385 the red of colour 128.
    const size_t header = program.size(), trailer = file.size() - 769;
    struct Position {
        const char* what;
        size_t at;
    };
    const Position positions[] = {
        {"manufacturer", header + 0},
        {"version", header + 1},
        {"encoding", header + 2},
        {"bits per pixel", header + 3},
        {"x min", header + 4},
        {"y min", header + 6},
        {"x max", header + 8},
        {"y max", header + 10},
        {"x resolution", header + 12},
        {"y resolution", header + 14},
        {"EGA palette first", header + 16},
        {"EGA palette last", header + 63},
        {"reserved", header + 64},
        {"planes", header + 65},
        {"bytes per line", header + 66},
        {"palette info", header + 68},
        {"screen width", header + 70},
        {"screen height", header + 72},
        {"filler first", header + 74},
        {"filler last", header + 127},
        {"trailer marker", trailer},
        {"trailer first colour", trailer + 1},
        {"trailer middle", trailer + 385},
        {"trailer last byte", trailer + 768},
    };
    for (const Position& p : positions) {
        SCOPED_TRACE(p.what);
        for (uint8_t flip : {0xFF, 0x3F}) {   // 3Fh turns a C0h-or-more byte into a literal and back
            // Each flip starts from the intact file, so one byte differs at a time; the
            // manufacturer 0Ah becomes F5h, then 35h.
            formats::Bytes changed = file;
            changed[p.at] ^= flip;
            writeBytes(run / "torpak!.exe", changed);
            EXPECT_EQ(screenFrom(run.path()), reference);
        }
    }
}

// The program opens itself by its fixed name in the current directory.
TEST(NotFound, ElsewhereOrUnderAnotherNameTheProgramSaysSoAndEnds) {
    TempDir elsewhere;
    const Finished fromElsewhere = runProcess({deliveredPath.string()}, elsewhere.path(), 20);
    EXPECT_EQ(fromElsewhere.exitCode, 2);
    EXPECT_EQ(fromElsewhere.out, missingLine);

    TempDir renamed;
    // Here the file is in the current directory but under a name that does not match, so the
    // lookup fails just as in the empty folder.
    std::filesystem::copy_file(deliveredPath, renamed / "torpak.exe");
    const Finished underOtherName = runProcess({(renamed / "torpak.exe").string()}, renamed.path(), 20);
    EXPECT_EQ(underOtherName.exitCode, 2);
    EXPECT_EQ(underOtherName.out, missingLine);
}

TEST(NotFound, LeavesTheScreenInTextModeWithTheOneLine) {
    TempDir elsewhere;
    vpc::VirtualPc pc;
    pc.setCurrentDirectory(elsewhere.path());
    const vpc::ProcessEnd end = torpak::launch(pc);
    EXPECT_FALSE(end.broken);
    EXPECT_EQ(end.returnCode, 2);
    EXPECT_EQ(pc.videoMode(), 0x03);
    EXPECT_EQ(pc.standardOutput(), missingLine);
    std::string topRow;
    for (int col = 0; col < 80; ++col) topRow += static_cast<char>(pc.textScreen()[col] & 0xFF);
    EXPECT_EQ(topRow.substr(0, missingLine.size() - 2), missingLine.substr(0, missingLine.size() - 2));
    // The line's 70 characters fit in the 80 columns, so its CR LF leaves the cursor at the start
    // of the second row.
    EXPECT_EQ(pc.cursor(), std::make_pair(0, 1));
    EXPECT_EQ(pc.openFiles(), 0);
}

}   // namespace
