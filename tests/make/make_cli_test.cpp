// Pictures through torpak-make, each made program run headless on the
// virtual PC until it first looks for a key, and the screen it shows then
// checked on what matters: the band, the ramp, the budget, the colour error.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "maker/font.h"
#include "maker/make.h"
#include "pc/palette.h"
#include "platform/host/launch.h"
#include "tests/make/pictures.h"
#include "tests/pack/support.h"

namespace {

using formats::Image;
using maker::Indices;
using packtest::Finished;
using packtest::readBytes;
using packtest::runProcess;
using packtest::TempDir;
using packtest::writeBytes;

const std::string makeTool = TORPAK_MAKE_TOOL;
constexpr double colourErrorGoal = 6.0;
constexpr maker::Area belowTheBand{0, 66, 320, 134};

struct Shown {
    Indices screen{};
    int compressedBytes = 0;
};

// Runs a packed Linux program in-process, put into the machine by the
// loader, until it first looks for a key: the picture decoded, no bar yet.
Shown runMade(const std::filesystem::path& exe) {
    vpc::VirtualPc pc;
    const pc::BuildConstants constants =
        torpak::loadProgram(pc, std::make_shared<const std::vector<uint8_t>>(readBytes(exe)), exe.string());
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
Image rectangleMask(int left, int top, int right, int bottom) {
    Image mask(320, 200, Image::rgba);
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
Image quadrants() {
    Image im(64, 48, Image::rgba);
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
    std::function<Image()> picture;
    std::function<std::vector<uint8_t>(const Image&)> encode;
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
    const Image picture = maker::decodePicture(file);
    // Today's placement over the whole screen; --layout below has tests of its own.
    std::vector<std::string> argv = {
        makeTool, (dir / c.file).string(), "-o", (dir / "torpak!.exe").string(), "--layout", "full"};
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
    options.layout = maker::Layout::full;
    const maker::ScreenImage source = maker::fitToArea(picture, maker::Fit::letterbox, c.background);
    maker::Flags ramp(maker::screenPixels, 0);
    if (c.shimmer == ShimmerBy::threshold) {
        ramp = maker::shimmerPixels(source, picture, options);
    } else if (c.shimmer == ShimmerBy::mask) {
        for (int y = 17; y <= 50; ++y)
            for (int x = 40; x <= 279; ++x) ramp[at(x, y)] = 1;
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
                ASSERT_EQ(isRamp, ramp[at(x, y)] != 0) << "at " << x << "," << y << ": index " << int(index);
            }
            rampShown += isRamp;
        }
    if (c.shimmer == ShimmerBy::title) {
        // The title alone shimmers: as many pixels as its lettering has.
        const maker::Mask text = maker::renderText("Hello 1991", 3, 3);
        EXPECT_EQ(rampShown, static_cast<size_t>(std::count(text.on.begin(), text.on.end(), 1)));
    }
    if (c.errorGoal) {
        EXPECT_LE(maker::colourError(shown.screen, source, belowTheBand), colourErrorGoal);
    }
    c.check(shown.screen);
}

const auto png = [](const Image& im) { return maketest::encodePng(im); };
const auto bmp = [](const Image& im) { return maketest::encodeBmp(im); };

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
             [](const Image& im) { return maketest::encodeJpeg(im); },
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

// What a packed Linux program shows `seconds` of PC time after its picture
// is complete (its first look for a key): the frame window at the first look
// for a key from then on, each pixel in the colour the DAC gives it then.
// The program is ended there.
std::vector<std::array<uint8_t, 3>> shownAfter(const std::filesystem::path& exe, double seconds) {
    class Watch : public vpc::ServiceObserver {
    public:
        explicit Watch(vpc::Picoseconds afterPs) : afterPs_(afterPs) {}
        void serviceCalled(vpc::Service service, vpc::VirtualPc& pc) override {
            if (service != vpc::Service::keystrokeCheck || snapshot) return;
            if (!firstCheckPs_) firstCheckPs_ = pc.now();
            if (pc.now() - *firstCheckPs_ < afterPs_) return;
            snapshot = vpc::snapshotAdapter(pc);
            pc.keyboard().push(0x1E61);   // 'a' ends the program at this check
        }
        std::optional<vpc::AdapterSnapshot> snapshot;

    private:
        vpc::Picoseconds afterPs_;
        std::optional<vpc::Picoseconds> firstCheckPs_;
    };
    vpc::VirtualPc pc;
    const pc::BuildConstants constants =
        torpak::loadProgram(pc, std::make_shared<const std::vector<uint8_t>>(readBytes(exe)), exe.string());
    Watch watch(static_cast<vpc::Picoseconds>(seconds * 1e12));
    pc.setObserver(&watch);
    const vpc::ProcessEnd end = torpak::launch(pc, constants);
    pc.setObserver(nullptr);
    std::vector<std::array<uint8_t, 3>> shown;
    EXPECT_TRUE(watch.snapshot) << "ended with " << int(end.returnCode) << ": " << pc.standardOutput();
    if (!watch.snapshot) return shown;
    for (size_t i = 0; i < maker::screenPixels; ++i) {
        const uint8_t* level = &watch.snapshot->dac[watch.snapshot->screen[i] * 3];
        shown.push_back({pc::dacLevelTo8Bit(level[0]), pc::dacLevelTo8Bit(level[1]), pc::dacLevelTo8Bit(level[2])});
    }
    return shown;
}

// A photo with a saturated red patch in its top fifth (rows 48..90 of 480).
// Below, the whole photo stands under the band: 3 s into the program the
// patch still shows, red. Full, the patch lands in the band (rows 20..37),
// where the bar paints over every pixel that is not a ramp colour.
TEST(Layout, BelowKeepsThePatchThatFullLosesToTheBar) {
    Image photo = maketest::photoLike(640, 480);
    constexpr int patchLeft = 200, patchRight = 440, patchTop = 48, patchBottom = 90;   // one past
    for (int y = patchTop; y < patchBottom; ++y)
        for (int x = patchLeft; x < patchRight; ++x) {
            uint8_t* p = photo.pixel(x, y);
            p[0] = 255;
            p[1] = p[2] = 0;
        }
    TempDir dir;
    writeBytes(dir / "patch.png", maketest::encodePng(photo));
    for (const char* layout : {"below", "full"}) {
        SCOPED_TRACE(layout);
        const Finished made = runProcess(
            {makeTool, (dir / "patch.png").string(), "-o", (dir / "torpak!.exe").string(), "--layout", layout});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::vector<std::array<uint8_t, 3>> shown = shownAfter(dir / "torpak!.exe", 3.0);
        ASSERT_EQ(shown.size(), maker::screenPixels);
        // Where the patch stands on the screen, one pixel in from its edges.
        maker::Area placed;
        const maker::Layout l = std::string(layout) == "full" ? maker::Layout::full : maker::Layout::below;
        maker::fitToArea(photo, maker::Fit::letterbox, {}, maker::layoutArea(l), &placed);
        const auto column = [&](int x) { return placed.left + x * placed.width / photo.width; };
        const auto row = [&](int y) { return placed.top + y * placed.height / photo.height; };
        int red = 0, pixels = 0;
        for (int y = row(patchTop) + 1; y < row(patchBottom) - 1; ++y)
            for (int x = column(patchLeft) + 1; x < column(patchRight) - 1; ++x) {
                const auto& c = shown[at(x, y)];
                red += c[0] > 200 && c[1] < 60 && c[2] < 60;
                ++pixels;
            }
        ASSERT_GT(pixels, 100);
        if (l == maker::Layout::below) {
            EXPECT_GE(row(patchTop), 66);
            EXPECT_GE(red, pixels * 95 / 100) << red << " of " << pixels << " red";
        } else {
            EXPECT_GE(row(patchTop), 17);
            EXPECT_LE(row(patchBottom), 66);
            // At most the bar's own red row (entry 40, its sixth) crosses it.
            const int width = column(patchRight) - 1 - (column(patchLeft) + 1);
            EXPECT_LE(red, width) << red << " of " << pixels << " still red";
        }
    }
}

// Below, the band holds nothing of the photo: the background, and the title
// alone in the ramp's colours; the photo fills rows 66..199 as fitted there.
TEST(Layout, BelowLeavesTheBandToTheTitle) {
    TempDir dir;
    writeBytes(dir / "in.png", maketest::encodePng(maketest::greyGradient(640, 480)));
    const Finished made = runProcess({makeTool, (dir / "in.png").string(), "-o", (dir / "torpak!.exe").string(),
                                      "--title", "Hello 1991", "--background", "0000aa"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const Shown shown = runMade(dir / "torpak!.exe");
    const maker::Mask text = maker::renderText("Hello 1991", 3, 3);
    size_t rampShown = 0, blueAbove = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t index = shown.screen[at(x, y)];
            const bool ramp = maker::isRamp(index);
            if (y > 65) {
                ASSERT_FALSE(ramp) << "ramp colour under the band at " << x << "," << y;
            }
            rampShown += ramp;
            blueAbove += y <= 65 && index == 1;   // 0000AAh is the default palette's entry 1
        }
    EXPECT_EQ(rampShown, static_cast<size_t>(std::count(text.on.begin(), text.on.end(), 1)));
    EXPECT_EQ(blueAbove + rampShown, 66u * 320);
    // A 4:3 photo in 320 x 134 pixels that are 1.2 times taller than wide: 214 columns, pillarboxed.
    EXPECT_EQ(shown.screen[at(52, 130)], 1);
    EXPECT_NE(shown.screen[at(266, 130)], 1);
    EXPECT_EQ(shown.screen[at(267, 130)], 1);
}

// Below, nothing of the picture stands in the band: a threshold for it is refused, before any work.
TEST(Layout, BelowRefusesAThreshold) {
    TempDir dir;
    writeBytes(dir / "in.png", maketest::encodePng(maketest::greyGradient(64, 48)));
    const Finished made =
        runProcess({makeTool, (dir / "in.png").string(), "-o", (dir / "torpak!.exe").string(), "--threshold", "100"});
    EXPECT_EQ(made.exitCode, 2);
    EXPECT_NE(made.err.find("--threshold: needs --layout full"), std::string::npos) << made.err;
    EXPECT_EQ(std::count(made.err.begin(), made.err.end(), '\n'), 1) << made.err;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.png"});
}

// The preview shows the screen the program shows: below the band, where
// nothing moves, each pixel in the colour of the made program's pixel there.
TEST(Preview, ShowsTheMadeScreenAtFourByThree) {
    for (const char* name : {"preview.png", "preview.gif"}) {
        TempDir dir;
        writeBytes(dir / "in.png", maketest::encodePng(maketest::photoLike(320, 240)));
        const Finished made = runProcess({makeTool, (dir / "in.png").string(), "-o", (dir / "torpak!.exe").string(),
                                          "--preview", (dir / name).string()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const Image preview = maker::decodePicture(readBytes(dir / name));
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
