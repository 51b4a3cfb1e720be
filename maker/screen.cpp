/*
 * Builds an 8-bit palette in layers: the VGA's levels fill every entry first, so the ramp and bar
 * writes must follow.
 */
#include "maker/screen.h"

#include "pc/palette.h"

namespace maker {

Palette8 startupPalette() {
    const pc::DacLevels& dac = pc::vgaDefaultPalette();
    Palette8 palette{};
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = pc::dacLevelTo8Bit(dac[i]);
    for (int i = 0; i < contract::rampLength; ++i) {
        const uint8_t grey = pc::dacLevelTo8Bit(contract::initialRampLevels[i]);
        // One level goes to R, G and B, hence a neutral grey.
        for (int c = 0; c < 3; ++c) palette[(contract::firstRampColour + i) * 3 + c] = grey;
    }
    for (int edge : {contract::firstBarColour, contract::lastBarColour})
        for (int c = 0; c < 3; ++c) palette[edge * 3 + c] = 0;
    return palette;
}

}   // namespace maker
