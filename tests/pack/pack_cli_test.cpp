// torpak-pack as the build runs it: bad pictures and bad programs are
// refused with one line, a non-zero status and no output file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>

#include "formats/pcx.h"
#include "tests/pack/pictures.h"
#include "tests/pack/support.h"

namespace {

using packtest::Finished;
using packtest::pcxFile;
using packtest::plainLines;
using packtest::readBytes;
using packtest::runProcess;
using packtest::TempDir;
using packtest::writeBytes;

// Runs the packer as a separate process and judges it by exit status, the two output streams and
// the files left behind. The tests for bad pictures and bad programs go through expectRefusal:
// they prepare one bad input, name the file to blame and give the expected text. Status 2 stands
// for a refused input or a wrong call, 1 for an output that cannot be created. The remaining tests
// cover a successful run, the help text and what becomes of an output that already exists.
const std::string packTool = TORPAK_PACK_TOOL;
const std::string program = TORPAK_PROGRAM;       // the linked torpak-bin
const std::string delivered = TORPAK_DELIVERED;   // torpak!.exe, already packed

formats::Bytes goodPicture() {
    return readBytes(TORPAK_PICTURE);
}

void setWord(formats::Bytes& b, size_t at, unsigned v) {
    // Little-endian, as PCX stores its words: 639 (027Fh) is written as 7F 02.
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Runs the packer and checks the common contract of a refused input: status
// 2, one line on standard error naming the file and saying `expected` (the
// whole rest of it with `wholeLine`), no output file, nothing left over.
void expectRefusal(const std::string& executable, const std::string& picturePath, const std::string& blame,
                   const std::string& expected, bool wholeLine) {
    TempDir out;
    const Finished run = runProcess({packTool, executable, picturePath, (out / "torpak!.exe").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const std::string prefix = "torpak-pack: " + blame + ": ";
    ASSERT_GE(run.err.size(), prefix.size() + 1) << run.err;
    EXPECT_EQ(run.err.substr(0, prefix.size()), prefix);
    // The first newline must also be the last character, which rules out both a second line and a
    // missing line end.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    if (wholeLine)
        EXPECT_EQ(run.err, prefix + expected + "\n");
    else
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    // names().front() is evaluated only when the check fails, that is, when there is a name to
    // show.
    EXPECT_TRUE(out.names().empty()) << "left behind: " << out.names().front();
}

struct BadPicture {
    const char* name;
    // Edits the good picture in place or replaces it as a whole; what it leaves alone stays valid,
    // so the message can be tied to one defect.
    std::function<void(formats::Bytes&)> spoil;
    std::string problem;
    bool wholeLine = true;   // else: problem is a part of the line
};

std::vector<BadPicture> badPictures() {
    const size_t trailerAt = goodPicture().size() - formats::pcxTrailerBytes;
    // Streams of whole plain lines; offsets inside them count from the file's start.
    const auto replaceStream = [](formats::Bytes stream) {
        // The stream is captured by value because the returned function is called after
        // badPictures has returned and its locals are gone.
        return [stream](formats::Bytes& b) { b = pcxFile(stream); };
    };
    // 199 lines of 320 pixels give the 63680 pixels of the expected message.
    formats::Bytes oneLineShort = plainLines(199);
    formats::Bytes oneByteOver = plainLines(200);
    // A full picture and one literal more. A plain line takes 12 bytes, so the surplus starts at
    // 128 + 200 * 12 = 2528.
    oneByteOver.push_back(0x10);
    formats::Bytes overshoot = plainLines(199);
    // FFh is a run of 63. Five runs reach 315 of the last line's 320 pixels, and the sixth, at
    // offset 128 + 2388 + 10 = 2526, goes to 63680 + 378 = 64058.
    for (int i = 0; i < 6; ++i) overshoot.insert(overshoot.end(), {0xFF, 0x10});   // 378 pixels on the last line
    formats::Bytes cutRun = plainLines(199);
    for (int i = 0; i < 5; ++i) cutRun.insert(cutRun.end(), {0xFF, 0x10});
    // C5h asks for 5 pixels, and 315 + 5 = 320 would end the line exactly, so the missing value
    // byte is the only thing wrong.
    cutRun.push_back(0xC5);   // the count of the last run, without its value
    formats::Bytes literals;
    // Values 16 and 17 lie below C0h and so stand for themselves, one byte per pixel: the stream
    // decodes to exactly 64000 pixels and only its length is too much.
    for (size_t i = 0; i < pc::screenPixels; ++i) literals.push_back(static_cast<uint8_t>(16 + i % 2));

    // Header edits go by PCX byte offset: 6 is y min, 8 is x max. With the trailer gone or short,
    // the marker is looked for at a place whose byte depends on the picture, so only the start of
    // the message is compared. 896 is one byte less than 128 + 769.
    return {
        {"window", [](formats::Bytes& b) { setWord(b, 8, 639); }, "window is (0,0)-(639,199), needs (0,0)-(319,199)"},
        {"window origin", [](formats::Bytes& b) { setWord(b, 6, 1); },
         "window is (0,1)-(319,199), needs (0,0)-(319,199)"},
        {"bits per pixel", [](formats::Bytes& b) { b[3] = 4; }, "bits per pixel is 4, needs 8"},
        {"planes", [](formats::Bytes& b) { b[65] = 3; }, "colour planes is 3, needs 1"},
        {"bytes per line", [](formats::Bytes& b) { setWord(b, 66, 322); }, "bytes per line is 322, needs 320"},
        {"encoding", [](formats::Bytes& b) { b[2] = 0; }, "encoding is 0, needs 1 (run-length)"},
        {"manufacturer", [](formats::Bytes& b) { b[0] = 11; }, "manufacturer is 11, needs 10"},
        {"version", [](formats::Bytes& b) { b[1] = 3; }, "version is 3, needs 5"},
        {"no trailer", [](formats::Bytes& b) { b.resize(b.size() - formats::pcxTrailerBytes); },
         "palette trailer marker (offset ", false},
        {"short trailer", [](formats::Bytes& b) { b.pop_back(); }, "palette trailer marker (offset ", false},
        {"trailer marker", [trailerAt](formats::Bytes& b) { b[trailerAt] = 0x0D; },
         "palette trailer marker (offset " + std::to_string(trailerAt) +
             ", 769 bytes before the end) is 0Dh, needs 0Ch"},
        {"too small for header and trailer", [](formats::Bytes& b) { b.resize(896); },
         "file is 896 bytes, needs at least 897 (128-byte header, 769-byte palette trailer)"},
        {"stream too short", replaceStream(oneLineShort), "run-length data decodes to 63680 pixels, needs 64000"},
        {"stream too long", replaceStream(oneByteOver),
         "run-length data has 1 byte left over after 64000 pixels (from offset 2528), needs none"},
        {"run overshooting", replaceStream(overshoot),
         "run at offset " + std::to_string(128 + 199 * 12 + 10) + " overshoots to 64058 pixels, needs exactly 64000"},
        {"stream ends inside a run", replaceStream(cutRun),
         "run-length data ends inside a run (count byte C5h at offset " + std::to_string(128 + 199 * 12 + 10) +
             "), needs its value byte"},
        {"too large to count", replaceStream(literals),
         "compressed data is 64000 bytes, needs at most 32766 (the decoder's 16-bit count)"},
    };
}

TEST(PackTool, RefusesBadPictures) {
    TempDir dir;
    for (const BadPicture& bad : badPictures()) {
        SCOPED_TRACE(bad.name);
        // A fresh good picture for each case keeps the defects apart, though the same path is
        // overwritten each time.
        formats::Bytes picture = goodPicture();
        bad.spoil(picture);
        const std::string path = (dir / "pic.pcx").string();
        writeBytes(path, picture);
        expectRefusal(program, path, path, bad.problem, bad.wholeLine);
    }
}

TEST(PackTool, RefusesProgramsWithoutTheConstants) {
    TempDir dir;
    const std::string cut = (dir / "cut").string();
    const formats::Bytes whole = readBytes(program);
    // 4096 bytes keep the ELF header but not the section headers it points to.
    writeBytes(cut, formats::ByteView(whole).first(4096));
    const size_t appended = readBytes(delivered).size() - whole.size();
    struct Case {
        std::string executable, problem;
        bool wholeLine;
    };
    // The packer itself serves as a 64-bit ELF that lacks the symbol; the delivered file has it
    // but already ends in a picture.
    const Case cases[] = {
        {TORPAK_PICTURE, "not an ELF file (no 7Fh 'ELF' signature), needs the linked program", true},
        {packTool, "symbol pictureOffset not found, needs it defined in .symtab", true},
        {TORPAK_FIXTURE_WRONG_SIZE, "symbol pictureOffset is 2 bytes, needs 4", true},
        {TORPAK_FIXTURE_IN_BSS, "symbol decodeBudget lies in .bss, which has no bytes in the file", false},
        {TORPAK_FIXTURE_STRIPPED, "has no symbol table (.symtab; stripped?), needs pictureOffset", true},
        {cut, "ELF section headers lie beyond the end of the file", true},
        {TORPAK_DOS_ELF, "ELF class is 1, needs 2 (64-bit); a 32-bit ELF is the DOS link: pack it with --dos", true},
        {delivered, std::to_string(appended) + " bytes follow the ELF image (already packed?), needs the bare program",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        expectRefusal(c.executable, TORPAK_PICTURE, c.executable, c.problem, c.wholeLine);
    }
}

TEST(PackTool, RefusesUnreadableInputs) {
    TempDir dir;
    const std::string missing = (dir / "missing.pcx").string();
    // The blamed file changes with the input that cannot be read: twice the picture, then the
    // program.
    expectRefusal(program, missing, missing, "cannot read: No such file or directory", true);
    expectRefusal(program, dir.path().string(), dir.path().string(), "cannot read: Is a directory", true);
    expectRefusal(missing, TORPAK_PICTURE, missing, "cannot read: No such file or directory", true);
}

TEST(PackTool, LeavesAnExistingOutputAloneOnFailure) {
    TempDir dir;
    const formats::Bytes before = {'o', 'l', 'd'};
    writeBytes(dir / "torpak!.exe", before);
    formats::Bytes picture = goodPicture();
    picture[3] = 4;
    writeBytes(dir / "pic.pcx", picture);
    const Finished run = runProcess({packTool, program, (dir / "pic.pcx").string(), (dir / "torpak!.exe").string()});
    EXPECT_EQ(run.exitCode, 2);
    // The old content must survive and, by the listing below, no temporary may lie beside it.
    EXPECT_EQ(readBytes(dir / "torpak!.exe"), before);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"pic.pcx", "torpak!.exe"}));

    const Finished noDir = runProcess({packTool, program, TORPAK_PICTURE, (dir / "no" / "torpak!.exe").string()});
    // Both inputs are good here; the output's folder is missing, which gives status 1 instead of
    // 2.
    EXPECT_EQ(noDir.exitCode, 1);
    EXPECT_NE(noDir.err.find("no/torpak!.exe: cannot create: No such file or directory"), std::string::npos)
        << noDir.err;
}

TEST(PackTool, ReplacesAnExistingOutputAndMakesItExecutable) {
    TempDir dir;
    writeBytes(dir / "torpak!.exe", formats::Bytes{'o', 'l', 'd'});
    const Finished run = runProcess({packTool, "-q", program, TORPAK_PICTURE, (dir / "torpak!.exe").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Packing the same inputs again must give the delivered file byte for byte, so nothing that
    // varies between runs may enter the output.
    EXPECT_EQ(readBytes(dir / "torpak!.exe"), readBytes(delivered));
    struct stat info {};
    ASSERT_EQ(stat((dir / "torpak!.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"torpak!.exe"}));
}

TEST(Tools, HelpIsUsageOnStandardOutput) {
    for (const auto& [tool, usage] :
         {std::pair{packTool, "usage: torpak-pack [OPTIONS] EXECUTABLE PICTURE OUTPUT\n"},
          std::pair{std::string(TORPAK_RENDER_TOOL), "usage: torpak-render FILE (--indices | --ppm) OUT\n"}}) {
        for (const char* option : {"-h", "--help"}) {
            SCOPED_TRACE(tool + " " + option);
            const Finished run = runProcess({tool, option});
            EXPECT_EQ(run.exitCode, 0);
            // rfind from position 0 can match only at the start, so this tests for a prefix and
            // lets more help text follow.
            EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(PackTool, UsageErrorsGetOneLine) {
    // The calls with a bad option still carry three paths, so the option and not the count is what
    // they are refused for.
    const struct {
        std::vector<std::string> call;
        std::string line;
    } cases[] = {
        {{packTool}, "needs 3 paths (EXECUTABLE PICTURE OUTPUT), got 0 (see --help)"},
        {{packTool, program, TORPAK_PICTURE}, "needs 3 paths (EXECUTABLE PICTURE OUTPUT), got 2 (see --help)"},
        {{packTool, "--frobnicate", program, TORPAK_PICTURE, "out"}, "unknown option '--frobnicate' (see --help)"},
        {{packTool, program, TORPAK_PICTURE, "out", "extra"},
         "needs 3 paths (EXECUTABLE PICTURE OUTPUT), got 4 (see --help)"},
        {{packTool, "--quiet=yes", program, TORPAK_PICTURE, "out"}, "--quiet: takes no value"},
    };
    for (const auto& c : cases) {
        const Finished run = runProcess(c.call);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "torpak-pack: " + c.line + "\n");
        EXPECT_EQ(run.out, "");
    }
}

}   // namespace
