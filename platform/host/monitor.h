// What the adapter's beam produced in one refresh, and the monitor it goes to.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/geometry.h"
#include "pc/palette.h"
#include "platform/host/cost_model.h"

namespace vpc {

class VirtualPc;

// Mode 13h scans each of the 200 rows twice: 400 visible lines a refresh.
struct Refresh {
    uint64_t number = 0;       // refreshes since power-on
    Picoseconds startPs = 0;   // virtual time at which line 0 began

    // Every line as the beam saw it: the palette indices of its row at the
    // moment the beam reached it, and the DAC as it was then.
    std::array<uint8_t, pc::screenWidth * pc::scanLines> indices{};
    std::array<uint16_t, pc::scanLines> paletteOfLine{};
    std::vector<pc::DacLevels> palettes;

    uint8_t index(int x, int line) const { return indices[line * pc::screenWidth + x]; }
    const pc::DacLevels& palette(int line) const { return palettes[paletteOfLine[line]]; }

    // 0xRRGGBB of one pixel, as the monitor shows it.
    uint32_t rgb(int x, int line) const;
    // The whole refresh, 320 x 400, as 0xRRGGBB words, row after row.
    void toRgb(uint32_t* out) const;
};

// The 80 x 25 text screen of mode 03h as one refresh shows it.
struct TextScreen {
    std::array<uint16_t, pc::textCells> cells{};   // character | attribute << 8
    int cursorColumn = 0;
    int cursorRow = 0;
    bool cursorShown = true;     // the cursor blinks: on for 8 refreshes, off for 8 (as the VGA does)
    bool blinkingShown = true;   // characters with attribute bit 7: on 16, off 16
    bool operator==(const TextScreen&) const = default;
};

// One refresh in text mode.
struct TextRefresh {
    uint64_t number = 0;       // refreshes since power-on
    Picoseconds startPs = 0;   // virtual time at which it began
    TextScreen screen;
    // It shows something else than the text refresh before it (the first
    // after a mode set always does): a front end need draw no other.
    bool changed = true;
};

// Whatever watches the screen and plays the keyboard: a window, a capture,
// a test. Called on the virtual PC's thread at refresh boundaries.
class Monitor {
public:
    virtual ~Monitor() = default;
    // A mode 13h refresh has been scanned out completely.
    virtual void present(const Refresh&) {}
    // A refresh in text mode has ended; every one is presented, also while
    // the machine goes on with no program (VirtualPc::idle).
    virtual void presentText(const TextRefresh&) {}
    // The program has set a video mode.
    virtual void modeSet(uint8_t /*mode*/) {}
    // The end of every refresh, in any mode: a chance to press keys
    // (pc.keyDown, pc.keyUp, or keystrokes straight into pc.keyboard()) or to
    // break the program (pc.requestBreak()). Also called while the machine
    // is held, as often as the host clock wakes it.
    virtual void poll(VirtualPc&) {}
    // The machine is held (a Pause, or the host's hold) or goes on again.
    virtual void heldChanged(bool /*held*/) {}
};

}   // namespace vpc
