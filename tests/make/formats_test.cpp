// Every format the maker reads gives the picture the same one as a PNG
// gives: read alike, and made into the same screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include <libheif/heif.h>

#if defined(__SANITIZE_ADDRESS__)
#define TORPAK_LEAKS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORPAK_LEAKS_CHECKED 1
#endif
#endif
#ifdef TORPAK_LEAKS_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "formats/error.h"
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

Image read(const std::vector<uint8_t>& file) {
    return maker::readPicture(file);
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

// ImageMagick's options that undo what stands a picture of EXIF orientation
// `orientation` up: the picture as a camera turned so stores it.
const std::vector<std::string>& undo(int orientation) {
    static const std::vector<std::string> options[9] = {{},
                                                        {},
                                                        {"-flop"},
                                                        {"-rotate", "180"},
                                                        {"-flip"},
                                                        {"-transpose"},
                                                        {"-rotate", "-90"},
                                                        {"-transverse"},
                                                        {"-rotate", "90"}};
    return options[orientation];
}

// A JPEG stored as a camera turned `orientation` would store it, tagged so.
std::vector<uint8_t> orientedJpeg(int orientation) {
    std::vector<std::string> options = undo(orientation);
    options.insert(options.end(), {"-quality", "95"});
    return maketest::withExifOrientation(maketest::converted(photoPng(), "JPEG", options), orientation,
                                         orientation % 2 == 1);
}

// `file` as exiftool leaves it with `arguments` (-Orientation=6 -n ...).
std::vector<uint8_t> exiftool(const std::vector<uint8_t>& file, const std::string& extension,
                              const std::vector<std::string>& arguments) {
    TempDir dir;
    const std::string path = (dir / ("picture." + extension)).string();
    writeBytes(path, file);
    std::vector<std::string> argv = {"exiftool", "-q", "-q", "-overwrite_original"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(path);
    const Finished run = runProcess(argv);
    if (run.exitCode != 0) throw std::runtime_error("exiftool: " + run.err);
    return readBytes(path);
}

// A JPEG in the forms stb_image does not read, which libjpeg-turbo does:
// arithmetic coding (sequential or progressive) through jpegtran.
std::vector<uint8_t> jpegtran(const std::vector<uint8_t>& jpeg, const std::vector<std::string>& options) {
    TempDir dir;
    writeBytes(dir / "in.jpg", jpeg);
    std::vector<std::string> argv = {"jpegtran"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", (dir / "out.jpg").string(), (dir / "in.jpg").string()});
    const Finished run = runProcess(argv);
    if (run.exitCode != 0) throw std::runtime_error("jpegtran: " + run.err);
    return readBytes(dir / "out.jpg");
}

std::vector<Format> formats() {
    std::vector<Format> table;
    static const std::vector<uint8_t> jpeg = maketest::converted(photoPng(), "JPEG", {"-quality", "95"});
    table.push_back({"JpegArithmetic", [] { return jpegtran(jpeg, {"-arithmetic"}); }, photoPng, 2.5});
    table.push_back({"JpegArithmeticProgressive",
                     [] {
                         return jpegtran(jpeg, {"-arithmetic", "-progressive"});
                     },
                     photoPng, 2.5});
    // As a camera's motion JPEG frames are: the standard's Huffman tables,
    // which stb_image_write uses, left out.
    table.push_back({"JpegWithoutItsHuffmanTables",
                     [] {
                         std::vector<uint8_t> out = {0xFF, 0xD8};
                         for (const auto& s : maketest::jpegSegments(maketest::encodeJpeg(read(photoPng()))))
                             if (s[1] != 0xC4) out.insert(out.end(), s.begin(), s.end());
                         out.insert(out.end(), {0xFF, 0xD9});
                         return out;
                     },
                     photoPng, 3});
    table.push_back(
        {"JpegStrayBytesBeforeItsTable", [] { return maketest::jpegWithStrayBytes(jpeg, 4); }, photoPng, 2.5});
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
    table.push_back({"Png16Bit", [] { return maketest::converted(photoPng(), "PNG48"); }, photoPng, 0});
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

namespace {

// The tools read PNG with libpng, the page with stb_image: every kind of PNG
// comes out the same from both, so that a picture makes the same program.
TEST(Png, ReadAsThePageReadsIt) {
    const std::vector<uint8_t> grey = maketest::converted(photoPng(), "PNG", {"-colorspace", "Gray", "-depth", "2"});
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } kinds[] = {
        {"RGBA", photoPng()},
        {"interlaced", maketest::converted(photoPng(), "PNG", {"-interlace", "PNG"})},
        {"16-bit", maketest::converted(photoPng(), "PNG48")},
        {"16-bit with alpha", maketest::converted(maketest::encodePng(maketest::translucentDisc(40, 30)), "PNG64")},
        {"palette", fewColoursPng()},
        {"palette with transparency",
         maketest::converted(maketest::encodePng(maketest::translucentDisc(40, 30)), "PNG8")},
        {"RGB with a transparent colour", maketest::converted(fewColoursPng(), "PNG24", {"-transparent", "black"})},
        {"grey, 2 bits, interlaced", maketest::converted(grey, "PNG", {"-interlace", "PNG"})},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_TRUE(maker::readPicture(kind.file) == maker::decodePicture(kind.file));
    }
}

}   // namespace

namespace {

// Photos as cameras and phones store them: the pixels turned, the EXIF
// orientation saying how to stand them up, in each format that carries it,
// with and without an XMP block after the EXIF one (as exiftool adds it).
struct Oriented {
    std::string name;
    std::string format, extension;
    int orientation;
    bool xmp;
};

void PrintTo(const Oriented& o, std::ostream* out) {
    *out << o.name;
}

class ReadOriented : public ::testing::TestWithParam<Oriented> {};

TEST_P(ReadOriented, StandsAsItWasTaken) {
    const Oriented& o = GetParam();
    std::vector<std::string> options = undo(o.orientation);
    options.insert(options.end(), {"-quality", "95", "-define", "webp:lossless=true"});
    std::vector<std::string> tags = {"-Orientation=" + std::to_string(o.orientation), "-n"};
    if (o.xmp) tags.push_back("-XMP-dc:Title=x");
    const std::vector<uint8_t> file = exiftool(maketest::converted(photoPng(), o.format, options), o.extension, tags);
    const Image upright = read(photoPng());
    const double tolerance = o.format == "JPEG" ? 2.5 : 0;
    // The tools' readers, and the page's for the formats it reads itself.
    std::vector<Image> readings = {read(file)};
    if (o.format != "WEBP") readings.push_back(maker::decodePicture(file));
    for (const Image& picture : readings) {
        ASSERT_EQ(picture.width, upright.width);
        ASSERT_EQ(picture.height, upright.height);
        EXPECT_LE(meanDifference(picture, upright), tolerance);
    }
}

std::vector<Oriented> oriented() {
    std::vector<Oriented> table;
    for (const auto& [format, extension] :
         std::vector<std::pair<std::string, std::string>>{{"JPEG", "jpg"}, {"PNG", "png"}, {"WEBP", "webp"}})
        for (const bool xmp : {false, true})
            for (int orientation = 1; orientation <= 8; ++orientation)
                table.push_back({format + (xmp ? "WithXmp" : "") + std::to_string(orientation), format, extension,
                                 orientation, xmp});
    return table;
}

INSTANTIATE_TEST_SUITE_P(Photos, ReadOriented, ::testing::ValuesIn(oriented()),
                         [](const ::testing::TestParamInfo<Oriented>& info) { return info.param.name; });

// While one stands, what is allocated is not taken for a leak (under
// LeakSanitizer; elsewhere it does nothing).
#ifdef TORPAK_LEAKS_CHECKED
using LeaksOfTheLibrary = __lsan::ScopedDisabler;
#else
struct LeaksOfTheLibrary {};
#endif

heif_error appendTo(heif_context*, const void* data, size_t size, void* out) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(out);
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// `stored` as a HEIF file of `format` whose irot and imir boxes say
// `orientation` (an EXIF value), written by libheif's encoder.
std::vector<uint8_t> heifOriented(const Image& stored, heif_compression_format format, int orientation) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    std::vector<uint8_t> out;
    heif_error error = heif_context_get_encoder_for_format(context, format, &encoder);
    if (error.code == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        error =
            heif_image_create(stored.width, stored.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    }
    if (error.code == heif_error_Ok)
        error = heif_image_add_plane(image, heif_channel_interleaved, stored.width, stored.height, 8);
    if (error.code == heif_error_Ok) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < stored.height; ++y)
            for (int x = 0; x < stored.width; ++x)
                std::copy(stored.pixel(x, y), stored.pixel(x, y) + 3, plane + static_cast<size_t>(y) * stride + 3 * x);
        heif_encoding_options* options = heif_encoding_options_alloc();
        options->image_orientation = static_cast<heif_orientation>(orientation);
        {
            // x265 keeps blocks of its own past the encoder's end.
            [[maybe_unused]] const LeaksOfTheLibrary unchecked;
            error = heif_context_encode_image(context, image, encoder, options, nullptr);
        }
        heif_encoding_options_free(options);
    }
    heif_writer writer{1, appendTo};
    if (error.code == heif_error_Ok) error = heif_context_write(context, &writer, &out);
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    if (error.code != heif_error_Ok) throw std::runtime_error(std::string("libheif: ") + error.message);
    return out;
}

// HEIC and AVIF stand as their irot and imir boxes say, in all eight
// orientations.
TEST(HeifOrientation, StandsAsItWasTaken) {
    const Image upright = read(photoPng());
    for (const auto& [format, name] :
         {std::pair{heif_compression_HEVC, "HEIC"}, std::pair{heif_compression_AV1, "AVIF"}})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const Image stored = read(maketest::converted(photoPng(), "PNG", undo(orientation)));
            const Image picture = read(heifOriented(stored, format, orientation));
            ASSERT_EQ(picture.width, upright.width) << name << " " << orientation;
            ASSERT_EQ(picture.height, upright.height) << name << " " << orientation;
            EXPECT_LE(meanDifference(picture, upright), 4) << name << " " << orientation;
        }
}

// The formats only the tools' readers read: identifyPicture names them, as
// the page asks it before it hands such a file to the browser, and the
// page's reader refuses them by that name.
TEST(ValidButUnread, NamedByThePagesReader) {
    const struct {
        const char* magick;
        maker::PictureFormat format;
        std::string_view name;
        std::string line;
    } cases[] = {
        {"WEBP", maker::PictureFormat::webp, "WebP", "a WebP picture, which this build does not read"},
        {"AVIF", maker::PictureFormat::avif, "AVIF", "an AVIF picture, which this build does not read"},
        {"HEIC", maker::PictureFormat::heic, "HEIC", "a HEIC picture, which this build does not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magick);
        const std::vector<uint8_t> file = maketest::converted(photoPng(), c.magick);
        const maker::PictureKind kind = maker::identifyPicture(file);
        EXPECT_EQ(kind.format, c.format);
        EXPECT_EQ(maker::formatName(kind.format), c.name);
        try {
            maker::decodePicture(file);
            ADD_FAILURE() << "read by the page's reader";
        } catch (const formats::Refusal& refusal) {
            EXPECT_EQ(refusal.what(), c.line);
        }
    }
}

// Valid files of kinds the maker does not read are named for what they
// are, never called damaged or truncated.
TEST(ValidButUnread, NamedForWhatTheyAre) {
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        std::string line;
    } cases[] = {
        {"12-bit JPEG", maketest::jpeg12Bit(), "a 12-bit JPEG, which torpak-make does not read (it reads 8-bit ones)"},
        {"TGA", maketest::converted(photoPng(), "TGA"), "a TGA picture, which torpak-make does not read"},
        {"TGA run-length coded", maketest::converted(photoPng(), "TGA", {"-compress", "RLE"}),
         "a TGA picture, which torpak-make does not read"},
        {"Windows icon", maketest::converted(photoPng(), "ICO", {"-resize", "32x32"}),
         "a Windows icon, which torpak-make does not read"},
    };
    for (const auto& c : cases) {
        try {
            maker::readPicture(c.file);
            ADD_FAILURE() << c.name << " is read";
        } catch (const formats::Refusal& refusal) {
            EXPECT_EQ(refusal.what(), c.line) << c.name;
        }
    }
}

}   // namespace
