#include "formats/bytes.h"

#include <algorithm>

#include "formats/error.h"

namespace formats {

uint64_t readLittleEndian(ByteView bytes, size_t offset, size_t width) {
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;) value = value << 8 | bytes[offset + i];
    return value;
}

bool startsWith(ByteView bytes, std::string_view magic, size_t at) {
    return fitsIn(bytes.size(), at, magic.size()) &&
           std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

std::string_view zeroEndedAt(ByteView bytes, uint64_t at) {
    if (at >= bytes.size()) return {};
    const auto begin = bytes.begin() + static_cast<ptrdiff_t>(at);
    const auto zero = std::find(begin, bytes.end(), 0);
    if (zero == bytes.end()) return {};
    return {reinterpret_cast<const char*>(&*begin), static_cast<size_t>(zero - begin)};
}

void patchLittleEndian(Bytes& image, size_t offset, size_t width, uint64_t value, std::string_view what) {
    if (width == 0 || width > 8 || !fitsIn(image.size(), offset, width))
        refuse({what, ": patch site lies outside the image"});
    // The width test guards the shift, undefined at 64; for width 2, 0x10000 >> 16 is 1: refused.
    if (width < 8 && value >> (width * 8) != 0) refuse({what, ": value ", value, " does not fit in ", width, " bytes"});
    for (size_t i = 0; i < width; ++i) image[offset + i] = static_cast<uint8_t>(value >> (i * 8));
}

}   // namespace formats
