// Small PCX files for the packer's tests, built piece by piece.
#pragma once

#include "tools/pack/bytes.h"
#include "tools/pack/pcx_check.h"

namespace packtest {

// A valid 128-byte header for a 320 x 200, 8-bit picture.
pack::Bytes pcxHeader();

// The run-length code of `lines` lines of one colour, line by line.
pack::Bytes plainLines(int lines, uint8_t index = 255);

// header + stream + the 769-byte trailer.
pack::Bytes pcxFile(const pack::Bytes& stream);

}   // namespace packtest
