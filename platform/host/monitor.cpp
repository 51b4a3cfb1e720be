#include "platform/host/monitor.h"

namespace vpc {

uint32_t Refresh::rgb(int x, int line) const {
    const pc::DacLevels& dac = palette(line);
    const int i = index(x, line) * 3;
    return static_cast<uint32_t>(pc::dacLevelTo8Bit(dac[i])) << 16 |
           static_cast<uint32_t>(pc::dacLevelTo8Bit(dac[i + 1])) << 8 | pc::dacLevelTo8Bit(dac[i + 2]);
}

void Refresh::toRgb(uint32_t* out) const {
    uint16_t mapped = 0xFFFF;
    std::array<uint32_t, 256> map{};
    for (int line = 0; line < pc::scanLines; ++line) {
        if (paletteOfLine[line] != mapped) {
            mapped = paletteOfLine[line];
            const pc::DacLevels& dac = palettes[mapped];
            for (int c = 0; c < 256; ++c)
                map[c] = static_cast<uint32_t>(pc::dacLevelTo8Bit(dac[c * 3])) << 16 |
                         static_cast<uint32_t>(pc::dacLevelTo8Bit(dac[c * 3 + 1])) << 8 |
                         pc::dacLevelTo8Bit(dac[c * 3 + 2]);
        }
        const uint8_t* src = &indices[line * pc::screenWidth];
        for (int x = 0; x < pc::screenWidth; ++x) *out++ = map[src[x]];
    }
}

void Refresh::toRgb24(uint8_t* out) const {
    for (int line = 0; line < pc::scanLines; ++line) {
        const pc::DacLevels& dac = palette(line);
        const uint8_t* src = &indices[line * pc::screenWidth];
        for (int x = 0; x < pc::screenWidth; ++x) {
            const int i = src[x] * 3;
            *out++ = pc::dacLevelTo8Bit(dac[i]);
            *out++ = pc::dacLevelTo8Bit(dac[i + 1]);
            *out++ = pc::dacLevelTo8Bit(dac[i + 2]);
        }
    }
}

}   // namespace vpc
