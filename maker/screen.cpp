#include "maker/screen.h"

#include "core/state.h"
#include "platform/host/default_palette.h"

namespace maker {

Palette8 startupPalette() {
    const vpc::DacLevels& dac = vpc::vgaDefaultPalette();
    Palette8 palette{};
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = vpc::dacLevelTo8Bit(dac[i]);
    for (int i = 0; i < 16; ++i) {
        const uint8_t grey = vpc::dacLevelTo8Bit(state.rampLevels[i]);
        for (int c = 0; c < 3; ++c) palette[(firstRampIndex + i) * 3 + c] = grey;
    }
    for (int edge : {barEdgeTop, barEdgeBottom})
        for (int c = 0; c < 3; ++c) palette[edge * 3 + c] = 0;
    return palette;
}

}   // namespace maker
