#include "pc/contract.h"
#include "pc/pc.h"
#include "picture/picture.h"
#include "state/state.h"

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
        if (b >= contract::runMark) {   // a run: its low six bits count it
            uint8_t n = b & contract::runLengthMask;
            readByte();
            ++consumed;
            for (; n != 0; --n) frameWindowWrite(at++, state.byteCell);
        } else {
            frameWindowWrite(at++, b);
        }
    } while (consumed <= budget);
}
