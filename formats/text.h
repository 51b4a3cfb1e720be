// Bytes as text: a byte in hexadecimal, and UTF-8 read a letter at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace formats {

// `value` (0 to 255) as two upper-case hexadecimal digits: "0A".
std::string hexByte(unsigned value);

// One letter of UTF-8 text: its code point and its length in bytes.
struct Utf8Letter {
    char32_t code = 0;
    size_t length = 0;   // 0: no valid sequence stands there
};

// The letter at `at` (inside `text`): an ASCII byte, or a sequence of two
// to four bytes that is valid UTF-8 (no overlong form, no surrogate,
// nothing past U+10FFFF); length 0 for anything else, a sequence cut short
// by the end of `text` included.
Utf8Letter utf8Letter(std::string_view text, size_t at);

// Whether `code` is a control character: C0 (below 20h), DEL, or C1
// (80h to 9Fh), which act on terminals too.
constexpr bool isControl(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

}   // namespace formats
