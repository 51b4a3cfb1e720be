// DOS on the virtual PC: files by name in the current directory, standard
// output, the end of the process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "platform/host/virtual_pc.h"
#include "tests/fixture.h"

using namespace vpc;

namespace {

// Byte i holds i % 251. Since 251 divides no power of two, a read that lands 64 KB off finds
// another value: offset 69998 holds 220, while 4462 (69998 - 65536) holds 195.
void writeBytes(const std::filesystem::path& path, size_t length) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < length; ++i) out.put(static_cast<char>(i % 251));
}

}   // namespace

// `handle` carries either outcome, the handle after a successful open or the DOS error code after
// a failed one, so one result column serves both.
TEST(Dos, OpensByNameInTheCurrentDirectoryOrGivesTheErrorCode) {
    fixture::Directory dir;
    writeBytes(dir.path() / "here.bin", 10);
    std::filesystem::create_directory(dir.path() / "sub");
    ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0666), 0);   // opening it must not wait for a writer
    VirtualPc pc;
    pc.setCurrentDirectory(dir.path());
    struct Case {
        const char* name;
        bool opens;
        uint16_t result;
    };
    const Case cases[] = {{"here.bin", true, 5}, {"missing.bin", false, 2}, {"sub", false, 5},
                          {"fifo", false, 5},    {"nodir/x.bin", false, 2}, {"here.bin/x", false, 3}};
    for (const Case& c : cases) {
        // 0xFFFF is no row's result, so an openFile that left the variable alone would fail the
        // comparison.
        uint16_t handle = 0xFFFF;
        EXPECT_EQ(pc.openFile(c.name, handle), c.opens) << c.name;
        EXPECT_EQ(handle, c.result) << c.name;
        // Gives handle 5 back, which the loop below expects to get first.
        if (c.opens) pc.closeFile(handle);
    }
    // Handles 5..19, then "too many open files".
    uint16_t handle = 0;
    for (uint16_t expected = 5; expected < 20; ++expected) {
        ASSERT_TRUE(pc.openFile("here.bin", handle));
        EXPECT_EQ(handle, expected);
    }
    EXPECT_FALSE(pc.openFile("here.bin", handle));
    EXPECT_EQ(handle, 4);
    EXPECT_EQ(pc.openFiles(), 15);
}

TEST(Dos, MovesTheFilePointerBy32BitsAndReadsToTheEnd) {
    fixture::Directory dir;
    // Longer than 65535 bytes, so the offset used below does not fit in 16 bits.
    writeBytes(dir.path() / "big.bin", 70000);
    VirtualPc pc;
    pc.setCurrentDirectory(dir.path());
    uint16_t handle = 0;
    ASSERT_TRUE(pc.openFile("big.bin", handle));
    pc.moveFilePointer(handle, 69998);
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(pc.readFile(handle, buffer, 4), 2);
    EXPECT_EQ(buffer[0], 69998 % 251);
    EXPECT_EQ(buffer[1], 69999 % 251);
    EXPECT_EQ(buffer[2], 0xAA) << "nothing is written past what was read";
    EXPECT_EQ(pc.readFile(handle, buffer, 1), 0);
    pc.closeFile(handle);
    EXPECT_EQ(pc.readFile(handle, buffer, 1), 0) << "a closed handle reads nothing";
    // Only the first read adds to the total; the one at the end of the file and the one after
    // closing count for nothing.
    EXPECT_EQ(pc.bytesRead(), 2u);
}

TEST(Dos, DisplayStringWritesUpToTheDollarAndGives24h) {
    VirtualPc pc;
    std::FILE* echo = std::tmpfile();
    pc.echoStandardOutput(echo);
    EXPECT_EQ(pc.displayString("Quibberstone 91$ and not this"), 0x24);
    EXPECT_EQ(pc.displayString("$"), 0x24);
    EXPECT_EQ(pc.standardOutput(), "Quibberstone 91");
    // A C stream needs repositioning between writing and reading, and the reading has to begin at
    // the first byte.
    std::rewind(echo);
    // Zero-filled, so the 15 bytes read are followed by the terminator EXPECT_STREQ needs.
    char echoed[64] = {};
    EXPECT_EQ(std::fread(echoed, 1, sizeof echoed, echo), 15u);
    EXPECT_STREQ(echoed, "Quibberstone 91");
    std::fclose(echo);
    EXPECT_EQ(pc.cursor(), std::make_pair(15, 0));
}

TEST(Dos, TerminateEndsTheProcessWithItsCodeAndABreakWith130) {
    VirtualPc pc;
    ProcessEnd end = pc.run([] { VirtualPc::active->terminate(0x24); });
    EXPECT_EQ(end.returnCode, 0x24);
    EXPECT_FALSE(end.broken);

    end = pc.run([] {
        VirtualPc::active->requestBreak();
        // The pending break ends the run at this call at the latest, before a character goes out.
        VirtualPc::active->displayString("never shown$");
    });
    EXPECT_EQ(end.returnCode, 130);
    EXPECT_TRUE(end.broken);
    EXPECT_EQ(pc.standardOutput(), "");
}
