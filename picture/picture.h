// The picture appended to the program's own file, decoded onto the screen.
#pragma once

#include <stdint.h>

// File offset of the compressed pixel data: the executable's length plus the
// 128-byte PCX header. Patched into the executable by the packer; volatile so
// that no optimiser folds the placeholder into the code.
extern const volatile uint32_t pictureOffset;

// Decoding stops once more than this many compressed bytes have been
// consumed: the compressed length minus 1. Patched like pictureOffset.
extern const volatile int16_t decodeBudget;

// One byte of the own file into state.byteCell; 00h when none is left.
void readByte();

// Moves the own file to pictureOffset and lays the run-length stream into
// the frame window from offset 0 until decodeBudget is passed.
void loadPicture();
