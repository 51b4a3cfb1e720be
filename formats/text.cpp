/*
 * Turns a byte into two hexadecimal digits, and decodes the UTF-8 letter at an offset: the lead
 * byte fixes the length, each continuation byte adds six bits, and the finished code is checked
 * against the ranges UTF-8 forbids.
 */
#include "formats/text.h"

#include <cstdint>

namespace formats {

std::string hexByte(unsigned value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

Utf8Letter utf8Letter(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    size_t length;
    char32_t code;
    if (lead < 0x80) {
        return {lead, 1};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07;
    } else {
        return {};
    }
    if (text.size() - at < length) return {};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        // E2 82 AC goes 2h, 82h, 20ACh.
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Two-byte forms need no test: the leads that could make them overlong, C0h and C1h, are
    // refused above.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
    return {code, length};
}

}   // namespace formats
