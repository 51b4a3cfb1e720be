// The maker's core: geometry, the byte count the budget is searched on, and
// the PCX reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "bench/make/greedy_mapping.h"
#include "formats/error.h"
#include "formats/pcx.h"
#include "maker/image.h"
#include "maker/make.h"
#include "pc/palette.h"
#include "state/state.h"
#include "tests/fixture.h"
#include "tests/make/pictures.h"

namespace {

using formats::Image;

// Alpha is 255 throughout, so the picture is opaque and nothing behind it can tint the measured
// pixels.
Image solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Image im(width, height, Image::rgba);
    for (size_t i = 0; i < im.pixels.size(); i += 4) {
        im.pixels[i] = r;
        im.pixels[i + 1] = g;
        im.pixels[i + 2] = b;
        im.pixels[i + 3] = 255;
    }
    return im;
}

// Rows and columns of the screen a white picture covers on black.
struct Covered {
    // The starting bounds lie past the opposite edges, so the first bright pixel replaces all
    // four. With no bright pixel left stays 320 and right -1, which matches none of the expected
    // bounds.
    int left = 320, right = -1, top = 200, bottom = -1;
};

// Gives inclusive bounds. Channel 0 alone is enough because the pictures measured are white, and
// the 0.5 threshold leaves out a border pixel that is only faintly lit.
Covered covered(const maker::ScreenImage& s) {
    Covered c;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (s.at(static_cast<size_t>(y) * 320 + x)[0] > 0.5f) {
                c.left = std::min(c.left, x);
                c.right = std::max(c.right, x);
                c.top = std::min(c.top, y);
                c.bottom = std::max(c.bottom, y);
            }
    return c;
}

struct Geometry {
    int width, height;
    maker::Fit fit;
    Covered expected;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to describe a failing
// parameter; without it the struct would be printed as raw bytes.
void PrintTo(const Geometry& g, std::ostream* out) {
    *out << g.width << "x" << g.height << (g.fit == maker::Fit::crop ? " cropped" : " letterboxed");
}

class Fitting : public ::testing::TestWithParam<Geometry> {};

// The screen is 4:3 to the eye: 320 x 200 pixels each 1.2 times taller than wide.
TEST_P(Fitting, KeepsTheShapeOnTheFourByThreeScreen) {
    const Geometry& g = GetParam();
    const Covered c = covered(maker::fitToArea(solid(g.width, g.height, 255, 255, 255), g.fit, {}));
    EXPECT_EQ(c.left, g.expected.left);
    EXPECT_EQ(c.right, g.expected.right);
    EXPECT_EQ(c.top, g.expected.top);
    EXPECT_EQ(c.bottom, g.expected.bottom);
}

// A 16:10 picture at full width needs (4/3) / 1.6 = 5/6 of the height, about 167 of 200 rows, so
// it covers 16 to 182. A square takes 3/4 of the width, 240 columns, from 40 to 279. At 1 x 1000
// the true width is 0.24 of a column, yet one column must remain visible.
INSTANTIATE_TEST_SUITE_P(Shapes, Fitting,
                         ::testing::Values(Geometry{640, 480, maker::Fit::letterbox, {0, 319, 0, 199}},
                                           Geometry{320, 200, maker::Fit::letterbox, {0, 319, 16, 182}},   // 16:10
                                           Geometry{480, 480, maker::Fit::letterbox, {40, 279, 0, 199}},   // square
                                           Geometry{320, 200, maker::Fit::crop, {0, 319, 0, 199}},
                                           Geometry{1, 1000, maker::Fit::letterbox, {159, 159, 0, 199}}));

// Below the band, rows 66..199 are 320 x 134 pixels: wider than 4:3 to the eye.
TEST(Fitting, BelowTheBandLetterboxesOrFillsRowsSixtySixOn) {
    // The 134 rows are as tall as 134 * 1.2 = 160.8 columns are wide. A 4:3 picture of that height
    // is 214 columns wide, which leaves (320 - 214) / 2 = 53 on the left, hence columns 53 to 266.
    const Image white = solid(640, 480, 255, 255, 255);
    const maker::Area below = maker::layoutArea(maker::Layout::below);
    maker::Area placed;
    Covered c = covered(maker::fitToArea(white, maker::Fit::letterbox, {}, below, &placed));
    // Comparing the four bounds as one vector makes a failure show them together.
    EXPECT_EQ(std::vector<int>({c.left, c.right, c.top, c.bottom}), std::vector<int>({53, 266, 66, 199}));
    EXPECT_EQ(std::vector<int>({placed.left, placed.top, placed.width, placed.height}),
              std::vector<int>({53, 66, 214, 134}));
    c = covered(maker::fitToArea(white, maker::Fit::crop, {}, below, &placed));
    EXPECT_EQ(std::vector<int>({c.left, c.right, c.top, c.bottom}), std::vector<int>({0, 319, 66, 199}));
}

// Below, a portrait picture takes the screen's whole height, where more of
// it shows than in rows 66..199; a landscape one, and any picture with
// --layout full, keep their layout's area.
TEST(Fitting, APortraitPictureBelowTakesTheWholeHeight) {
    struct Shape {
        int width, height;
        maker::Layout layout;
        maker::Fit fit;
        int top, height_;
    };
    for (const Shape& s : {Shape{1080, 1920, maker::Layout::below, maker::Fit::letterbox, 0, 200},
                           Shape{1080, 1920, maker::Layout::below, maker::Fit::crop, 0, 200},
                           Shape{300, 301, maker::Layout::below, maker::Fit::letterbox, 0, 200},
                           Shape{640, 480, maker::Layout::below, maker::Fit::letterbox, 66, 134},
                           Shape{480, 480, maker::Layout::below, maker::Fit::letterbox, 66, 134},
                           Shape{1080, 1920, maker::Layout::full, maker::Fit::letterbox, 0, 200}}) {
        const maker::Area area = maker::pictureAreaFor(solid(s.width, s.height, 9, 9, 9), s.layout, s.fit);
        EXPECT_EQ(std::vector<int>({area.left, area.top, area.width, area.height}),
                  std::vector<int>({0, s.top, 320, s.height_}))
            << s.width << " x " << s.height;
    }
    // A 9:16 photo: 135 columns of the whole height instead of 90 of rows 66..199.
    maker::MakeOptions options;
    const maker::MadePicture made = maker::makePicture(solid(1080, 1920, 200, 120, 40), options);
    EXPECT_EQ(std::vector<int>(
                  {made.pictureArea.left, made.pictureArea.top, made.pictureArea.width, made.pictureArea.height}),
              std::vector<int>({92, 0, 135, 200}));
    EXPECT_EQ(made.errorArea.top, 66);
}

// With no --background, a picture with transparent pixels stands on white
// when its pixels are dark, on black otherwise; an opaque one on black.
TEST(Background, ShowsATransparentPicture) {
    struct Look {
        uint8_t grey, alpha;
        bool hole;   // a transparent square in the middle
        maker::Rgb8 chosen;
    };
    for (const Look& l :
         {Look{20, 255, true, {255, 255, 255}}, Look{110, 255, true, {255, 255, 255}}, Look{140, 255, true, {0, 0, 0}},
          Look{240, 128, false, {0, 0, 0}}, Look{20, 255, false, {0, 0, 0}}}) {
        Image logo = solid(64, 48, l.grey, l.grey, l.grey);
        for (size_t i = 3; i < logo.pixels.size(); i += 4) logo.pixels[i] = l.alpha;
        if (l.hole)
            for (int y = 16; y < 32; ++y)
                for (int x = 16; x < 48; ++x) logo.pixel(x, y)[3] = 0;
        const maker::Rgb8 chosen = maker::backgroundFor(logo);
        EXPECT_EQ(std::vector<int>({chosen.r, chosen.g, chosen.b}),
                  std::vector<int>({l.chosen.r, l.chosen.g, l.chosen.b}))
            << "grey " << int(l.grey) << ", alpha " << int(l.alpha);
    }
    // Made so: the letterbox white (entry 15), unless a background is given.
    Image logo = solid(64, 48, 20, 20, 60);
    logo.pixel(0, 0)[3] = 0;
    maker::MakeOptions options;
    EXPECT_EQ(maker::makePicture(logo, options).indices[100 * 320 + 5], 15);
    options.background = maker::Rgb8{0, 0, 170};
    EXPECT_EQ(maker::makePicture(logo, options).indices[100 * 320 + 5], 1);
}

// With --layout full, the picture's bright pixels in the band shimmer, a
// white letterbox there never.
TEST(Background, ALetterboxInTheBandDoesNotShimmer) {
    maker::MakeOptions options;
    options.layout = maker::Layout::full;
    options.background = maker::Rgb8{255, 255, 255};
    EXPECT_EQ(maker::makePicture(solid(4000, 400, 20, 20, 20), options).rampPixels, 0u);   // rows 87..112
    const maker::MadePicture tall = maker::makePicture(solid(300, 400, 250, 250, 250), options);
    EXPECT_EQ(tall.rampPixels, static_cast<size_t>(tall.pictureArea.width) * 49);   // rows 17..65
}

// A flat grey between two of the palette's greys: a regular pattern of the
// two (each 2 x 2 square a checkerboard), within the budget, closer than
// error diffusion comes, or by rows where the checkerboard does not fit; a
// gradient misses no more than with diffusion alone.
TEST(Dither, FlatPartsTakeARegularPatternThatIsNoFurtherOff) {
    maker::MakeOptions ordered, diffusion;
    diffusion.dither = maker::Dither::diffusion;
    const Image grey = solid(640, 480, 128, 128, 128);
    const maker::MadePicture patterned = maker::makePicture(grey, ordered);
    const maker::MadePicture diffused = maker::makePicture(grey, diffusion);
    EXPECT_LE(patterned.compressedBytes, maker::maxCompressedBytes);
    EXPECT_LE(patterned.colourError, diffused.colourError);
    const maker::Area& a = patterned.errorArea;
    int off = 0;
    for (int y = a.top + 8; y + 9 < a.bottom(); ++y)   // the blocks at the edges meet the letterbox
        for (int x = a.left + 8; x + 9 < a.right(); ++x) {
            const uint8_t p = patterned.indices[static_cast<size_t>(y) * 320 + x];
            off += (p != 7 && p != 8) || patterned.indices[static_cast<size_t>(y) * 320 + x + 1] == p ||
                   patterned.indices[static_cast<size_t>(y + 1) * 320 + x] == p;
        }
    EXPECT_EQ(off, 0);
    // On the whole screen the checkerboard does not fit: the same greys by rows, each row one run.
    maker::MakeOptions full;
    full.layout = maker::Layout::full;
    const maker::MadePicture lines = maker::makePicture(grey, full);
    EXPECT_LE(lines.compressedBytes, maker::maxCompressedBytes);
    int rowsOff = 0;
    for (int y = 72; y < 196; ++y) {
        const uint8_t first = lines.indices[static_cast<size_t>(y) * 320 + 8];
        const uint8_t below = lines.indices[static_cast<size_t>(y + 1) * 320 + 8];
        rowsOff += (first != 7 && first != 8) || below == first;
        for (int x = 8; x < 312; ++x) rowsOff += lines.indices[static_cast<size_t>(y) * 320 + x] != first;
    }
    EXPECT_EQ(rowsOff, 0);
    const Image gradient = maketest::colourGradient(800, 600);
    EXPECT_LE(maker::makePicture(gradient, ordered).colourError, maker::makePicture(gradient, diffusion).colourError);
}

TEST(Resampling, AveragesInLinearLight) {
    // Black and white columns side by side average to half the light, sRGB 188, not 128.
    Image stripes(640, 480, Image::rgba);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* p = stripes.pixel(x, y);
            p[0] = p[1] = p[2] = (x & 1) ? 255 : 0;
            p[3] = 255;
        }
    const maker::ScreenImage s = maker::fitToArea(stripes, maker::Fit::letterbox, {});
    EXPECT_NEAR(maker::toSrgb(s.at(100 * 320 + 100)[1]), 188, 1);
}

TEST(Budget, ByteCountIsWhatTheEncoderWrites) {
    // The fixed seed gives the same index sequences on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int trial = 0; trial < 20; ++trial) {
        maker::Indices indices{};
        // The limit goes from 1 to 96. The longer runs pass the 63 pixels that one PCX count byte
        // can hold, so splitting is covered as well.
        const int longest = 1 + trial * 5;   // from pixel noise to long runs
        for (size_t i = 0; i < indices.size();) {
            // The full byte range matters: values from 0xC0 up need a count byte even when they
            // stand alone.
            const uint8_t value = static_cast<uint8_t>(random() % 256);
            for (int n = 1 + static_cast<int>(random() % longest); n > 0 && i < indices.size(); --n)
                indices[i++] = value;
        }
        formats::PicturePixels pixels;
        std::copy(indices.begin(), indices.end(), pixels.begin());
        const formats::Bytes pcx = formats::encodePcx(pixels, maker::startupPalette());
        // Header and palette trailer have a fixed size, so taking them off leaves just the
        // run-length data that the count must match.
        EXPECT_EQ(maker::compressedBytes(indices), pcx.size() - formats::pcxHeaderBytes - formats::pcxTrailerBytes)
            << "runs up to " << longest;
    }
}

TEST(Budget, SmallerBudgetIsMetWithMoreError) {
    const Image photo = maketest::photoLike(320, 240);
    // Starting at 0 also requires the largest budget to show some error. Budgets must stay in
    // falling order for the strict comparison to hold.
    double previousError = 0;
    for (size_t budget : {32767u, 20000u, 10000u}) {
        maker::MakeOptions options;
        options.budget = budget;
        const maker::MadePicture made = maker::makePicture(photo, options);
        EXPECT_LE(made.compressedBytes, budget);
        // The size reported with the picture must agree with a fresh count over its indices.
        EXPECT_EQ(made.compressedBytes, maker::compressedBytes(made.indices));
        EXPECT_GT(made.colourError, previousError) << "budget " << budget;
        previousError = made.colourError;
    }
}

// A budget below what the screen costs at its fewest runs is refused, not
// mapped into a picture that breaks it.
TEST(Budget, ABudgetNoWeightFitsIsRefused) {
    maker::MakeOptions options;
    options.budget = 1000;   // 200 rows of at least 6 runs each cost more
    try {
        maker::makePicture(maketest::photoLike(320, 240), options);
        ADD_FAILURE() << "made a picture within " << options.budget << " bytes";
    } catch (const formats::Refusal& refusal) {
        EXPECT_STREQ(refusal.what(), "no run weight fits the budget");
    }
}

// The palette trailer shows the ramp as the executable carries it, however
// far a program running in the same process (as in the web page) has turned
// its own.
TEST(PaletteTrailer, IsTheLoadImagesWhateverTheProgramHasRun) {
    const Image photo = maketest::photoLike(160, 120);
    const formats::Bytes before = maker::makePicture(photo, {}).pcx;
    const size_t rampAt = before.size() - 768 + 16 * 3;
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(before[rampAt + i * 3 + c], pc::dacLevelTo8Bit(fixture::initialRamp[i])) << "entry " << 16 + i;

    for (int frames : {1, 5, 23}) {
        fixture::ProgramRun run;
        run.keyAtCheck = frames;
        run.on(fixture::programFile(fixture::encodeRows(fixture::bandedPicture())));
        ASSERT_EQ(run.end.returnCode, 0x24);
        ASSERT_NE(state.rampLevels[0], fixture::initialRamp[0]) << "the live ramp has not turned";
        EXPECT_EQ(maker::makePicture(photo, {}).pcx, before) << "after " << frames << " frames";
    }
}

// The search along each row spends the same bytes better than the greedy
// choice it replaced, on the whole screen and held to less.
TEST(Budget, TheTrellisMissesLessThanTheGreedyMappingInTheSameBytes) {
    const Image photo = maketest::photoLike(480, 360);
    for (size_t budget : {32766u, 16000u}) {
        maker::MakeOptions trellis;
        trellis.layout = maker::Layout::full;
        trellis.budget = budget;
        const maker::MadePicture after = maker::makePicture(photo, trellis);
        const maker::MadePicture before = maker::makePicture(photo, trellis, benchmake::greedyMapper);
        EXPECT_LE(after.compressedBytes, budget);
        EXPECT_LT(after.colourError, before.colourError * 0.85) << "budget " << budget;
    }
}

// The header of a 24-bit PCX of 3 x 2 pixels: three planes of 4 bytes a line.
std::vector<uint8_t> twentyFourBitHeader() {
    std::vector<uint8_t> pcx(128, 0);
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx[8] = 2;    // Xmax
    pcx[10] = 1;   // Ymax
    pcx[65] = 3;
    pcx[66] = 4;
    return pcx;
}

TEST(PcxReader, ReadsTwentyFourBitPlanes) {
    // Two lines of 3 pixels in three planes, each plane padded to 4 bytes.
    std::vector<uint8_t> pcx = twentyFourBitHeader();
    const uint8_t planes[2][3][4] = {{{10, 20, 0xC8, 0}, {1, 2, 3, 0}, {7, 8, 9, 0}},
                                     {{0xFF, 0xFF, 0xFF, 0}, {0, 0, 0, 0}, {5, 5, 5, 0}}};
    for (const auto& line : planes)
        for (const auto& plane : line)
            for (uint8_t v : plane) {
                if (v >= 0xC0) pcx.push_back(0xC1);
                pcx.push_back(v);
            }
    const Image image = maker::decodePicture(pcx);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    const uint8_t* p = image.pixel(2, 0);
    EXPECT_EQ(p[0], 0xC8);
    EXPECT_EQ(p[1], 3);
    EXPECT_EQ(p[2], 9);
    EXPECT_EQ(image.pixel(0, 1)[0], 0xFF);
    EXPECT_EQ(image.pixel(0, 1)[2], 5);
}

// Runs stop at the end of each line (planes and all); data that ends short
// of the last line is refused by where it ends.
TEST(PcxReader, ClipsRunsAtLineEndsAndRefusesDataCutShort) {
    // Two lines of 3 pixels in three planes of 4 bytes: 12 bytes a line.
    const std::vector<uint8_t> header = twentyFourBitHeader();
    const auto withData = [&](std::initializer_list<uint8_t> data) {
        std::vector<uint8_t> file = header;
        file.insert(file.end(), data);
        return file;
    };
    // A run of 20 fills the first line only; the second line is a run of its own.
    const Image image = maker::decodePicture(withData({0xD4, 7, 0xCC, 9}));
    EXPECT_EQ(image.pixel(2, 0)[2], 7);
    EXPECT_EQ(image.pixel(0, 1)[0], 9);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        const char* problem;
    } cases[] = {
        {"a run's value missing", withData({0xCC, 7, 0xC5}), "truncated PCX: its data ends inside a run"},
        {"the second line short", withData({0xCC, 7, 1, 2, 3}), "truncated PCX: its data ends at line 1 of 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            maker::decodePicture(c.file);
            ADD_FAILURE() << "read";
        } catch (const formats::Refusal& refusal) {
            EXPECT_STREQ(refusal.what(), c.problem);
        }
    }
}

TEST(Thousands, GroupsDigitsInThreesInAMessage) {
    const struct {
        int64_t n;
        const char* text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {999, "999"},
                 {1000, "1,000"},
                 {40'000'000, "40,000,000"},
                 {-1000, "-1,000"},
                 {-999, "-999"},
                 {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
                 {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"}};
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(maker::Thousands(c.n)), c.text);
        EXPECT_EQ(formats::message({"[", maker::Thousands(c.n), "]"}), std::string("[") + c.text + "]");
    }
}

}   // namespace
