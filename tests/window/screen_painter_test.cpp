// The scaler between the beam's refreshes and the window: shape, sharpness,
// and repainting only what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "app/window/screen_painter.h"
#include "pc/geometry.h"
#include "pc/palette.h"

namespace {

using torpak::window::fitFourByThree;
using torpak::window::PixelFormat;
using torpak::window::Rect;
using torpak::window::ScreenPainter;

constexpr int W = pc::screenWidth;
constexpr int L = pc::scanLines;
constexpr uint32_t sentinel = 0xDEADBEEF;

TEST(FitFourByThree, LargestCentredFourByThreeRectangle) {
    struct Case {
        int width, height;
        Rect expected;
    };
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720}},
        {1280, 720, {160, 0, 960, 720}},   // wide: black left and right
        {800, 800, {0, 100, 800, 600}},    // tall: black above and below
        {1920, 1080, {240, 0, 1440, 1080}},
        {321, 240, {0, 0, 320, 240}},
        {1001, 700, {34, 0, 933, 700}},   // 933.3 rounded
        {1, 1, {0, 0, 1, 1}},
        {0, 600, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(fitFourByThree(c.width, c.height), c.expected);
    }
}

// A refresh whose every line differs and whose pixels tell where they came from.
vpc::Refresh patterned() {
    vpc::Refresh r;
    r.palettes.resize(1);
    for (int i = 0; i < 256; ++i) {
        r.palettes[0][i * 3] = static_cast<uint8_t>(i & 63);
        r.palettes[0][i * 3 + 1] = static_cast<uint8_t>((i >> 2) & 63);
        r.palettes[0][i * 3 + 2] = static_cast<uint8_t>((i * 7) & 63);
    }
    for (int l = 0; l < L; ++l)
        for (int x = 0; x < W; ++x) r.indices[l * W + x] = static_cast<uint8_t>(x * 3 + l * 5);
    return r;
}

struct Target {
    int width, height;
    std::vector<uint32_t> pixels;
    Target(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, sentinel) {}
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

TEST(ScreenPainter, EachWindowPixelShowsTheRefreshPixelUnderItsCentre) {
    const vpc::Refresh refresh = patterned();
    const PixelFormat format{};
    for (auto [w, h] : {std::pair{960, 720}, {640, 480}, {320, 240}, {1001, 700}, {1280, 720}, {800, 800}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ScreenPainter painter;
        ASSERT_TRUE(painter.convert(refresh, format));
        Target t(w, h);
        const Rect painted = painter.paint(t.pixels.data(), w, w, h, true);
        const Rect p = fitFourByThree(w, h);
        std::set<int> columnsShown, linesShown;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
                uint32_t want = 0;   // black around the picture
                if (inside) {
                    const int sx = ((x - p.x) * 2 + 1) * W / (2 * p.w);
                    const int sl = ((y - p.y) * 2 + 1) * L / (2 * p.h);
                    want = refresh.rgb(sx, sl);
                    columnsShown.insert(sx);
                    linesShown.insert(sl);
                }
                if (t.at(x, y) != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        if (p.w >= W) {
            EXPECT_EQ(columnsShown.size(), static_cast<size_t>(W));   // no column skipped
        }
        if (p.h >= L) {
            EXPECT_EQ(linesShown.size(), static_cast<size_t>(L));
        }
        EXPECT_EQ(painted, (Rect{0, 0, w, h}));
    }
}

TEST(ScreenPainter, PaintsOnlyTheRowsOfLinesThatChanged) {
    vpc::Refresh refresh = patterned();
    const PixelFormat format{};
    ScreenPainter painter;
    Target t(960, 720);
    painter.convert(refresh, format);
    painter.paint(t.pixels.data(), 960, 960, 720, true);

    // The same refresh again: nothing to do.
    EXPECT_FALSE(painter.convert(refresh, format));
    std::fill(t.pixels.begin(), t.pixels.end(), sentinel);
    EXPECT_EQ(painter.paint(t.pixels.data(), 960, 960, 720, false).w, 0);
    EXPECT_TRUE(std::all_of(t.pixels.begin(), t.pixels.end(), [](uint32_t v) { return v == sentinel; }));

    // The DAC changed while the beam drew line 300 only.
    refresh.palettes.push_back(refresh.palettes[0]);
    for (int i = 0; i < 256 * 3; i += 3) refresh.palettes[1][i] ^= 0x3F;
    refresh.paletteOfLine[300] = 1;
    ASSERT_TRUE(painter.convert(refresh, format));
    for (int l = 0; l < L; ++l) EXPECT_EQ(painter.lineChanged(l), l == 300) << l;
    painter.paint(t.pixels.data(), 960, 960, 720, false);

    // One pixel of frame-window row 100 (lines 200 and 201) changes.
    refresh.indices[200 * W + 5] = 9;
    refresh.indices[201 * W + 5] = 9;
    ASSERT_TRUE(painter.convert(refresh, format));
    std::fill(t.pixels.begin(), t.pixels.end(), sentinel);
    const Rect painted = painter.paint(t.pixels.data(), 960, 960, 720, false);
    // Only that pixel is repainted: three columns in the target rows of lines 200 and 201.
    int top = 720, bottom = 0;
    for (int y = 0; y < 720; ++y) {
        const int line = (2 * y + 1) * L / (2 * 720);
        if (line == 200 || line == 201) top = std::min(top, y), bottom = std::max(bottom, y);
    }
    EXPECT_EQ(painted, (Rect{15, top, 3, bottom - top + 1}));
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 960; ++x) {
            const int line = (2 * y + 1) * L / (2 * 720);
            if (y >= top && y <= bottom && x >= 15 && x < 18)
                ASSERT_EQ(t.at(x, y), refresh.rgb(x / 3, line)) << x << "," << y;
            else
                ASSERT_EQ(t.at(x, y), sentinel) << x << "," << y;
        }
    }
}

// Refresh after refresh, as the program changes the screen: painting only the
// changed rows leaves the window exactly as painting everything afresh would.
TEST(ScreenPainter, RepaintingChangedRowsEqualsPaintingEverything) {
    vpc::Refresh refresh;
    refresh.palettes.assign(1, pc::vgaDefaultPalette());
    for (int row = 0; row < 200; ++row)   // both scans of a row alike, as the beam gives them
        for (int x = 0; x < W; ++x)
            refresh.indices[(2 * row) * W + x] = refresh.indices[(2 * row + 1) * W + x] =
                static_cast<uint8_t>(16 + (x / 7 + row / 5) % 16);
    // 960 x 720: three pixels a column; 1001 x 700: uneven columns, and rows of 1 and 2 window rows a line.
    for (auto [width, height] : {std::pair{960, 720}, {1001, 700}, {640, 480}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ScreenPainter partial;
        Target t(width, height);
        partial.convert(refresh, PixelFormat{});
        partial.paint(t.pixels.data(), t.width, t.width, t.height, true);
        uint32_t seed = 1;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
        for (int round = 0; round < 120; ++round) {
            SCOPED_TRACE(round);
            switch (round % 5) {
                case 0:   // a ramp step: one DAC entry for the lines below some point
                    refresh.palettes.push_back(refresh.palettes.back());
                    refresh.palettes.back()[(16 + next() % 16) * 3] = static_cast<uint8_t>(next() % 64);
                    std::fill(refresh.paletteOfLine.begin() + next() % L, refresh.paletteOfLine.end(),
                              static_cast<uint16_t>(refresh.palettes.size() - 1));
                    break;
                case 1:   // a pixel of one scan only (the frame window written between the two)
                    refresh.indices[(next() % L) * W + next() % W] = static_cast<uint8_t>(next());
                    break;
                case 2: {   // the bar: twelve rows, both scans
                    const int top = next() % 188;
                    for (int l = 2 * top; l < 2 * (top + 12); ++l)
                        for (int x = 0; x < W; ++x)
                            refresh.indices[l * W + x] = static_cast<uint8_t>(35 + (l / 2 - top));
                    break;
                }
                case 3: {   // other bytes, same colour: 0 and 248 are both black
                    const int l = 2 * static_cast<int>(next() % 200);
                    for (int x = 0; x < W; ++x) {
                        uint8_t& v = refresh.indices[l * W + x];
                        if (v == 0 || v == 248) v = refresh.indices[(l + 1) * W + x] = static_cast<uint8_t>(v ^ 248);
                    }
                    std::fill(refresh.indices.begin() + (2 * 150) * W + 10,
                              refresh.indices.begin() + (2 * 150) * W + 20, static_cast<uint8_t>(round % 2 ? 0 : 248));
                    break;
                }
                default:   // nothing at all
                    break;
            }
            partial.convert(refresh, PixelFormat{});
            const std::vector<uint32_t> before = t.pixels;
            const Rect r = partial.paint(t.pixels.data(), t.width, t.width, t.height, false);
            ScreenPainter fresh;
            Target whole(t.width, t.height);
            fresh.convert(refresh, PixelFormat{});
            fresh.paint(whole.pixels.data(), t.width, t.width, t.height, true);
            ASSERT_TRUE(t.pixels == whole.pixels);
            // Every pixel that changed lies in the rectangle reported, or the window would not show it.
            int unreported = 0;
            for (int y = 0; y < t.height; ++y)
                for (int x = 0; x < t.width; ++x)
                    if (t.at(x, y) != before[static_cast<size_t>(y) * t.width + x] &&
                        !(x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h))
                        ++unreported;
            ASSERT_EQ(unreported, 0);
        }
    }
}

TEST(ScreenPainter, ConvertsToTheTargetsChannelOrder) {
    vpc::Refresh refresh;
    refresh.palettes.resize(1);
    refresh.palettes[0][3 * 3 + 0] = 63;   // index 3: pure red at full level
    refresh.palettes[0][3 * 3 + 2] = 16;   // with a little blue
    refresh.indices.fill(3);
    const PixelFormat abgr{0, 8, 16, 0xFF000000};
    ScreenPainter painter;
    uint32_t line[W];
    painter.convert(refresh, abgr);
    painter.line(0, line);
    EXPECT_EQ(line[0], 0xFF000000u | 0xFF | uint32_t{pc::dacLevelTo8Bit(16)} << 16);

    // A new layout repaints everything, even the same refresh.
    EXPECT_TRUE(painter.convert(refresh, PixelFormat{}));
    painter.line(399, line);
    EXPECT_EQ(line[319], 0xFF0000u | pc::dacLevelTo8Bit(16));
}

TEST(ScreenPainter, EachLineUsesThePaletteTheBeamSawOnIt) {
    vpc::Refresh refresh;
    refresh.palettes.resize(2);
    refresh.palettes[1][16 * 3 + 1] = 63;   // entry 16 turns green from line 123 on
    for (int l = 123; l < L; ++l) refresh.paletteOfLine[l] = 1;
    refresh.indices.fill(16);
    ScreenPainter painter;
    painter.convert(refresh, PixelFormat{});
    uint32_t above[W], below[W];
    painter.line(122, above);
    painter.line(123, below);
    EXPECT_EQ(above[0], 0u);
    EXPECT_EQ(below[0], 0x00FF00u);
}

}   // namespace
