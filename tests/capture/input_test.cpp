// How the capture hands its input to the program through the loader, and
// the constants the program runs with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "formats/error.h"
#include "platform/host/launch.h"
#include "tests/capture/support.h"
#include "tools/capture/session.h"

namespace {

using namespace capture;
using capture_test::input;
using capture_test::loadInput;
using capture_test::ScratchDirectory;
namespace fs = std::filesystem;

std::vector<uint8_t> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The constants the loader gives for the file at `path`.
pc::BuildConstants constantsOf(const fs::path& path) {
    vpc::VirtualPc pc;
    return loadInput(pc, path);
}

// The screen at 1.5 s, the delivered picture drawn, of the program run on
// `file` as the capture runs INPUT.
formats::Image drawnScreen(const fs::path& file) {
    vpc::VirtualPc pc;
    SessionOptions options;
    options.layout = loadInput(pc, file);
    SnapshotSink sink(vpc::milliseconds(1500), 320, 400);
    runSession(pc, options, sink);
    return sink.image();
}

// The input is read once and run from memory under the program's own name,
// whatever it is called: the user's folder and the temporary folder stay as they were.
TEST(ProgramFile, AnyNameRunsFromMemoryAndLeavesTheDiskAlone) {
    ScratchDirectory dir, temporary;
    const fs::path other = dir.path() / "TORPAK!.EXE";   // DOS would find it; Linux names are exact
    fs::copy_file(input(), other);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keptTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", temporary.path().c_str(), 1);
    vpc::VirtualPc pc;
    loadInput(pc, other);
    const vpc::MemoryFileStore::Bytes placed = pc.fileStore()->inMemory()->find(pc::programFileName);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, bytesOf(other));
    const formats::Image renamed = drawnScreen(other);
    if (oldTmp)
        setenv("TMPDIR", keptTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(renamed, drawnScreen(input()));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"TORPAK!.EXE"});
    EXPECT_TRUE(temporary.names().empty());
}

TEST(ProgramFile, MissingOrUnsuitableInputIsNamed) {
    ScratchDirectory dir, out;
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {dir.path() / "absent.exe", (dir.path() / "absent.exe").string() + ": cannot read: No such file or directory"},
        {dir.path(), dir.path().string() + ": cannot read: Is a directory"},
    };
    for (const auto& c : cases) {
        const capture_test::ToolRun run =
            capture_test::runTool({c.path.string(), "--at", "1s", "-o", (out.path() / "a.png").string()});
        EXPECT_EQ(run.exitCode, 2) << c.path;
        EXPECT_EQ(run.err, "torpak-capture: " + c.message + "\n");
    }
    EXPECT_TRUE(out.names().empty());
}

// A bare file in the built-in layout: 1064 bytes of anything, then the
// delivered file's compressed picture and palette trailer.
std::vector<uint8_t> bareCopy(uint32_t at) {
    const std::vector<uint8_t> delivered = bytesOf(input());
    std::vector<uint8_t> bare(at, 0x5A);
    bare.insert(bare.end(), delivered.begin() + constantsOf(input()).pictureOffset, delivered.end());
    return bare;
}

// Only a program the packer made runs: anything else would run the program
// on whatever bytes stand where its picture should be. The capture refuses
// it as an input, before it writes anything.
TEST(ProgramConstants, WhatThePackerDidNotMakeIsRefusedByName) {
    ScratchDirectory dir, out;
    const std::vector<uint8_t> delivered = bytesOf(input());
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    jpeg.resize(4000, 0x37);
    std::vector<uint8_t> pictureCut(delivered.begin(), delivered.end() - 100);   // its palette trailer cut short
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string problem;
    } cases[] = {
        {"unpacked", bytesOf(TORPAK_BIN), "an ELF program with no picture at its pictureOffset 1064 (not packed?)"},
        {"photo.jpg", jpeg, "neither an ELF program nor a DOS executable"},
        {"bare", bareCopy(1064), "neither an ELF program nor a DOS executable"},
        {"cut.exe", pictureCut, "an ELF program with no picture at its pictureOffset"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir.path() / c.name;
        writeBytes(path, c.bytes);
        const capture_test::ToolRun run =
            capture_test::runTool({path.string(), "--to", "1s", "-o", (out.path() / "a.gif").string()});
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.err.rfind("torpak-capture: " + path.string() + ": " + c.problem, 0), 0u) << run.err;
    }
    EXPECT_TRUE(out.names().empty());
}

TEST(ProgramConstants, BrokenElfIsAnErrorNamingTheFile) {
    ScratchDirectory dir;
    std::vector<uint8_t> elf = bytesOf(TORPAK_BIN);
    const fs::path cut = dir.path() / "cut";
    writeBytes(cut, std::vector<uint8_t>(elf.begin(), elf.begin() + 64));   // the header alone
    try {
        constantsOf(cut);
        FAIL();
    } catch (const formats::Refusal& e) {
        EXPECT_EQ(std::string(e.what()).rfind(cut.string() + ": ", 0), 0u) << e.what();
    }
}

TEST(ProgramConstants, PackedProgramsCarryTheirOwn) {
    // The delivered file: the picture behind the ELF image, its compressed length less one.
    const pc::BuildConstants layout = constantsOf(input());
    EXPECT_GT(layout.pictureOffset, 1064u);
    EXPECT_LT(layout.pictureOffset, fs::file_size(input()));
    EXPECT_EQ(bytesOf(input())[layout.pictureOffset - 128], 0x0A);   // the PCX header's first byte
}

TEST(ProgramConstants, DosExecutablesByThePackersRule) {
    const pc::BuildConstants dos = constantsOf(TORPAK_DOS_EXE);
    const pc::BuildConstants elf = constantsOf(input());
    EXPECT_EQ(dos.decodeBudget, elf.decodeBudget);   // the same picture
    EXPECT_EQ(bytesOf(TORPAK_DOS_EXE)[dos.pictureOffset - 128], 0x0A);
    // The same program and picture: the same screen, whichever file carries them.
    EXPECT_EQ(drawnScreen(TORPAK_DOS_EXE), drawnScreen(input()));
}

TEST(ProgramConstants, DosExecutableWithoutItsPictureIsNamed) {
    ScratchDirectory dir;
    std::vector<uint8_t> dos = bytesOf(TORPAK_DOS_EXE);
    dos.resize(dos.size() - 100);   // the palette trailer cut short
    writeBytes(dir.path() / "cut.exe", dos);
    try {
        constantsOf(dir.path() / "cut.exe");
        FAIL();
    } catch (const formats::Refusal& e) {
        EXPECT_EQ(std::string(e.what()).rfind((dir.path() / "cut.exe").string() + ": the picture behind", 0), 0u)
            << e.what();
    }
}

// The layout really reaches the program: the picture is found at the offset
// given, and a smaller budget stops the decoding early.
TEST(ProgramConstants, TheProgramDecodesWithTheLayoutGiven) {
    auto shot = [](const fs::path& file, pc::BuildConstants layout, Picoseconds at) {
        vpc::VirtualPc pc;
        torpak::loadProgram(pc, std::make_shared<const std::vector<uint8_t>>(bytesOf(file)), layout);
        SessionOptions options;
        options.layout = layout;
        SnapshotSink sink(at, 320, 400);
        runSession(pc, options, sink);
        return sink.image();
    };
    const pc::BuildConstants delivered = constantsOf(input());
    const Picoseconds drawn = vpc::milliseconds(1700);
    const formats::Image reference = shot(input(), delivered, drawn);

    ScratchDirectory dir;
    writeBytes(dir.path() / pc::programFileName, bareCopy(1564));
    EXPECT_EQ(shot(dir.path() / pc::programFileName, pc::BuildConstants{1564, delivered.decodeBudget}, drawn),
              reference);
    EXPECT_NE(shot(dir.path() / pc::programFileName, pc::BuildConstants{1064, delivered.decodeBudget}, drawn),
              reference);

    // With a quarter of the budget the bottom of the picture is never drawn.
    auto litInBottomQuarter = [](const formats::Image& img) {
        int lit = 0;
        for (int y = 300; y < 400; ++y)
            for (int x = 0; x < 320; ++x) lit += img.rgbAt(x, y) != 0;
        return lit;
    };
    EXPECT_GT(litInBottomQuarter(reference), 1000);
    const int16_t quarter = static_cast<int16_t>(delivered.decodeBudget / 4);
    EXPECT_EQ(litInBottomQuarter(shot(input(), pc::BuildConstants{delivered.pictureOffset, quarter}, drawn)), 0);
}

}   // namespace
