// The 80 x 25 text screen as the VGA draws mode 03h, for the page's canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/virtual_pc.h"

namespace torpak::web {

// The VGA blinks the cursor every 8 refreshes.
inline constexpr double cursorBlinkMs = 8 * 1000.0 / 70.086;

struct TextPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;   // width * height * 4 bytes
};

// The machine's text screen, with the cursor shown or not.
const TextPicture& drawText(const vpc::VirtualPc& pc, bool cursorShown);

}   // namespace torpak::web
