/*
 * Turns a refresh's palette indices into 0xRRGGBB, each line through the DAC it was scanned with.
 */
#include "platform/host/monitor.h"

namespace vpc {

namespace {

// 0xRRGGBB of DAC entry `c` as the monitor shows it.
uint32_t rgbOf(const pc::DacLevels& dac, int c) {
    return static_cast<uint32_t>(pc::dacLevelTo8Bit(dac[c * 3])) << 16 |
           static_cast<uint32_t>(pc::dacLevelTo8Bit(dac[c * 3 + 1])) << 8 | pc::dacLevelTo8Bit(dac[c * 3 + 2]);
}

}   // namespace

uint32_t Refresh::rgb(int x, int line) const {
    return rgbOf(palette(line), index(x, line));
}

void Refresh::toRgb(uint32_t* out) const {
    uint16_t mapped = 0xFFFF;
    std::array<uint32_t, 256> map{};
    for (int line = 0; line < pc::scanLines; ++line) {
        // Lines sharing a palette number reuse the map: 400 lines on one palette convert 256
        // colours once.
        if (paletteOfLine[line] != mapped) {
            mapped = paletteOfLine[line];
            for (int c = 0; c < 256; ++c) map[c] = rgbOf(palettes[mapped], c);
        }
        const uint8_t* src = &indices[line * pc::screenWidth];
        for (int x = 0; x < pc::screenWidth; ++x) *out++ = map[src[x]];
    }
}

}   // namespace vpc
