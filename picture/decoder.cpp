#include "core/state.h"
#include "picture/picture.h"
#include "platform/pc.h"

namespace {
// A byte with both top bits set starts a run; its low six bits count it.
constexpr uint8_t runMark = 0xC0;
constexpr uint8_t runLengthBits = 0x3F;
}   // namespace

void readByte() {
    // A read past the end delivers nothing; the cell then holds 00h.
    state.byteCell = 0;
    dosReadFile(state.fileHandle, &state.byteCell, 1);
}

void loadPicture() {
    dosMoveFilePointer(state.fileHandle, pictureOffset);
    uint16_t at = 0;   // wraps from 65535 to 0: never leaves the window
    int16_t consumed = 0;
    const int16_t budget = decodeBudget;
    do {
        readByte();
        uint8_t b = state.byteCell;
        ++consumed;
        if (b >= runMark) {
            uint8_t n = b & runLengthBits;
            readByte();
            ++consumed;
            for (; n != 0; --n) frameWindowWrite(at++, state.byteCell);
        } else {
            frameWindowWrite(at++, b);
        }
    } while (consumed <= budget);
}
