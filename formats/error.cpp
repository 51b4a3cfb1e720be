#include "formats/error.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace formats {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not a valid one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    // C1 controls (U+0080..U+009F) act on terminals too.
    if (code >= 0x80 && code <= 0x9F) return 0;
    return length;
}

}   // namespace

void MessagePart::appendTo(std::string& out) const {
    if (!isNumber_) {
        out += text_;
        return;
    }
    // Written from the last digit back, then added at once.
    char digits[21];
    char* first = std::end(digits);
    uint64_t rest = number_;
    do {
        *--first = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative_) *--first = '-';
    out.append(first, static_cast<size_t>(std::end(digits) - first));
}

std::string message(std::initializer_list<MessagePart> parts) {
    std::string out;
    for (const MessagePart& part : parts) part.appendTo(out);
    return out;
}

namespace {

// The one place a refusal is raised: the pieces of `start`, then those of `rest`.
[[noreturn]] void refuseJoined(std::initializer_list<MessagePart> start, std::initializer_list<MessagePart> rest) {
    std::string line;
    for (const MessagePart& part : start) part.appendTo(line);
    for (const MessagePart& part : rest) part.appendTo(line);
    throw Refusal(line);
}

}   // namespace

void refuse(std::initializer_list<MessagePart> parts) {
    refuseJoined({}, parts);
}

void refuse(std::string_view name, std::initializer_list<MessagePart> parts) {
    refuseJoined({name, ": "}, parts);
}

bool memoryFor(size_t bytes) {
    // Held where the compiler cannot see through, which would otherwise take
    // the allocation out with its free and call it a success.
    static void* volatile block;
    block = std::malloc(bytes);
    const bool had = block != nullptr;
    std::free(block);
    block = nullptr;
    return had || bytes == 0;
}

std::string escapedName(std::string_view text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<uint8_t>(text[at]);
        // The bytes from `at` that stand for themselves: printable ASCII, or a UTF-8 letter.
        const size_t kept = c >= 0x20 && c < 0x7F && c != '\\' ? 1 : c >= 0x80 ? utf8Length(text, at) : 0;
        if (kept != 0) {
            out.append(text.data() + at, kept);
            at += kept;
            continue;
        }
        // Any other byte as an escape, written out by hand, which keeps printf out of the web page's maker.
        char escape[4] = {'\\', '\\'};
        size_t escapeBytes = 2;
        switch (c) {
            case '\\':
                break;
            case '\n':
                escape[1] = 'n';
                break;
            case '\r':
                escape[1] = 'r';
                break;
            case '\t':
                escape[1] = 't';
                break;
            default:
                if (c < 0x80) {   // \033
                    escape[1] = static_cast<char>('0' + (c >> 6));
                    escape[2] = static_cast<char>('0' + ((c >> 3) & 7));
                    escape[3] = static_cast<char>('0' + (c & 7));
                } else {   // \xFF
                    static constexpr char digits[] = "0123456789ABCDEF";
                    escape[1] = 'x';
                    escape[2] = digits[c >> 4];
                    escape[3] = digits[c & 15];
                }
                escapeBytes = 4;
        }
        out.append(escape, escapeBytes);
        ++at;
    }
    return out;
}

}   // namespace formats
