// The picture appended to the program's own file, decoded onto the screen.
#pragma once

#include <stdint.h>

// The two build constants. The program only reads them: the packer writes
// them into the linked executable, and a loader that runs another packed
// file in the same process puts that file's values in place. Volatile so
// that no optimiser folds the placeholders into the code.

// File offset of the compressed pixel data: the executable's length plus the
// 128-byte PCX header.
extern volatile uint32_t pictureOffset;

// Decoding stops once more than this many compressed bytes have been
// consumed: the compressed length minus 1.
extern volatile int16_t decodeBudget;

// One byte of the own file into state.byteCell; 00h when none is left.
void readByte();

// Moves the own file to pictureOffset and lays the run-length stream into
// the frame window from offset 0 until decodeBudget is passed.
void loadPicture();
