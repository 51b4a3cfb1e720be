// The file-format library's reader and writer on their own: limits stated
// and kept, nothing blocks, nothing half-written stays behind.
#include <gtest/gtest.h>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "formats/error.h"
#include "formats/files.h"
#include "tests/pack/support.h"

namespace {

using packtest::readBytes;
using packtest::TempDir;
using packtest::writeBytes;

// Exercises the reading, atomic writing and message helpers of the library without the packer. Bad
// input is expected to surface as a formats::Refusal whose text is compared in full, so these
// tests fix the wording as well as the behaviour. The reading and writing tests each work in a
// temporary folder of their own, and options builds the mode and exclusive flag that the writing
// test passes on.
formats::WriteOptions options(mode_t mode, bool exclusive) {
    formats::WriteOptions o;
    o.mode = mode;
    o.exclusive = exclusive;
    return o;
}

// Success is turned into the text "accepted", so a file that should have been refused shows up as
// a plain mismatch of two messages.
std::string readFailure(const std::string& path, size_t limit) {
    try {
        formats::readWholeFile(path, limit);
    } catch (const formats::Refusal& e) {
        return e.what();
    }
    return "accepted";
}

TEST(ReadWholeFile, KeepsItsLimitWhateverTheFile) {
    TempDir dir;
    writeBytes(dir / "ten", formats::Bytes(10, 7));
    // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with 9 in the
    // table below.
    EXPECT_EQ(formats::readWholeFile((dir / "ten").string(), 10), formats::Bytes(10, 7));
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A FIFO without a writer reads as empty at once instead of blocking in open().
    EXPECT_EQ(formats::readWholeFile(fifo, 10), formats::Bytes{});
    struct Case {
        std::string path;
        size_t limit;
        std::string message;
    };
    const Case cases[] = {
        {(dir / "ten").string(), 9, (dir / "ten").string() + ": is 10 bytes, more than the limit of 9 bytes"},
        // A device without end: read to one byte past the limit, not to a GiB.
        {"/dev/zero", 4096, "/dev/zero: is longer than the limit of 4096 bytes"},
        {dir.path().string(), 10, dir.path().string() + ": cannot read: Is a directory"},
        {(dir / "none").string(), 10, (dir / "none").string() + ": cannot read: No such file or directory"},
    };
    for (const Case& c : cases) EXPECT_EQ(readFailure(c.path, c.limit), c.message);
}

TEST(AtomicFile, AllOrNothing) {
    TempDir dir;
    const std::string target = (dir / "out").string();
    {
        // The inner block ends the object's life before the folder is looked at. Both ways of
        // writing are used, bytes and stdio stream, so neither may leave anything.
        formats::AtomicFile file(target, {});
        file.write(formats::Bytes{1, 2, 3});
        std::fputs("streamed", file.stream());
        // Not committed: nothing appears, and no temporary stays.
    }
    EXPECT_TRUE(dir.names().empty());

    // The umask belongs to the whole process, so it is pinned for one call and put back. 022 takes
    // no bit from 0751, hence the full mode is expected.
    const mode_t mask = ::umask(022);
    formats::writeFileAtomically(target, formats::Bytes{'a'}, options(0751, false));
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);

    // Create-exclusive: an existing file is never written over.
    try {
        formats::writeFileAtomically(target, formats::Bytes{'b'}, options(0644, true));
        ADD_FAILURE() << "wrote over an existing file";
    } catch (const formats::Refusal& e) {
        EXPECT_EQ(std::string(e.what()), target + ": exists: not written over");
    }
    EXPECT_EQ(readBytes(target), formats::Bytes{'a'});
    formats::writeFileAtomically((dir / "new").string(), formats::Bytes{'c'}, options(0644, true));
    EXPECT_EQ(readBytes(dir / "new"), formats::Bytes{'c'});
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"new", "out"}));
}

}   // namespace

// A backslash is doubled so that an escape cannot be confused with real text. C2 9B is well-formed
// UTF-8 but encodes the control character U+009B, and E2 82 is a euro sign without its last byte,
// so both are escaped.
TEST(EscapedName, KeepsEveryMessageOnOneLine) {
    const struct {
        std::string_view name;
        std::string_view shown;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"two\nlines.png", "two\\nlines.png"},
        {"tab\there\r", "tab\\there\\r"},
        {"\033[31mred", "\\033[31mred"},
        {"back\\slash", "back\\\\slash"},
        {"Ünïcödé €", "Ünïcödé €"},
        {"bad\xFFutf8", "bad\\xFFutf8"},
        {"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
        {"csi\xC2\x9B", "csi\\xC2\\x9B"},
        {"cut\xE2\x82", "cut\\xE2\\x82"},
        {std::string_view("nul\0x", 5), "nul\\000x"},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::escapedName(c.name), c.shown) << c.shown;
}

// A uint8_t must come out as the number 255, not as a character, and INT64_MIN has no positive
// counterpart in its type, so plain negation cannot print it.
TEST(Message, JoinsTextAndNumbersOfEveryWidthAndSign) {
    const std::string name = "pic.pcx";
    EXPECT_EQ(formats::message({name, ": ", uint8_t{255}, " / ", int16_t{-32768}, " / ", 0, " / ", INT64_MIN, " / ",
                                UINT64_MAX, std::string_view(" end")}),
              "pic.pcx: 255 / -32768 / 0 / -9223372036854775808 / 18446744073709551615 end");
    try {
        formats::refuse({name, ": colour planes is ", 3, ", needs 1"});
        FAIL() << "refuse returned";
    } catch (const formats::Refusal& e) {
        EXPECT_STREQ(e.what(), "pic.pcx: colour planes is 3, needs 1");
    }
}
