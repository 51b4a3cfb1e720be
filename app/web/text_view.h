// The 80 x 25 text screen as the VGA draws mode 03h, for the page's canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/virtual_pc.h"

namespace torpak::web {

// The page turns the cursor on and off twice a second, not every 8
// refreshes as the VGA does: each turn costs Chromium a composited frame
// (about 1.7 ms of CPU, measured, whatever its size), and the ended page
// must cost under a tenth of the running one.
inline constexpr double cursorBlinkMs = 500;

struct TextPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;   // width * height * 4 bytes
};

// The machine's text screen, with the cursor shown or not.
const TextPicture& drawText(const vpc::VirtualPc& pc, bool cursorShown);

}   // namespace torpak::web
