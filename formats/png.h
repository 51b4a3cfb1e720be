// PNG files through libpng: exact pictures, written and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/image.h"

namespace formats {

struct PngOptions {
    // The pixel aspect as a pHYs chunk holds it, pixels per unit across and
    // down (e.g. 6 : 5 for pixels 1.2 times as tall as wide); 0 writes none.
    uint32_t xPixelsPerUnit = 0;
    uint32_t yPixelsPerUnit = 0;
};

// The picture as a PNG: indexed colour at the smallest bit depth that holds
// it when it has at most 256 colours (as a VGA picture nearly always has),
// else 8-bit RGB. Exact either way. `picture` is RGB. Throws Refusal naming `name`.
Bytes encodePng(const Image& picture, const PngOptions& options = {}, const std::string& name = "PNG");

// Any PNG as an RGB image (alpha is composed onto black). Throws Refusal
// "<name>: <what is wrong>", also for a side longer than `maxSide`, which
// is checked before any pixel memory is taken.
Image decodePng(ByteView bytes, const std::string& name, int maxSide);

}   // namespace formats
