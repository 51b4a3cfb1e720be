// Pictures through torpak-make, each made program run headless on the
// virtual PC until it first looks for a key, and the screen it shows then
// checked on what matters: the band, the ramp, the budget, the colour error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/host/launch.h"
#include "maker/font.h"
#include "maker/make.h"
#include "tests/make/pictures.h"
#include "tests/pack/support.h"

namespace {

using maker::Indices;
using maker::RgbaImage;
using packtest::Finished;
using packtest::readBytes;
using packtest::runProcess;
using packtest::TempDir;
using packtest::writeBytes;

const std::string makeTool = TORPAK_MAKE_TOOL;
constexpr double colourErrorGoal = 6.0;

struct Shown {
    Indices screen{};
    int compressedBytes = 0;
};

// Runs a packed Linux program in-process with the constants written into
// it, until it first looks for a key: the picture decoded, no bar yet.
Shown runMade(const std::filesystem::path& exe) {
    const torpak::BuildConstants constants = formats::readBuildConstants(exe.string());
    vpc::VirtualPc pc;
    pc.setCurrentDirectory(exe.parent_path());
    const torpak::StartUp start = torpak::runUntilFirstKeyCheck(pc, constants);
    Shown shown{{}, constants.decodeBudget + 1};
    EXPECT_TRUE(start.atFirstCheck) << "ended with " << int(start.end.returnCode) << ": " << pc.standardOutput();
    if (start.atFirstCheck) std::copy_n(start.atFirstCheck->screen.begin(), shown.screen.size(), shown.screen.begin());
    return shown;
}

size_t at(int x, int y) {
    return static_cast<size_t>(y) * maker::screenWidth + x;
}

// A 320 x 200 mask: white in the rectangle, black elsewhere.
RgbaImage rectangleMask(int left, int top, int right, int bottom) {
    RgbaImage mask(320, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t v = x >= left && x <= right && y >= top && y <= bottom ? 255 : 0;
            uint8_t* p = mask.pixel(x, y);
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return mask;
}

// Four quadrants in colours the default palette holds exactly (entries 40,
// 48, 32, 44), under other indices in the PCX's own palette.
RgbaImage quadrants() {
    RgbaImage im(64, 48);
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* c = colours[(y >= 24) * 2 + (x >= 32)];
            uint8_t* p = im.pixel(x, y);
            std::copy(c, c + 3, p);
            p[3] = 255;
        }
    return im;
}

enum class ShimmerBy { threshold, mask, title };

struct Case {
    const char* name;
    std::function<RgbaImage()> picture;
    std::function<std::vector<uint8_t>(const RgbaImage&)> encode;
    const char* file;
    std::vector<std::string> options;
    ShimmerBy shimmer = ShimmerBy::threshold;
    bool errorGoal = false;   // photographs and gradients: within colourErrorGoal
    maker::Rgb8 background{};
    // Further checks on what the program showed.
    std::function<void(const Indices&)> check = [](const Indices&) {};
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class MadeProgram : public ::testing::TestWithParam<Case> {};

TEST_P(MadeProgram, ShowsThePictureWithinTheRules) {
    const Case& c = GetParam();
    TempDir dir;
    const std::vector<uint8_t> file = c.encode(c.picture());
    writeBytes(dir / c.file, file);
    // As the tool reads it (JPEG changes the colours a little).
    RgbaImage picture;
    std::string problem;
    ASSERT_TRUE(maker::decodePicture(file, picture, problem)) << problem;
    std::vector<std::string> argv = {makeTool, (dir / c.file).string(), "-o", (dir / "torpak!.exe").string()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    if (c.shimmer == ShimmerBy::mask) {
        writeBytes(dir / "mask.png", maketest::encodePng(rectangleMask(40, 10, 279, 50)));
        argv.insert(argv.end(), {"--shimmer", (dir / "mask.png").string()});
    }
    const Finished made = runProcess(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.err, "");
    const Shown shown = runMade(dir / "torpak!.exe");

    EXPECT_LE(shown.compressedBytes, maker::maxCompressedBytes);
    EXPECT_GT(shown.compressedBytes, 0);

    // Where the ramp must stand, worked out from the picture as the screen shows it.
    maker::MakeOptions options;
    const maker::ScreenImage source = maker::fitToScreen(picture, maker::Fit::letterbox, c.background);
    std::vector<bool> ramp(maker::screenPixels, false);
    if (c.shimmer == ShimmerBy::threshold) {
        ramp = maker::shimmerPixels(source, picture, options);
    } else if (c.shimmer == ShimmerBy::mask) {
        for (int y = 17; y <= 50; ++y)
            for (int x = 40; x <= 279; ++x) ramp[at(x, y)] = true;
    }
    size_t rampShown = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t index = shown.screen[at(x, y)];
            ASSERT_NE(index, 35) << x << "," << y;
            ASSERT_NE(index, 46) << x << "," << y;
            const bool isRamp = index >= 16 && index <= 31;
            if (!maker::inBand(y)) {
                ASSERT_FALSE(isRamp) << "ramp colour " << int(index) << " at " << x << "," << y;
            }
            if (c.shimmer != ShimmerBy::title) {
                ASSERT_EQ(isRamp, ramp[at(x, y)]) << "at " << x << "," << y << ": index " << int(index);
            }
            rampShown += isRamp;
        }
    if (c.shimmer == ShimmerBy::title) {
        // The title alone shimmers: as many pixels as its lettering has.
        const maker::Mask text = maker::renderText("Hello 1991", 3, 3);
        EXPECT_EQ(rampShown, static_cast<size_t>(std::count(text.on.begin(), text.on.end(), true)));
    }
    if (c.errorGoal) {
        EXPECT_LE(maker::colourError(shown.screen, source), colourErrorGoal);
    }
    c.check(shown.screen);
}

const auto png = [](const RgbaImage& im) { return maketest::encodePng(im); };
const auto bmp = [](const RgbaImage& im) { return maketest::encodeBmp(im); };

INSTANTIATE_TEST_SUITE_P(
    Pictures, MadeProgram,
    ::testing::Values(
        Case{"GreyGradientBmp",
             [] { return maketest::greyGradient(640, 480); },
             bmp,
             "grey.bmp",
             {},
             ShimmerBy::threshold,
             true,
             {},
             [](const Indices& s) {
                 // The bright right-hand part of the band shimmers, the dark left does not.
                 EXPECT_TRUE(maker::isRamp(s[at(319, 40)]));
                 EXPECT_FALSE(maker::isRamp(s[at(100, 40)]));
             }},
        Case{"PhotoLikeNearestColours",
             [] { return maketest::photoLike(480, 360); },
             png,
             "nearest.png",
             {"--dither", "none"},
             ShimmerBy::threshold,
             false},
        Case{"ColourGradientTitle",
             [] { return maketest::colourGradient(800, 600); },
             png,
             "gradient.png",
             {"--title", "Hello 1991"},
             ShimmerBy::title,
             true},
        Case{"PhotoLikeJpeg",
             [] { return maketest::photoLike(480, 360); },
             [](const RgbaImage& im) { return maketest::encodeJpeg(im); },
             "photo.jpg",
             {},
             ShimmerBy::threshold,
             true},
        Case{
            "PhotoLikeMask", [] { return maketest::photoLike(480, 360); }, png, "photo.png", {}, ShimmerBy::mask, true},
        Case{"TranslucentOverRed",
             [] { return maketest::translucentDisc(300, 300); },
             png,
             "disc.png",
             {"--background", "ff0000"},
             ShimmerBy::threshold,
             false,
             maker::Rgb8{255, 0, 0},
             [](const Indices& s) {
                 // Letterbox and transparent corners alike: pure red, entry 40.
                 EXPECT_EQ(s[at(5, 100)], 40);
                 EXPECT_EQ(s[at(50, 195)], 40);
                 EXPECT_NE(s[at(160, 100)], 40);
             }},
        Case{"Tiny",
             [] { return maketest::colourGradient(3, 2); },
             png,
             "tiny.png",
             {},
             ShimmerBy::threshold,
             false,
             {},
             [](const Indices& s) {
                 // 3 x 2 fills the width and 178 rows of the height: black above and below.
                 EXPECT_EQ(s[at(160, 5)], 0);
                 EXPECT_EQ(s[at(160, 195)], 0);
                 EXPECT_NE(s[at(20, 100)], 0);
             }},
        Case{"VeryWide",
             [] { return maketest::greyGradient(4000, 40); },
             png,
             "wide.png",
             {},
             ShimmerBy::threshold,
             false,
             {},
             [](const Indices& s) {
                 // 100:1 leaves a strip of 5 rows (97..101) in the middle.
                 EXPECT_EQ(s[at(300, 96)], 0);
                 EXPECT_EQ(s[at(300, 102)], 0);
                 const maker::Palette8 palette = maker::startupPalette();
                 int light = 0;   // the strip's bright end: light grey on average
                 for (int x = 300; x < 316; ++x) light += palette[s[at(x, 99)] * 3 + 1];
                 EXPECT_GT(light / 16, 200);
             }},
        Case{"PcxWithItsOwnPalette",
             quadrants,
             maketest::encodePcx8,
             "quadrants.pcx",
             {"--crop"},
             ShimmerBy::threshold,
             false,
             {},
             [](const Indices& s) {
                 // The PCX's palette applies: each quadrant in its default-palette entry.
                 EXPECT_EQ(s[at(80, 80)], 40);
                 EXPECT_EQ(s[at(240, 80)], 48);
                 EXPECT_EQ(s[at(80, 150)], 32);
                 EXPECT_EQ(s[at(240, 150)], 44);
             }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}   // namespace

namespace {

// The preview shows the screen the program shows: below the band, where
// nothing moves, each pixel in the colour of the made program's pixel there.
TEST(Preview, ShowsTheMadeScreenAtFourByThree) {
    for (const char* name : {"preview.png", "preview.gif"}) {
        TempDir dir;
        writeBytes(dir / "in.png", maketest::encodePng(maketest::photoLike(320, 240)));
        const Finished made = runProcess({makeTool, (dir / "in.png").string(), "-o", (dir / "torpak!.exe").string(),
                                          "--preview", (dir / name).string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        RgbaImage preview;
        std::string problem;
        ASSERT_TRUE(maker::decodePicture(readBytes(dir / name), preview, problem)) << name << ": " << problem;
        ASSERT_EQ(preview.width, 640);
        ASSERT_EQ(preview.height, 480);
        const Shown shown = runMade(dir / "torpak!.exe");
        const maker::Palette8 palette = maker::startupPalette();
        int differing = 0;
        for (int y = 70; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint8_t* p = preview.pixel(x * 2, y * 12 / 5 + 1);
                const uint8_t* want = &palette[shown.screen[at(x, y)] * 3];
                differing += p[0] != want[0] || p[1] != want[1] || p[2] != want[2];
            }
        EXPECT_EQ(differing, 0) << name;
    }
}

TEST(Preview, TakesOnlyGifOrPng) {
    TempDir dir;
    writeBytes(dir / "in.png", maketest::encodePng(maketest::greyGradient(64, 48)));
    const Finished made = runProcess({makeTool, (dir / "in.png").string(), "-o", (dir / "torpak!.exe").string(),
                                      "--preview", (dir / "p.bmp").string()});
    EXPECT_EQ(made.exitCode, 2);
    EXPECT_NE(made.err.find("--preview"), std::string::npos) << made.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.png"});
}

}   // namespace
