// Small PCX files for the packer's tests, built piece by piece.
#pragma once

#include "formats/bytes.h"
#include "formats/pcx.h"

namespace packtest {

// A valid 128-byte header for a 320 x 200, 8-bit picture.
formats::Bytes pcxHeader();

// The run-length code of `lines` lines of one colour, line by line.
formats::Bytes plainLines(int lines, uint8_t index = 255);

// header + stream + the 769-byte trailer.
formats::Bytes pcxFile(const formats::Bytes& stream);

}   // namespace packtest
