#include "effects/bar.h"

#include "core/state.h"
#include "platform/pc.h"

namespace {
constexpr uint8_t barFirstColour = 35;
constexpr uint8_t barLastColour = 46;
constexpr uint8_t barRows = 12;
constexpr uint8_t firstRampColour = 16;
constexpr uint8_t lastRampColour = 31;
constexpr int16_t lowestTurn = 53;    // turn up once the bar passes this row
constexpr int16_t highestTurn = 18;   // turn down once it passes this one
}   // namespace

void blackenBarEdges() {
    biosSetDacRegister(barFirstColour, 0, 0, 0);
    biosSetDacRegister(barLastColour, 0, 0, 0);
}

void drawBar() {
    uint16_t at = static_cast<uint16_t>(state.barTop * state.rowStride);
    for (uint8_t k = 0; k < barRows; ++k) {
        const uint8_t colour = barFirstColour + k;
        for (uint16_t x = 0; x < state.rowStride; ++x, ++at) {
            const uint8_t v = frameWindowRead(at);
            if (v < firstRampColour || v > lastRampColour) frameWindowWrite(at, colour);
        }
    }
}

void advanceBar() {
    const int16_t t = static_cast<int16_t>(state.barTop + state.barStep);
    if (t > lowestTurn) state.barStep = -1;
    if (t < highestTurn) state.barStep = +1;
    state.barTop = t;
}
