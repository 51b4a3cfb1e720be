#include "formats/error.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "formats/text.h"

namespace formats {

void MessagePart::appendTo(std::string& out) const {
    if (!isNumber_) {
        out += text_;
        return;
    }
    char digits[21];
    char* end = digits;
    if (negative_) *end++ = '-';
    end = std::to_chars(end, std::end(digits), number_).ptr;
    out.append(digits, end);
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
        // The letters that stand for themselves: printable ASCII but the backslash, and UTF-8 letters.
        const Utf8Letter letter = utf8Letter(text, at);
        if (letter.length != 0 && !isControl(letter.code) && letter.code != '\\') {
            out.append(text.data() + at, letter.length);
            at += letter.length;
            continue;
        }
        // Any other byte as an escape.
        const auto c = static_cast<uint8_t>(text[at++]);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x80) {   // \033
                    out += {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                            static_cast<char>('0' + (c & 7))};
                } else {   // \xFF
                    out += "\\x" + hexByte(c);
                }
        }
    }
    return out;
}

}   // namespace formats
