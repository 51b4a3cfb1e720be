#include "effects/bar.h"

#include "pc/contract.h"
#include "pc/pc.h"
#include "state/state.h"

// The bar moves one row a frame, and the row it leaves keeps an edge colour; black edges therefore
// leave no trail.
void blackenBarEdges() {
    biosSetDacRegister(contract::firstBarColour, 0, 0, 0);
    biosSetDacRegister(contract::lastBarColour, 0, 0, 0);
}

void drawBar() {
    uint16_t at = static_cast<uint16_t>(state.barTop * state.rowStride);
    for (uint8_t k = 0; k < contract::barRows; ++k) {
        const uint8_t colour = contract::firstBarColour + k;
        for (uint16_t x = 0; x < state.rowStride; ++x, ++at) {
            const uint8_t v = frameWindowRead(at);
            if (v < contract::firstRampColour || v > contract::lastRampColour) frameWindowWrite(at, colour);
        }
    }
}

void advanceBar() {
    const int16_t t = static_cast<int16_t>(state.barTop + state.barStep);
    // At its lowest or highest top the bar turns, so its top stays in that range.
    if (t >= contract::lowestBarTop) state.barStep = -1;
    // The new step counts from the next call: top 17 is stored, then 18 follows.
    if (t <= contract::highestBarTop) state.barStep = +1;
    state.barTop = t;
}
