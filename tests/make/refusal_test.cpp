// What torpak-make refuses: one line naming the file, exit 2, no output.
#include <gtest/gtest.h>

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

// The path of the program under test comes from a macro that the build has to define.
const std::string makeTool = TORPAK_MAKE_TOOL;

// A fraction of 1 does not mean the whole file but all except its last byte: 1000 bytes give 990
// at 0.99 and 999 at 1.0. The file must not be empty, or the subtraction would wrap.
std::vector<uint8_t> cut(std::vector<uint8_t> file, double fraction) {
    file.resize(fraction < 1 ? static_cast<size_t>(file.size() * fraction) : file.size() - 1);
    return file;
}

// One row of the table below. The bytes come from a function, so a picture is built when its test
// runs and not when the table is made. The later fields have defaults, so that most rows can leave
// them out.
struct Hostile {
    std::string name;
    std::string file;   // the name it is given; "/dev/zero" is read as it is
    std::function<std::vector<uint8_t>()> bytes;
    std::string problem;             // a part of the line
    // Zero means that no size is declared, and the test then allows the flat bound. The rows
    // refused for their size leave it at zero as well, so a huge claim earns them no extra memory.
    int64_t width = 0, height = 0;   // the picture its header declares, if any
    bool asShimmer = false;          // given as --shimmer to a good picture
};

// GoogleTest finds this overload through the namespace of Hostile and prints the row's name in
// place of the struct's raw bytes.
void PrintTo(const Hostile& h, std::ostream* out) {
    *out << h.name;
}

// The most a picture declared width x height may take: three times its
// RGBA size and 64 MB, at most 512 MB; with nothing declared, 64 MB.
long boundKilobytes(const Hostile& h) {
    if (h.width == 0) return static_cast<long>(maker::decodeSlackBytes >> 10);
    // Widened before multiplying, so the product is not worked out in a narrower type. For 2000 x
    // 20000 it is 160,000,000 bytes; three times that plus the slack passes the maximum, so the
    // maximum applies.
    const size_t rgba = static_cast<size_t>(h.width) * h.height * 4;
    return static_cast<long>(std::min(3 * rgba + maker::decodeSlackBytes, maker::maxDecodeBytes) >> 10);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer by a macro, Clang through __has_feature. The second test is
// nested in its own #if because a compiler without __has_feature could not parse it in a joint
// condition.
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

class Refused : public ::testing::TestWithParam<Hostile> {};

// Writes the input into a fresh folder, runs the tool on it and checks the exit code, both output
// streams, the files left behind and the peak memory. The checks are EXPECTs, so one failure does
// not hide the others.
TEST_P(Refused, InOneLineWithNoOutputInBoundedMemory) {
    const Hostile& h = GetParam();
    TempDir dir;
    // A name that starts with a slash is passed on as it is. Nothing is written for it, and the
    // folder is then expected to stay empty.
    const std::string input = h.file.starts_with("/") ? h.file : (dir / h.file).string();
    std::vector<std::string> expected;
    if (!h.file.starts_with("/")) {
        writeBytes(input, h.bytes());
        expected.push_back(h.file);
    }
    std::vector<std::string> argv = {makeTool, input, "-o", (dir / "torpak!.exe").string()};
    // Here the bad file moves from the main argument to --shimmer and a good picture takes its
    // place. The message must still name the bad file, so input stays unchanged.
    if (h.asShimmer) {
        writeBytes(dir / "good.png", maketest::encodePng(maketest::photoLike(120, 90)));
        argv[1] = (dir / "good.png").string();
        argv.insert(argv.end(), {"--shimmer", input});
        expected.push_back("good.png");
        // The comparison with the folder's names goes by order, and good.png may sort before or
        // after the input.
        std::sort(expected.begin(), expected.end());
    }
    // The result of this helper also carries the peak memory, which the bound below needs.
    const testsupport::ChildResult run = testsupport::runChild(argv);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.out, "");
    // The name is expected in its escaped form. One row has a newline and an escape character in
    // its name, which would otherwise break the message into two lines or reach the terminal.
    const std::string prefix = "torpak-make: " + formats::escapedName(input) + ": ";
    EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
    // The first newline has to be the last character, which rules out a second line as well as a
    // missing line end.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_NE(run.err.find(h.problem), std::string::npos) << run.err;
    // Comparing the whole list catches a partly written output under any name, not just
    // torpak!.exe.
    EXPECT_EQ(dir.names(), expected);
    // AddressSanitizer's shadow and quarantine hold memory of their own: the
    // bound is the release build's.
    if (!sanitized) {
        EXPECT_LE(run.peakKilobytes, boundKilobytes(h)) << "peak memory in kB";
    }
    // Recorded in sanitized builds too, where the bound itself is not checked.
    RecordProperty("peak_kB", std::to_string(run.peakKilobytes));
}

// A 120 x 90 picture as a whole file of `format`.
std::vector<uint8_t> wholeFile(const std::string& format) {
    // The formats written by our own code come from the encoders of pictures.h, the others from
    // converting the PNG. A name that matches none of the comparisons, such as "Pcx", ends at the
    // PCX encoder.
    const formats::Image photo = maketest::photoLike(120, 90);
    const std::vector<uint8_t> png = maketest::encodePng(photo);
    if (format == "Png") return png;
    if (format == "Jpeg") return maketest::encodeJpeg(photo);
    if (format == "Gif") return maketest::converted(png, "GIF");
    if (format == "Bmp") return maketest::converted(png, "BMP3");
    if (format == "Webp") return maketest::converted(png, "WEBP");
    if (format == "Avif") return maketest::converted(png, "AVIF");
    if (format == "Heic") return maketest::converted(png, "HEIC");
    // The palette encoders throw when there are too many colours, and 16 is the most that RLE4
    // takes. They want pixels and not a file, so the reduced PNG is decoded again.
    const formats::Image sixteen =   // at most 16 colours
        maker::decodePicture(maketest::converted(png, "PNG", {"+dither", "-colors", "16"}));
    if (format == "Rle8Bmp") return maketest::encodeBmpRle(sixteen, 8);
    if (format == "Rle4Bmp") return maketest::encodeBmpRle(sixteen, 4);
    return maketest::encodePcx8(sixteen);
}

// A smooth progressive JPEG of width x height, as ImageMagick writes one;
// of one colour when `flat`, so that its scans are a few bytes each.
std::vector<uint8_t> progressiveJpeg(int width, int height, bool flat = false) {
    // Painting at a tenth of the size and enlarging is what makes the picture smooth. Unless flat
    // is set, both sides must be at least 10, or the source would have no pixels. The ! in the
    // size makes ImageMagick ignore the proportions, so a single pixel can fill 7000 x 5000.
    const int w = flat ? 1 : width / 10, h = flat ? 1 : height / 10;
    return maketest::converted(maketest::encodePng(maketest::photoLike(w, h)), "JPEG",
                               {"-resize", std::to_string(width) + "x" + std::to_string(height) + "!", "-interlace",
                                "JPEG", "-quality", "90"});
}

// `heif` with each image spatial extents property saying width x height.
std::vector<uint8_t> withIspe(std::vector<uint8_t> heif, uint32_t width, uint32_t height) {
    // Searches for the four letters of the box type through the whole file instead of walking the
    // boxes. The values are replaced in place, so the file keeps its length and the offsets stored
    // in it stay right.
    static const std::string ispe = "ispe";
    for (auto at = std::search(heif.begin(), heif.end(), ispe.begin(), ispe.end()); at != heif.end();
         at = std::search(at + 4, heif.end(), ispe.begin(), ispe.end()))
        for (int i = 0; i < 4; ++i) {
            // The type is followed by four bytes of version and flags, then by width and height,
            // high byte first: 60000 becomes 00 00 EA 60.
            at[8 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
            at[12 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
        }
    return heif;
}

// Lists the special cases by hand, then adds 50 rows for ten formats cut at five places. The
// problem text is looked for inside the message, so a row may give just the part that matters to
// it.
std::vector<Hostile> hostilePictures() {
    std::vector<Hostile> table = {
        {"TextFile", "notes.txt", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}; },
         "not a picture: a text file"},
        {"TextFileWithALetterAcrossByte4096", "notes.txt",
         [] {
             // The two bytes of the letter fall on offsets 4095 and 4096, so a look at the first
             // 4096 bytes sees half a letter. The file must still count as text.
             std::vector<uint8_t> text(4095, 'a');
             text.insert(text.end(), {0xC3, 0xA9, '\n'});
             return text;
         },
         "not a picture: a text file"},
        {"TextFileWithAnOverlongForm", "notes.txt",
         [] {
             // C0 AF is a slash spelt in two bytes, which UTF-8 forbids. The file must therefore
             // not pass as text, and the message shows its bytes.
             return std::vector<uint8_t>{'h', 'i', 0xC0, 0xAF};
         },
         "not a picture: it begins 68 69 C0 AF"},
        {"EmptyFile", "empty.png", [] { return std::vector<uint8_t>{}; }, "an empty file"},
        {"Zeros", "zeros.png", [] { return std::vector<uint8_t>(1 << 20, 0); }, "not a picture: it begins 00 00 00"},
        {"DevZero", "/dev/zero", nullptr, "is a character device, not a regular file"},
        {"Tiff", "photo.tif",
         [] { return maketest::converted(maketest::encodePng(maketest::photoLike(40, 30)), "TIFF"); },
         "a TIFF picture, which torpak-make does not read"},
        {"Svg", "drawing.svg",
         [] {
             // Begins with an XML declaration, so the svg tag is not at the very start of the
             // file.
             const std::string svg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
             return std::vector<uint8_t>(svg.begin(), svg.end());
         },
         "an SVG drawing, which torpak-make does not read"},
        {"HugePngHeader", "huge.png", [] { return maketest::pngHeaderOnly(100000, 100000); },
         "100,000 × 100,000 pixels: at most 20,000 on a side"},
        {"HugeAreaPngHeader", "area.png", [] { return maketest::pngHeaderOnly(20000, 20000); },
         "20,000 × 20,000 is 400 million pixels; the limit is 40 million"},
        {"WebpLyingCanvas", "canvas.webp", maketest::webpLyingCanvas,
         "10,000 × 10,000 is 100 million pixels; the limit is 40 million"},
        {"PngBomb", "bomb.png", [] { return maketest::pngBomb(100, 100, uint64_t{256} << 20); },
         "damaged PNG: its data inflates past its 100 × 100 pixels", 100, 100},
        {"PngBombAsShimmer", "bomb.png", [] { return maketest::pngBomb(100, 100, uint64_t{256} << 20); }, "damaged PNG",
         120, 90, true},
        {"PngFarLargerThanItsPixels", "fat.png",
         [] { return maketest::withPngComment(maketest::encodePng(maketest::photoLike(120, 90)), 60 << 20); },
         "bytes for a picture of 120 × 90 pixels, far more than it can need", 120, 90},
        {"BmpHeaderOnly", "header.bmp", maketest::bmpHeaderOnly, "truncated BMP: it holds 16 of the 120,000,000 bytes",
         2000, 20000},
        {"RleBmpCut", "cut-rle.bmp", maketest::rleBmpCut, "truncated BMP: its RLE data ends at row 10 of 2,000", 20000,
         2000},
        {"GifFrameHeaderOnly", "frame.gif", maketest::gifFrameHeaderOnly, "truncated GIF", 20000, 2000},
        {"JpegNoScan", "noscan.jpg", maketest::jpegNoScan, "truncated JPEG: a frame header and no scan", 6000, 4000},
        {"PcxHeaderOnly", "header.pcx", maketest::pcxHeaderOnly, "truncated PCX", 20000, 2000},
        {"JpegTableOverfull", "table.jpg", [] { return maketest::jpegOverfullTable(0); }, "damaged JPEG"},
        {"JpegTableOverfullAfterFill", "fill.jpg", [] { return maketest::jpegOverfullTable(3); }, "damaged JPEG"},
        {"PngChunkPastTheEnd", "chunk.png", maketest::pngChunkPastTheEnd, "truncated PNG", 5, 4},
        // Work past any picture's need: scans that bring nothing, or more
        // decoding than the bound allows.
        {"JpegLastScanRepeated", "repeated.jpg",
         [] { return maketest::jpegLastScanRepeated(progressiveJpeg(7000, 5000, true), 20000); },
         "damaged JPEG: its scan 11 brings no new bits", 7000, 5000},
        {"JpegManyScans", "scans.jpg", [] { return maketest::jpegManyScans(7000, 5000); },
         "too much work: a JPEG whose first 161 scans take more than 100 million steps of decoding", 7000, 5000},
        // Frames that claim more than their data holds, and data cut short
        // behind an end marker.
        {"JpegFrameClaimingMore", "claim.jpg",
         [] { return maketest::jpegClaiming(maketest::encodeJpeg(maketest::photoLike(600, 600)), 6000, 6000); },
         "truncated JPEG: its data ends at row", 6000, 6000},
        {"JpegCutInHalfWithEnd", "half.jpg",
         [] { return maketest::jpegCutWithEnd(maketest::encodeJpeg(maketest::photoLike(1200, 900)), 0.5); },
         "truncated JPEG: its data ends at row", 1200, 900},
        {"ProgressiveJpegCutInHalfWithEnd", "half.jpg",
         [] { return maketest::jpegCutWithEnd(progressiveJpeg(1200, 900), 0.5); },
         "truncated JPEG: the data of its scan", 1200, 900},
        {"JpegWithRestartsCutWithEnd", "restarts.jpg",
         [] {
             // Restart markers stand inside the coded data, so the reader meets markers there long
             // before the end marker behind the cut.
             return maketest::jpegCutWithEnd(maketest::converted(maketest::encodePng(maketest::photoLike(1200, 900)),
                                                                 "JPEG", {"-define", "jpeg:restart-interval=4"}),
                                             0.5);
         },
         "truncated JPEG: its data ends at row", 1200, 900},
        // HEIF files declaring more than the limits, told from their boxes.
        {"HeicOverTheLimits", "huge.heic", [] { return withIspe(wholeFile("Heic"), 60000, 60000); },
         "60,000 × 60,000 pixels: at most 20,000 on a side"},
        {"AvifOverTheLimits", "huge.avif", [] { return withIspe(wholeFile("Avif"), 60000, 60000); },
         "60,000 × 60,000 pixels: at most 20,000 on a side"},
        {"NameWithNewlineAndEscape", "cut\n\033[31mred.png",
         [] { return cut(maketest::encodePng(maketest::photoLike(120, 90)), 0.5); }, "truncated PNG", 120, 90},
    };
    // Each format cut at several places, and one byte short.
    for (const char* format : {"Png", "Jpeg", "Gif", "Bmp", "Rle8Bmp", "Rle4Bmp", "Pcx", "Webp", "Avif", "Heic"})
        for (const double fraction : {0.1, 0.5, 0.9, 0.99, 1.0}) {
            // The format name in lower case becomes the file's ending, so there are odd ones such
            // as cut.rle8bmp.
            std::string lower = format;
            // tolower is undefined for negative values, which a plain char may hold, hence the
            // cast.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Test names may not contain a point, so the fraction appears as a whole number:
            // PngCutAt10, or PngCutAtOneByteShort for 1.0. The lambda captures by value, because
            // it runs long after the loop's variables are gone.
            table.push_back({std::string(format) + "CutAt" +
                                 (fraction < 1 ? std::to_string(static_cast<int>(fraction * 100)) : "OneByteShort"),
                             "cut." + lower, [format, fraction] { return cut(wholeFile(format), fraction); },
                             "truncated", 120, 90});
        }
    return table;
}

// The row's name becomes part of the test's name, so a new row needs a unique one made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Hostile, Refused, ::testing::ValuesIn(hostilePictures()),
                         [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

// One refused command line. The entry MASK in options stands for the path of the mask file, which
// is not known until the test has made its folder.
struct BadOption {
    const char* name;
    std::vector<std::string> options;
    std::string line;   // the whole message, with DIR for the test's folder
};

class RefusedOption : public ::testing::TestWithParam<BadOption> {};

// Compares the entire message, where the test above looks for a part of it. Both pictures are
// written for every row, so the folder must hold exactly these two afterwards.
TEST_P(RefusedOption, InOneLineWithNoOutput) {
    const BadOption& b = GetParam();
    TempDir dir;
    writeBytes(dir / "in.png", maketest::encodePng(maketest::greyGradient(64, 48)));
    // 10 x 10 is neither the picture's own 64 x 48 nor 320 x 200, and the expected message of
    // MaskOfAnotherSize quotes these numbers.
    writeBytes(dir / "mask.png", maketest::encodePng(maketest::greyGradient(10, 10)));
    std::vector<std::string> argv = {makeTool, (dir / "in.png").string(), "-o", (dir / "torpak!.exe").string()};
    for (const std::string& o : b.options) argv.push_back(o == "MASK" ? (dir / "mask.png").string() : o);
    const Finished run = runProcess(argv);
    EXPECT_EQ(run.exitCode, 2);
    std::string line = b.line;
    // Replaces the first DIR and no later one, so an expected line can name the folder once.
    if (line.find("DIR") != std::string::npos) line.replace(line.find("DIR"), 3, dir.path().string());
    EXPECT_EQ(run.err, "torpak-make: " + line + "\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.png", "mask.png"}));
}

// Prints the row's name in failure messages, as for Hostile.
void PrintTo(const BadOption& b, std::ostream* out) {
    *out << b.name;
}

// The expected lines quote what the tool prints, so a change to its wording has to be made here
// too. A whole letter appears as itself, while a stray byte such as the lone C3 and control
// characters appear as escapes.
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

// Gives the same path as input and output. The exit code alone would not show a file that was
// overwritten before the refusal, so its bytes are compared with the ones written.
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

// The one run here that has to succeed. With -q the tool must print nothing, and the output has to
// start with MZ, the signature of DOS programs.
TEST(MakeOutput, DosProgramIsAnMzFile) {
    TempDir dir;
    writeBytes(dir / "in.png", maketest::encodePng(maketest::greyGradient(64, 48)));
    const Finished run =
        runProcess({makeTool, "--dos", "-q", (dir / "in.png").string(), "-o", (dir / "torpak!.exe").string()});
    // An ASSERT, because there is no output file to look at when the run fails.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const formats::Bytes exe = readBytes(dir / "torpak!.exe");
    // Stops the test before the two bytes are read from a file that is too short.
    ASSERT_GT(exe.size(), 2u);
    EXPECT_EQ(exe[0], 'M');
    EXPECT_EQ(exe[1], 'Z');
}

}   // namespace
