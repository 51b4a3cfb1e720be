// What torpak-make refuses: one line naming the file, exit 2, no output.
#include <gtest/gtest.h>

#include <zlib.h>

#include "tests/make/pictures.h"
#include "tests/pack/support.h"

namespace {

using packtest::Finished;
using packtest::readBytes;
using packtest::runProcess;
using packtest::TempDir;
using packtest::writeBytes;

const std::string makeTool = TORPAK_MAKE_TOOL;

void appendBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A PNG signature and header chunk that claims width x height, and no pixels.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
    appendBig32(chunk, width);
    appendBig32(chunk, height);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});   // 8-bit RGBA, no interlace
    appendBig32(out, 13);
    out.insert(out.end(), chunk.begin(), chunk.end());
    appendBig32(out, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    return out;
}

// A JPEG whose Huffman table claims 16 x 255 codes; behind fill bytes, the
// start marker counts as well.
std::vector<uint8_t> jpegOverfullTable(int fill) {
    std::vector<uint8_t> out(7 + 16 + 2, 255);
    const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 19, 0x00};
    std::copy(std::begin(start), std::end(start), out.begin());
    out[out.size() - 1] = 0xD9;
    out.insert(out.begin(), fill, 0xFF);
    return out;
}

// A good PNG header, then a chunk that claims a gigabyte the file does not hold.
std::vector<uint8_t> pngChunkPastTheEnd() {
    std::vector<uint8_t> out = pngHeaderOnly(5, 4);
    appendBig32(out, 1u << 30);
    out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0});
    return out;
}

struct Refusal {
    const char* name;
    const char* file;
    std::function<std::vector<uint8_t>()> bytes;
    std::string problem;   // a part of the line
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, InOneLineWithNoOutput) {
    const Refusal& r = GetParam();
    TempDir dir;
    const std::string input = (dir / r.file).string();
    writeBytes(input, r.bytes());
    const Finished run = runProcess({makeTool, input, "-o", (dir / "torpak!.exe").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const std::string prefix = "torpak-make: " + input + ": ";
    EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_NE(run.err.find(r.problem), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{r.file});
}

void PrintTo(const Refusal& r, std::ostream* out) {
    *out << r.name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    ::testing::Values(
        Refusal{"TextFile", "notes.txt", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}; },
                "not a picture"},
        Refusal{"TruncatedPng", "cut.png",
                [] {
                    std::vector<uint8_t> png = maketest::encodePng(maketest::photoLike(200, 150));
                    png.resize(png.size() / 2);
                    return png;
                },
                "truncated"},
        Refusal{"HugePngHeader", "huge.png", [] { return pngHeaderOnly(100000, 100000); },
                "exceeds the limit of 20000"},
        Refusal{"HugeAreaPngHeader", "area.png", [] { return pngHeaderOnly(19000, 19000); }, "40 million pixels"},
        Refusal{"TruncatedPcx", "cut.pcx",
                [] {
                    std::vector<uint8_t> pcx = maketest::encodePcx8(maketest::greyGradient(64, 48));
                    pcx.erase(pcx.begin() + 200, pcx.end() - 769);
                    return pcx;
                },
                "truncated"},
        Refusal{"JpegTableOverfull", "table.jpg", [] { return jpegOverfullTable(0); }, "damaged JPEG"},
        Refusal{"JpegTableOverfullAfterFill", "fill.jpg", [] { return jpegOverfullTable(3); }, "damaged JPEG"},
        Refusal{"PngChunkPastTheEnd", "chunk.png", pngChunkPastTheEnd, "truncated PNG"},
        Refusal{"EmptyFile", "empty.png", [] { return std::vector<uint8_t>{}; }, "not a picture"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

struct BadOption {
    const char* name;
    std::vector<std::string> options;
    std::string line;   // the whole message, with DIR for the test's folder
};

class RefusedOption : public ::testing::TestWithParam<BadOption> {};

TEST_P(RefusedOption, InOneLineWithNoOutput) {
    const BadOption& b = GetParam();
    TempDir dir;
    writeBytes(dir / "in.png", maketest::encodePng(maketest::greyGradient(64, 48)));
    writeBytes(dir / "mask.png", maketest::encodePng(maketest::greyGradient(10, 10)));
    std::vector<std::string> argv = {makeTool, (dir / "in.png").string(), "-o", (dir / "torpak!.exe").string()};
    for (const std::string& o : b.options) argv.push_back(o == "MASK" ? (dir / "mask.png").string() : o);
    const Finished run = runProcess(argv);
    EXPECT_EQ(run.exitCode, 2);
    std::string line = b.line;
    if (line.find("DIR") != std::string::npos) line.replace(line.find("DIR"), 3, dir.path().string());
    EXPECT_EQ(run.err, "torpak-make: " + line + "\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.png", "mask.png"}));
}

void PrintTo(const BadOption& b, std::ostream* out) {
    *out << b.name;
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedOption,
    ::testing::Values(
        BadOption{"TitleWithoutGlyph", {"--title", "caf\xc3\xa9"}, "--title: the font has no glyph for '\\xC3'"},
        BadOption{"TitleTooWide",
                  {"--title", "The quick brown fox jumps over the lazy dog, twice"},
                  "--title: the title is 314 pixels wide even in the smallest lettering; at most 312 fit the screen"},
        BadOption{"MaskOfAnotherSize",
                  {"--shimmer", "MASK"},
                  "DIR/mask.png: the mask is 10 x 10, needs the picture's size (64 x 48) or 320 x 200"}),
    [](const ::testing::TestParamInfo<BadOption>& info) { return std::string(info.param.name); });

TEST(MakeOutput, NeverReplacesItsInput) {
    TempDir dir;
    const std::vector<uint8_t> png = maketest::encodePng(maketest::greyGradient(64, 48));
    writeBytes(dir / "in.png", png);
    const Finished run = runProcess({makeTool, (dir / "in.png").string(), "-o", (dir / "in.png").string()});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is the input"), std::string::npos) << run.err;
    EXPECT_EQ(readBytes(dir / "in.png"), png);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.png"});
}

TEST(MakeOutput, DosProgramIsAnMzFile) {
    TempDir dir;
    writeBytes(dir / "in.png", maketest::encodePng(maketest::greyGradient(64, 48)));
    const Finished run =
        runProcess({makeTool, "--dos", "-q", (dir / "in.png").string(), "-o", (dir / "torpak!.exe").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const formats::Bytes exe = readBytes(dir / "torpak!.exe");
    ASSERT_GT(exe.size(), 2u);
    EXPECT_EQ(exe[0], 'M');
    EXPECT_EQ(exe[1], 'Z');
}

}   // namespace
