/*
 * Turns what the VGA scans out into RGB bytes, by two separate paths. A mode 13h refresh is a
 * table lookup: each output pixel finds its source pixel, and the palette in force on that line
 * gives the colour. Text is first drawn as colour numbers at the adapter's own size, then scaled
 * with weights, so shrunken letters blend instead of losing strokes. Both paths write into an
 * image whose width, height and pixel buffer the caller has already set; nothing here resizes it.
 */
#include "screen/screen_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "formats/resample.h"
#include "pc/palette.h"

namespace vpc {

namespace {

constexpr uint8_t font[256][16] = {
#include "screen/text_font.inc"
};

// 400 scan lines over 25 rows give 16, the number of glyph rows the font holds for each character.
constexpr int cellHeight = pc::scanLines / pc::textRows;
constexpr int cursorFirstRow = 13;   // the BIOS's underline cursor for mode 03h
constexpr int cursorLastRow = 14;

}   // namespace

void renderRefresh(const Refresh& refresh, formats::Image& out) {
    const std::vector<int> columns = formats::nearestPlaces(pc::screenWidth, out.width);
    const std::vector<int> lines = formats::nearestPlaces(pc::scanLines, out.height);
    // The DAC as 8-bit R, G, B (and a spare byte), made once for every palette the refresh saw.
    std::vector<std::array<uint32_t, 256>> colours(refresh.palettes.size());
    for (size_t p = 0; p < refresh.palettes.size(); ++p)
        for (int i = 0; i < 256; ++i) {
            // Copied as bytes, not built by shifts, so R, G, B lie in this order in memory
            // whatever the machine's byte order.
            const uint8_t rgb[4] = {pc::dacLevelTo8Bit(refresh.palettes[p][i * 3]),
                                    pc::dacLevelTo8Bit(refresh.palettes[p][i * 3 + 1]),
                                    pc::dacLevelTo8Bit(refresh.palettes[p][i * 3 + 2]), 0};
            std::memcpy(&colours[p][i], rgb, 4);
        }
    const size_t rowBytes = static_cast<size_t>(out.width) * 3;
    uint8_t* dst = out.pixels.data();
    // No source line is -1, so the first row is always made and never copied from before the
    // buffer.
    int previousLine = -1;
    for (int y = 0; y < out.height; ++y, dst += rowBytes) {
        const int line = lines[y];
        if (line == previousLine) {   // a line shown twice: copy the row just made
            std::memcpy(dst, dst - rowBytes, rowBytes);
            continue;
        }
        previousLine = line;
        const uint8_t* src = &refresh.indices[line * pc::screenWidth];
        // The palette is chosen per scan line, so a DAC change in mid-refresh shows from its line
        // on.
        const uint32_t* map = colours[refresh.paletteOfLine[line]].data();
        // Four bytes stored for each pixel's three, the spare one overwritten
        // by the next pixel; the row's last pixel goes byte by byte.
        const int last = out.width - 1;
        if (out.width == pc::screenWidth) {
            // At 320 wide, pixel 318 stores bytes 954 to 957, and 957 is the first byte of pixel
            // 319, written last. A four-byte store there would run past the row, and on the bottom
            // row past the image.
            for (int x = 0; x < last; ++x) std::memcpy(dst + x * 3, &map[src[x]], 4);
        } else {
            for (int x = 0; x < last; ++x) std::memcpy(dst + x * 3, &map[src[columns[x]]], 4);
        }
        std::memcpy(dst + last * 3, &map[src[columns[last]]], 3);
    }
}

void renderTextDots(const TextScreen& screen, std::vector<uint8_t>& dots) {
    dots.resize(textDotsWide * pc::scanLines);
    for (int row = 0; row < pc::textRows; ++row) {
        for (int column = 0; column < pc::textColumns; ++column) {
            const uint16_t cell = screen.cells[row * pc::textColumns + column];
            const uint8_t ch = cell & 0xFF;
            const uint8_t attribute = cell >> 8;
            const uint8_t foreground = attribute & 0x0F;
            // Three bits only, as bit 7 means blinking: attribute 0x9E is blinking yellow (14) on
            // blue (1).
            const uint8_t background = (attribute >> 4) & 0x07;
            const bool hidden = (attribute & 0x80) && !screen.blinkingShown;
            const bool lineGraphics = ch >= 0xC0 && ch <= 0xDF;   // the 9th dot repeats the 8th
            const bool cursorHere = screen.cursorShown && column == screen.cursorColumn && row == screen.cursorRow;
            for (int y = 0; y < cellHeight; ++y) {
                uint16_t bits = hidden ? 0 : font[ch][y];
                // Widens the glyph's eight dots to nine: 0xFF becomes 0x1FE, with a background gap
                // at the right, or 0x1FF for line graphics, which must join the next cell.
                bits = static_cast<uint16_t>(bits << 1 | (lineGraphics ? bits & 1 : 0));
                // Comes after the blink test, so the cursor stays visible on a hidden character,
                // in that cell's foreground colour.
                if (cursorHere && y >= cursorFirstRow && y <= cursorLastRow) bits = 0x1FF;
                uint8_t* d = &dots[(row * cellHeight + y) * textDotsWide + column * textCellWidth];
                for (int x = 0; x < textCellWidth; ++x)
                    d[x] = (bits >> (textCellWidth - 1 - x)) & 1 ? foreground : background;
            }
        }
    }
}

void renderText(const TextScreen& screen, formats::Image& out) {
    // The attribute's colours are the 16 EGA colours, as the DAC holds them.
    const pc::DacLevels& dac = pc::vgaDefaultPalette();
    uint8_t ega[16][3];
    for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 3; ++k) ega[c][k] = pc::dacLevelTo8Bit(dac[c * 3 + k]);

    std::vector<uint8_t> dots;   // the whole screen at the adapter's own 720 x 400 dots
    renderTextDots(screen, dots);
    const formats::AxisWeights across = formats::scalingWeights(textDotsWide, out.width);
    const formats::AxisWeights down = formats::scalingWeights(pc::scanLines, out.height);
    std::vector<float> row(static_cast<size_t>(out.width) * 3);
    uint8_t* dst = out.pixels.data();
    for (int y = 0; y < out.height; ++y) {
        std::fill(row.begin(), row.end(), 0.0f);
        // The taps from first[y] up to first[y + 1] are the source lines that make up row y;
        // columns work alike, and a dot counts with the product of both weights.
        for (int j = down.first[y]; j < down.first[y + 1]; ++j) {
            const uint8_t* src = &dots[static_cast<size_t>(down.taps[j].first) * textDotsWide];
            const float wy = down.taps[j].second;
            for (int x = 0; x < out.width; ++x)
                for (int i = across.first[x]; i < across.first[x + 1]; ++i) {
                    const uint8_t* c = ega[src[across.taps[i].first]];
                    const float w = wy * across.taps[i].second;
                    row[x * 3 + 0] += w * c[0];
                    row[x * 3 + 1] += w * c[1];
                    row[x * 3 + 2] += w * c[2];
                }
        }
        // Adding 0.5 makes the cast round to nearest: 169.6 becomes 170. The clamp keeps full
        // white, 255.5 by then, at 255.
        for (float v : row) *dst++ = static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
    }
}

}   // namespace vpc
