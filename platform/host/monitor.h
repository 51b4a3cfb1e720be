// What the adapter's beam produced in one refresh, and the monitor it goes to.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host/cost_model.h"
#include "platform/host/default_palette.h"

namespace vpc {

class VirtualPc;

// Mode 13h scans each of the 200 rows twice: 400 visible lines a refresh.
struct Refresh {
    static constexpr int width = 320;
    static constexpr int lines = 400;

    uint64_t number = 0;       // refreshes since power-on
    Picoseconds startPs = 0;   // virtual time at which line 0 began

    // Every line as the beam saw it: the palette indices of its row at the
    // moment the beam reached it, and the DAC as it was then.
    std::array<uint8_t, width * lines> indices{};
    std::array<uint16_t, lines> paletteOfLine{};
    std::vector<DacLevels> palettes;

    uint8_t index(int x, int line) const { return indices[line * width + x]; }
    const DacLevels& palette(int line) const { return palettes[paletteOfLine[line]]; }

    // 0xRRGGBB of one pixel, as the monitor shows it.
    uint32_t rgb(int x, int line) const;
    // The whole refresh, 320 x 400, as 0xRRGGBB words, row after row.
    void toRgb(uint32_t* out) const;
    // The same as packed 8-bit R, G, B bytes.
    void toRgb24(uint8_t* out) const;
};

// Whatever watches the screen and plays the keyboard: a window, a capture,
// a test. Called on the virtual PC's thread at refresh boundaries.
class Monitor {
public:
    virtual ~Monitor() = default;
    // A mode 13h refresh has been scanned out completely.
    virtual void present(const Refresh&) {}
    // The program has set a video mode.
    virtual void modeSet(uint8_t /*mode*/) {}
    // The end of every refresh, in any mode: a chance to press keys
    // (pc.keyboard().push) or to break the program (pc.requestBreak()).
    virtual void poll(VirtualPc&) {}
};

}   // namespace vpc
