// Every format the maker reads gives the picture the same one as a PNG
// gives: read alike, and made into the same screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "maker/native_readers.h"
#include "tests/make/magick.h"
#include "tests/make/pictures.h"
#include "tests/pack/support.h"

namespace {

using formats::Image;
using packtest::Finished;
using packtest::readBytes;
using packtest::runProcess;
using packtest::TempDir;
using packtest::writeBytes;

const std::string makeTool = TORPAK_MAKE_TOOL;

// Throws instead of returning a failure, so it can stand inside an expression; googletest reports
// the exception as a failure of the running test.
Image read(const std::vector<uint8_t>& file) {
    Image image;
    std::string problem;
    if (!maker::readPicture(file, image, problem)) throw std::runtime_error(problem);
    return image;
}

// The mean of |a - b| over every channel of every pixel.
double meanDifference(const Image& a, const Image& b) {
    // Both pictures must have the same size: the loop runs over a's bytes and indexes b with them.
    // The bytes are promoted to int before the subtraction, so a negative difference survives
    // until abs.
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / static_cast<double>(a.pixels.size());
}

// The picture's means over squares of `side` pixels: what the eye sees of a
// dithered screen.
Image blockMeans(const Image& image, int side) {
    // Integer division drops the pixels past the last whole square: a width of 100 with a side of
    // 8 gives 12 means.
    Image means(image.width / side, image.height / side, Image::rgba);
    for (int y = 0; y < means.height; ++y)
        for (int x = 0; x < means.width; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < side; ++dy)
                    for (int dx = 0; dx < side; ++dx) sum += image.pixel(x * side + dx, y * side + dy)[c];
                // The mean is rounded down, alike for both pictures compared.
                means.pixel(x, y)[c] = static_cast<uint8_t>(sum / (side * side));
            }
    return means;
}

// The upright picture every case shows, as a PNG; and with at most 16
// colours, for the palette formats.
const std::vector<uint8_t>& photoPng() {
    // Encoded at the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const std::vector<uint8_t> png = maketest::encodePng(maketest::photoLike(96, 64));
    return png;
}
const std::vector<uint8_t>& fewColoursPng() {
    // Without dithering, and with 16 colours at most, the picture fits a 4-bit palette, so GIF and
    // both RLE depths can hold it without loss.
    static const std::vector<uint8_t> png = maketest::converted(photoPng(), "PNG", {"+dither", "-colors", "16"});
    return png;
}

// What ImageMagick draws from `commands` alone, as `format`.
std::vector<uint8_t> drawn(const std::vector<std::string>& commands, const std::string& format) {
    // No input file is written here: the commands themselves must create the picture, as "xc:none"
    // does.
    TempDir dir;
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), commands.begin(), commands.end());
    argv.push_back(format + ":" + (dir / "out").string());
    const Finished run = runProcess(argv);
    if (run.exitCode != 0) throw std::runtime_error("convert: " + run.err);
    return readBytes(dir / "out");
}

// One row of the table. The file and its reference are functions, so most conversions wait until
// their own test runs and a failing one fails that test alone. `reference` returns a reference, so
// what it names must outlive the call; the table uses function-local statics.
struct Format {
    std::string name;
    std::function<std::vector<uint8_t>()> file;
    std::function<const std::vector<uint8_t>&()> reference;   // the same picture as a PNG
    double tolerance;                                         // mean difference allowed; 0: exact
};

// googletest finds this by the argument's type and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const Format& f, std::ostream* out) {
    *out << f.name;
}

// A JPEG stored as a camera turned `orientation` would store it, tagged so.
std::vector<uint8_t> orientedJpeg(int orientation) {
    // What stands the picture up undone: ImageMagick turns it the other way.
    static const std::vector<std::string> undo[9] = {{},
                                                     {},
                                                     {"-flop"},
                                                     {"-rotate", "180"},
                                                     {"-flip"},
                                                     {"-transpose"},
                                                     {"-rotate", "-90"},
                                                     {"-transverse"},
                                                     {"-rotate", "90"}};
    // Orientation 6, for example, is stored turned by -90 degrees, 64 x 96 instead of 96 x 64, and
    // its tag asks the reader to turn it back by 90. The index must be 1 to 8; entry 0 is a
    // filler.
    std::vector<std::string> options = undo[orientation];
    options.insert(options.end(), {"-quality", "95"});
    return maketest::withExifOrientation(maketest::converted(photoPng(), "JPEG", options), orientation,
                                         orientation % 2 == 1);
}

// Builds the table. The lossy formats get a tolerance; those that can hold the picture exactly get
// 0 and must match in every byte.
std::vector<Format> formats() {
    std::vector<Format> table;
    // The lambda copies `orientation`, because it runs long after the loop has ended.
    for (int orientation = 1; orientation <= 8; ++orientation)
        table.push_back({"JpegOrientation" + std::to_string(orientation),
                         [orientation] { return orientedJpeg(orientation); }, photoPng, 2.5});
    table.push_back({"JpegCmyk",
                     [] {
                         return maketest::converted(photoPng(), "JPEG", {"-colorspace", "CMYK", "-quality", "95"});
                     },
                     photoPng, 2.5});
    table.push_back({"PngInterlaced",
                     [] {
                         return maketest::converted(photoPng(), "PNG", {"-interlace", "PNG"});
                     },
                     photoPng, 0});
    // Sixteen bits a channel must lead back to the same 8: 200 is stored as 200 * 257 = 51400,
    // whose high byte is 200 again.
    table.push_back({"Png16Bit", [] { return maketest::converted(photoPng(), "PNG48"); }, photoPng, 0});
    // Four grey levels are left: 0, 85, 170 and 255. The file and its reference are both made from
    // this picture, so the loss of colour does not count as a difference. Being static, it can be
    // used in the lambdas without a capture.
    static const std::vector<uint8_t> grey =
        maketest::converted(photoPng(), "PNG", {"-colorspace", "Gray", "-depth", "2"});
    table.push_back({"PngGrey2BitInterlaced",
                     [] {
                         return maketest::converted(grey, "PNG", {"-interlace", "PNG"});
                     },
                     []() -> const std::vector<uint8_t>& {
                         static const std::vector<uint8_t> png = maketest::converted(grey, "PNG32");
                         return png;
                     },
                     0});
    table.push_back({"WebpLossless",
                     [] {
                         return maketest::converted(photoPng(), "WEBP", {"-define", "webp:lossless=true"});
                     },
                     photoPng, 0});
    table.push_back({"WebpLossy",
                     [] {
                         return maketest::converted(photoPng(), "WEBP", {"-quality", "90"});
                     },
                     photoPng, 3});
    // The second frame is the negative of the first, so a reader that took the wrong frame, or
    // mixed the two, would be far off the reference.
    table.push_back({"WebpAnimatedFirstFrame",
                     [] {
                         TempDir dir;
                         writeBytes(dir / "first.png", photoPng());
                         const Finished run =
                             runProcess({"convert", (dir / "first.png").string(), "(", "+clone", "-negate", ")",
                                         "-define", "webp:lossless=true", "-loop", "0", (dir / "anim.webp").string()});
                         if (run.exitCode != 0) throw std::runtime_error(run.err);
                         return readBytes(dir / "anim.webp");
                     },
                     photoPng, 0});
    table.push_back({"Avif", [] { return maketest::converted(photoPng(), "AVIF", {"-quality", "90"}); }, photoPng, 3});
    table.push_back({"Heic", [] { return maketest::converted(photoPng(), "HEIC", {"-quality", "90"}); }, photoPng, 3});
    // RLE comes from two encoders, ImageMagick's here and the tests' own below, which may split
    // the same rows into runs differently.
    table.push_back({"Rle8BmpOfImageMagick",
                     [] {
                         return maketest::converted(fewColoursPng(), "BMP3", {"-type", "Palette", "-compress", "RLE"});
                     },
                     fewColoursPng, 0});
    table.push_back({"Rle8Bmp", [] { return maketest::encodeBmpRle(read(fewColoursPng()), 8); }, fewColoursPng, 0});
    table.push_back({"Rle4Bmp", [] { return maketest::encodeBmpRle(read(fewColoursPng()), 4); }, fewColoursPng, 0});
    table.push_back({"Bmp", [] { return maketest::converted(photoPng(), "BMP3"); }, photoPng, 0});
    table.push_back({"Gif", [] { return maketest::converted(fewColoursPng(), "GIF"); }, fewColoursPng, 0});
    table.push_back({"GifInterlaced",
                     [] {
                         return maketest::converted(fewColoursPng(), "GIF", {"-interlace", "GIF"});
                     },
                     fewColoursPng, 0});
    // A frame smaller than its GIF's screen, away from its corner, and a
    // transparent colour: transparent around and in it, as the PNG is.
    static const std::vector<uint8_t> frame =
        maketest::converted(fewColoursPng(), "PNG", {"-crop", "40x30+20+10", "+repage"});
    // The 40 x 30 frame covers columns 10 to 49 and rows 5 to 34 of a 96 x 64 screen. The
    // reference is flattened onto a transparent background of the same size.
    table.push_back({"GifFrameOnItsScreen",
                     [] {
                         return maketest::converted(frame, "GIF", {"-page", "96x64+10+5"});
                     },
                     []() -> const std::vector<uint8_t>& {
                         static const std::vector<uint8_t> png = maketest::converted(
                             frame, "PNG32", {"-page", "96x64+10+5", "-background", "none", "-flatten"});
                         return png;
                     },
                     0});
    // A red disc of radius 22 about the centre. Antialiasing is off because a GIF pixel is either
    // opaque or fully transparent; soft edges could not match the PNG.
    static const std::vector<std::string> disc = {"-size", "96x64", "xc:none", "+antialias",
                                                  "-fill", "red",   "-draw",   "circle 48,32 48,10"};
    table.push_back({"GifTransparentColour", [] { return drawn(disc, "GIF"); },
                     []() -> const std::vector<uint8_t>& {
                         static const std::vector<uint8_t> png = drawn(disc, "PNG32");
                         return png;
                     },
                     0});
    return table;
}

class ReadFormat : public ::testing::TestWithParam<Format> {};

// Checks the picture twice: as the maker's library reads it in this process, and as the tool's
// preview shows it after a whole run.
TEST_P(ReadFormat, ReadAndMadeAsThePng) {
    const Format& f = GetParam();
    const std::vector<uint8_t> file = f.file();
    const Image picture = read(file), reference = read(f.reference());
    // The sizes come first because meanDifference relies on them. A sideways JPEG left unturned
    // fails here already, 64 x 96 against 96 x 64.
    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    const double apart = meanDifference(picture, reference);
    if (f.tolerance == 0)
        EXPECT_EQ(picture.pixels, reference.pixels);
    else
        EXPECT_LE(apart, f.tolerance);

    // Made by the tool, both show the same screen (as the eye sees it,
    // whatever the dithering made of small differences).
    TempDir dir;
    // The name has no extension, so it tells the tool nothing about the format.
    writeBytes(dir / "picture", file);
    writeBytes(dir / "reference.png", f.reference());
    // The endings are added to the whole name, giving reference.png.exe and reference.png.png, so
    // the preview does not overwrite the input reference.png.
    for (const char* name : {"picture", "reference.png"}) {
        const Finished made =
            runProcess({makeTool, "-q", (dir / name).string(), "-o", (dir / (name + std::string(".exe"))).string(),
                        "--preview", (dir / (name + std::string(".png"))).string()});
        ASSERT_EQ(made.exitCode, 0) << name << ": " << made.err;
    }
    const Image shown = read(readBytes(dir / "picture.png")), expected = read(readBytes(dir / "reference.png.png"));
    // Dithering can turn a small difference in the input into quite different single pixels, while
    // the means over 8 x 8 squares stay close. They get twice the tolerance; exact formats must
    // give identical previews.
    const double screen = meanDifference(blockMeans(shown, 8), blockMeans(expected, 8));
    if (f.tolerance == 0)
        EXPECT_EQ(shown.pixels, expected.pixels);
    else
        EXPECT_LE(screen, 2 * f.tolerance) << "picture read " << apart << " apart";
    // Puts the measured differences into googletest's report, so a tolerance can be judged even
    // when the test passes.
    RecordProperty("mean_difference_read", std::to_string(apart));
    RecordProperty("mean_difference_screen", std::to_string(screen));
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, ReadFormat, ::testing::ValuesIn(formats()),
                         [](const ::testing::TestParamInfo<Format>& info) { return info.param.name; });

}   // namespace

namespace {

// An RLE8 picture that moves past pixels and ends early: what it skips is
// transparent, what it draws is its palette's.
TEST(RleBmp, SkippedPixelsAreTransparent) {
    // The pixels' offset is 14 + 40 + 12 = 66, just past three palette entries of 4 bytes. Then
    // come the header size 40, width 4, height 3, one plane, 8 bits and compression 1, which is
    // RLE8.
    std::vector<uint8_t> file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 40 + 12, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 3, 0,
                                 0,   0,   1, 0, 8, 0, 1, 0, 0, 0};
    file.resize(14 + 40, 0);
    file[46] = 3;                                                          // three colours
    file.insert(file.end(), {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});   // red, green, blue (BGR)
    // A pair is a count and an index. After a count of 0, the next byte means: 0 end of row, 1 end
    // of picture, 2 a move by the two bytes that follow, 3 or more that many literal indices,
    // padded to an even length. So 0, 3, 0, 1, 2, 0 draws three pixels and its last 0 is padding.
    file.insert(file.end(), {4, 1, 0, 0,                                   // the bottom row: green
                             1, 2, 0, 2, 2, 0, 1, 0, 0, 0,                 // blue, a move of two, red
                             0, 3, 0, 1, 2, 0,                             // red, green, blue, literally
                             0, 1});                                       // and the end
    const formats::Image picture = read(file);
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 3);
    const uint32_t r = 0xFF0000FF, g = 0xFF00FF00, b = 0xFFFF0000, none = 0;   // as A B G R
    // Top row first, the reverse of the order in the stream. The top row's last pixel is
    // transparent because the picture ends before it is drawn.
    const uint32_t expected[3][4] = {{r, g, b, none}, {b, none, none, r}, {g, g, g, g}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = picture.pixel(x, y);
            // Alpha is widened to uint32_t before the shift, since 255 << 24 does not fit in an
            // int.
            EXPECT_EQ(uint32_t{p[0]} | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24, expected[y][x]) << x << "," << y;
        }
}

}   // namespace
