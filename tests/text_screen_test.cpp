// The text screen as the adapter's 720 x 400 dots (screen/screen_image.h):
// each cell 9 x 16 dots in its attribute's colours, the ninth column of the
// line-graphics characters, the cursor's two rows, blinking characters; and
// the picture at that size is those dots in the EGA colours, and scaled, the
// dots averaged where it shrinks and each the dot under it where it grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pc/geometry.h"
#include "pc/palette.h"
#include "screen/screen_image.h"

using namespace vpc;

namespace {

// The 9 x 16 dots of the cell at `row`, `column`.
std::vector<uint8_t> cellDots(const std::vector<uint8_t>& dots, int row, int column) {
    std::vector<uint8_t> cell;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x) cell.push_back(dots[(row * 16 + y) * textDotsWide + column * 9 + x]);
    return cell;
}

int count(const std::vector<uint8_t>& cell, uint8_t colour) {
    return static_cast<int>(std::count(cell.begin(), cell.end(), colour));
}

}   // namespace

TEST(TextScreen, DotsTakeTheAttributesColoursTheCursorAndTheBlink) {
    TextScreen screen;
    screen.cells.fill(0x0720);
    screen.cells[0] = 0x1E41;   // 'A', yellow on blue
    screen.cells[1] = 0x07C4;   // a horizontal line, light grey on black
    screen.cells[2] = 0x8F41;   // a blinking 'A', white on black
    screen.cursorColumn = 3;
    screen.cursorRow = 0;
    screen.cursorShown = true;
    screen.blinkingShown = false;
    std::vector<uint8_t> dots;
    renderTextDots(screen, dots);
    ASSERT_EQ(dots.size(), size_t{textDotsWide} * pc::scanLines);

    const std::vector<uint8_t> a = cellDots(dots, 0, 0);
    EXPECT_GT(count(a, 14), 0) << "the letter in yellow";
    EXPECT_EQ(count(a, 14) + count(a, 1), 9 * 16) << "the rest in blue";
    for (int y = 0; y < 16; ++y) EXPECT_EQ(a[y * 9 + 8], 1) << "a letter's ninth column is background, row " << y;

    const std::vector<uint8_t> line = cellDots(dots, 0, 1);
    EXPECT_GT(count(line, 7), 0);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(line[y * 9 + 8], line[y * 9 + 7]) << "line graphics repeat it, row " << y;

    EXPECT_EQ(count(cellDots(dots, 0, 2), 15), 0) << "a blinking character in its hidden phase";
    const std::vector<uint8_t> cursor = cellDots(dots, 0, 3);
    EXPECT_EQ(count(cursor, 7), 2 * 9) << "the cursor: rows 13 and 14 of its cell";
    EXPECT_EQ(cursor[13 * 9], 7);
    EXPECT_EQ(cursor[14 * 9 + 8], 7);

    screen.cursorShown = false;
    screen.blinkingShown = true;
    renderTextDots(screen, dots);
    EXPECT_EQ(count(cellDots(dots, 0, 3), 7), 0) << "the cursor in its hidden phase";
    EXPECT_EQ(cellDots(dots, 0, 2).size() - count(cellDots(dots, 0, 2), 0), static_cast<size_t>(count(a, 14)))
        << "the blinking 'A' shown, as many dots as the other";
}

TEST(TextScreen, ThePictureAtTheAdaptersSizeIsItsDotsInTheEgaColours) {
    TextScreen screen;
    for (int i = 0; i < static_cast<int>(pc::textCells); ++i)
        screen.cells[i] = static_cast<uint16_t>((i * 7 % 256) | (i % 128) << 8);
    screen.cursorColumn = 79;
    screen.cursorRow = 24;
    std::vector<uint8_t> dots;
    renderTextDots(screen, dots);
    formats::Image picture(textDotsWide, pc::scanLines, formats::Image::rgb);
    renderText(screen, picture);
    const pc::DacLevels& dac = pc::vgaDefaultPalette();
    size_t different = 0;
    for (size_t i = 0; i < dots.size(); ++i)
        for (int k = 0; k < 3; ++k) different += picture.pixels[i * 3 + k] != pc::dacLevelTo8Bit(dac[dots[i] * 3 + k]);
    EXPECT_EQ(different, 0u);
}

TEST(TextScreen, ScaledItAveragesTheDotsItShrinksAndRepeatsThoseItGrows) {
    TextScreen screen;
    for (int i = 0; i < 80 * 25; ++i) screen.cells[i] = static_cast<uint16_t>((i * 13 % 256) | (i % 127 + 1) << 8);
    std::vector<uint8_t> dots;
    renderTextDots(screen, dots);
    const pc::DacLevels& dac = pc::vgaDefaultPalette();
    const auto dot = [&](int x, int y, int k) { return pc::dacLevelTo8Bit(dac[dots[y * textDotsWide + x] * 3 + k]); };
    // Half the size: each pixel the mean of its 2 x 2 dots, rounded half up.
    formats::Image half(textDotsWide / 2, pc::scanLines / 2, formats::Image::rgb);
    renderText(screen, half);
    size_t different = 0;
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x)
            for (int k = 0; k < 3; ++k) {
                const int sum = dot(2 * x, 2 * y, k) + dot(2 * x + 1, 2 * y, k) + dot(2 * x, 2 * y + 1, k) +
                                dot(2 * x + 1, 2 * y + 1, k);
                different += half.pixels[(static_cast<size_t>(y) * half.width + x) * 3 + k] != (sum + 2) / 4;
            }
    EXPECT_EQ(different, 0u) << "at half size";
    // Twice the size: each dot four pixels.
    formats::Image twice(textDotsWide * 2, pc::scanLines * 2, formats::Image::rgb);
    renderText(screen, twice);
    different = 0;
    for (int y = 0; y < twice.height; ++y)
        for (int x = 0; x < twice.width; ++x)
            for (int k = 0; k < 3; ++k)
                different += twice.pixels[(static_cast<size_t>(y) * twice.width + x) * 3 + k] != dot(x / 2, y / 2, k);
    EXPECT_EQ(different, 0u) << "at twice the size";
}
