// What torpak-make refuses: one line naming the file, exit 2, no output.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "formats/error.h"
#include "tests/make/magick.h"
#include "tests/make/pictures.h"
#include "tests/pack/support.h"
#include "tests/support/child_process.h"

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

std::vector<uint8_t> cut(std::vector<uint8_t> file, double fraction) {
    file.resize(fraction < 1 ? static_cast<size_t>(file.size() * fraction) : file.size() - 1);
    return file;
}

void appendLittle(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 70-byte BMP whose header says 2000 x 20000 in 24-bit colour.
std::vector<uint8_t> bmpHeaderOnly() {
    std::vector<uint8_t> out = {'B', 'M'};
    appendLittle(out, 70, 4);
    appendLittle(out, 0, 4);
    appendLittle(out, 54, 4);
    appendLittle(out, 40, 4);
    appendLittle(out, 2000, 4);
    appendLittle(out, 20000, 4);
    appendLittle(out, 1, 2);
    appendLittle(out, 24, 2);
    out.resize(70, 0);
    return out;
}

// An RLE8 BMP of 20000 x 2000 whose data ends after ten lines.
std::vector<uint8_t> rleBmpCut() {
    std::vector<uint8_t> out = maketest::encodeBmpRle(maketest::greyGradient(16, 2), 8);
    for (int at : {18, 22}) std::fill(out.begin() + at, out.begin() + at + 4, 0);
    out[18] = 0x20, out[19] = 0x4E;   // 20000
    out[22] = 0xD0, out[23] = 0x07;   // 2000
    out.resize(14 + 40 + 256 * 4);
    for (int i = 0; i < 10; ++i) out.insert(out.end(), {0, 0});
    return out;
}

// A 35-byte GIF whose only frame says 20000 x 2000 and holds one code.
std::vector<uint8_t> gifFrameHeaderOnly() {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    appendLittle(out, 20000, 2);
    appendLittle(out, 2000, 2);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});   // two colours
    out.push_back(0x2C);
    appendLittle(out, 0, 4);
    appendLittle(out, 20000, 2);
    appendLittle(out, 2000, 2);
    out.insert(out.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    out.resize(35, 0x3B);
    return out;
}

// A JPEG of a 6000 x 4000 frame header and no scan.
std::vector<uint8_t> jpegNoScan() {
    return {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0x0F, 0xA0, 0x17, 0x70, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0,
            0xFF, 0xD9};
}

// A PCX header of 20000 x 2000 in 24-bit colour, and a few bytes.
std::vector<uint8_t> pcxHeaderOnly() {
    std::vector<uint8_t> out = {0x0A, 5, 1, 8};
    appendLittle(out, 0, 4);
    appendLittle(out, 19999, 2);
    appendLittle(out, 1999, 2);
    out.resize(65, 0);
    out.push_back(3);
    appendLittle(out, 20000, 2);
    out.resize(128 + 64, 0xC1);
    return out;
}

// A WebP whose extended header says a canvas of 10000 x 10000.
std::vector<uint8_t> webpLyingCanvas() {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    appendLittle(out, 10, 4);
    appendLittle(out, 0, 4);
    appendLittle(out, 9999, 3);
    appendLittle(out, 9999, 3);
    const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return out;
}

struct Hostile {
    std::string name;
    std::string file;   // the name it is given; "/dev/zero" is read as it is
    std::function<std::vector<uint8_t>()> bytes;
    std::string problem;        // a part of the line
    int64_t width = 0, height = 0;   // the picture its header declares, if any
    bool asShimmer = false;          // given as --shimmer to a good picture
};

void PrintTo(const Hostile& h, std::ostream* out) {
    *out << h.name;
}

// The most a picture declared width x height may take: three times its
// RGBA size and 64 MB, at most 512 MB; with nothing declared, what reading
// may hold.
long boundKilobytes(const Hostile& h) {
    if (h.width == 0) return static_cast<long>((maker::maxPictureFileBytes + maker::decodeSlackBytes) >> 10);
    const size_t rgba = static_cast<size_t>(h.width) * h.height * 4;
    return static_cast<long>(std::min(3 * rgba + maker::decodeSlackBytes, maker::maxDecodeBytes) >> 10);
}

class Refused : public ::testing::TestWithParam<Hostile> {};

TEST_P(Refused, InOneLineWithNoOutputInBoundedMemory) {
    const Hostile& h = GetParam();
    TempDir dir;
    const std::string input = h.file.starts_with("/") ? h.file : (dir / h.file).string();
    std::vector<std::string> expected;
    if (!h.file.starts_with("/")) {
        writeBytes(input, h.bytes());
        expected.push_back(h.file);
    }
    std::vector<std::string> argv = {makeTool, input, "-o", (dir / "torpak!.exe").string()};
    if (h.asShimmer) {
        writeBytes(dir / "good.png", maketest::encodePng(maketest::photoLike(120, 90)));
        argv[1] = (dir / "good.png").string();
        argv.insert(argv.end(), {"--shimmer", input});
        expected.push_back("good.png");
        std::sort(expected.begin(), expected.end());
    }
    const testsupport::ChildResult run = testsupport::runChild(argv);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string prefix = "torpak-make: " + formats::escapedName(input) + ": ";
    EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_NE(run.err.find(h.problem), std::string::npos) << run.err;
    EXPECT_EQ(dir.names(), expected);
    EXPECT_LE(run.peakKilobytes, boundKilobytes(h)) << "peak memory in kB";
    RecordProperty("peak_kB", std::to_string(run.peakKilobytes));
}

// A 120 x 90 picture as a whole file of `format`.
std::vector<uint8_t> wholeFile(const std::string& format) {
    const maker::RgbaImage photo = maketest::photoLike(120, 90);
    const std::vector<uint8_t> png = maketest::encodePng(photo);
    if (format == "Png") return png;
    if (format == "Jpeg") return maketest::encodeJpeg(photo);
    if (format == "Gif") return maketest::converted(png, "GIF");
    if (format == "Bmp") return maketest::converted(png, "BMP3");
    if (format == "Webp") return maketest::converted(png, "WEBP");
    if (format == "Avif") return maketest::converted(png, "AVIF");
    if (format == "Heic") return maketest::converted(png, "HEIC");
    maker::RgbaImage sixteen;   // at most 16 colours
    std::string problem;
    if (!maker::decodePicture(maketest::converted(png, "PNG", {"+dither", "-colors", "16"}), sixteen, problem))
        throw std::runtime_error(problem);
    if (format == "Rle8Bmp") return maketest::encodeBmpRle(sixteen, 8);
    if (format == "Rle4Bmp") return maketest::encodeBmpRle(sixteen, 4);
    return maketest::encodePcx8(sixteen);
}

std::vector<Hostile> hostilePictures() {
    std::vector<Hostile> table = {
        {"TextFile", "notes.txt", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}; },
         "not a picture: a text file"},
        {"EmptyFile", "empty.png", [] { return std::vector<uint8_t>{}; }, "an empty file"},
        {"Zeros", "zeros.png", [] { return std::vector<uint8_t>(1 << 20, 0); }, "not a picture: it begins 00 00 00"},
        {"DevZero", "/dev/zero", nullptr, "is longer than the limit"},
        {"Tiff", "photo.tif", [] { return maketest::converted(maketest::encodePng(maketest::photoLike(40, 30)), "TIFF"); },
         "a TIFF picture, which torpak-make does not read"},
        {"Svg", "drawing.svg",
         [] {
             const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
             return std::vector<uint8_t>(svg.begin(), svg.end());
         },
         "an SVG drawing, which torpak-make does not read"},
        {"HugePngHeader", "huge.png", [] { return pngHeaderOnly(100000, 100000); },
         "100,000 × 100,000 pixels: at most 20,000 on a side"},
        {"HugeAreaPngHeader", "area.png", [] { return pngHeaderOnly(20000, 20000); },
         "20,000 × 20,000 is 400 million pixels; the limit is 40 million"},
        {"WebpLyingCanvas", "canvas.webp", webpLyingCanvas,
         "10,000 × 10,000 is 100 million pixels; the limit is 40 million"},
        {"PngBomb", "bomb.png", [] { return maketest::pngBomb(100, 100, uint64_t{256} << 20); },
         "damaged PNG: decoding its 100 × 100 pixels would take more than", 100, 100},
        {"PngBombAsShimmer", "bomb.png", [] { return maketest::pngBomb(100, 100, uint64_t{256} << 20); },
         "damaged PNG", 120, 90, true},
        {"BmpHeaderOnly", "header.bmp", bmpHeaderOnly, "truncated BMP: it holds 16 of the 120,000,000 bytes",
         2000, 20000},
        {"RleBmpCut", "cut-rle.bmp", rleBmpCut, "truncated BMP: its RLE data ends at row 10 of 2,000", 20000, 2000},
        {"GifFrameHeaderOnly", "frame.gif", gifFrameHeaderOnly, "truncated GIF", 20000, 2000},
        {"JpegNoScan", "noscan.jpg", jpegNoScan, "truncated JPEG: a frame header and no scan", 6000, 4000},
        {"PcxHeaderOnly", "header.pcx", pcxHeaderOnly, "truncated PCX", 20000, 2000},
        {"JpegTableOverfull", "table.jpg", [] { return jpegOverfullTable(0); }, "damaged JPEG"},
        {"JpegTableOverfullAfterFill", "fill.jpg", [] { return jpegOverfullTable(3); }, "damaged JPEG"},
        {"PngChunkPastTheEnd", "chunk.png", pngChunkPastTheEnd, "truncated PNG", 5, 4},
        {"NameWithNewlineAndEscape", "cut\n\033[31mred.png",
         [] { return cut(maketest::encodePng(maketest::photoLike(120, 90)), 0.5); }, "truncated PNG", 120, 90},
    };
    // Each format cut at several places, and one byte short.
    for (const char* format : {"Png", "Jpeg", "Gif", "Bmp", "Rle8Bmp", "Rle4Bmp", "Pcx", "Webp", "Avif", "Heic"})
        for (const double fraction : {0.1, 0.5, 0.9, 0.99, 1.0}) {
            std::string lower = format;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            table.push_back({std::string(format) + "CutAt" +
                                 (fraction < 1 ? std::to_string(static_cast<int>(fraction * 100)) : "OneByteShort"),
                             "cut." + lower, [format, fraction] { return cut(wholeFile(format), fraction); },
                             "truncated", 120, 90});
        }
    return table;
}

INSTANTIATE_TEST_SUITE_P(Hostile, Refused, ::testing::ValuesIn(hostilePictures()),
                         [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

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
        BadOption{"TitleWithoutGlyph", {"--title", "caf\xc3\xa9"}, "--title: the font has no glyph for '\xc3\xa9'"},
        BadOption{"TitleWithoutGlyphOfBadUtf8", {"--title", "caf\xc3"}, "--title: the font has no glyph for '\\xC3'"},
        BadOption{"TitleWithNewline",
                  {"--title", "two\nlines"},
                  "--title: a control character (\\n) in the title: it must be one line of letters"},
        BadOption{"TitleWithEscape",
                  {"--title", "\033[31mred"},
                  "--title: a control character (\\033) in the title: it must be one line of letters"},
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
