#include "tools/make/html_page.h"

#include "formats/error.h"
#include "formats/files.h"

namespace htmlpage {

namespace {

constexpr const char* programPlace = "@PROGRAM@";
constexpr size_t maxPlayerBytes = size_t{4} << 20;

}   // namespace

std::string readPlayer(const std::string& path) {
    const formats::Bytes bytes = formats::readWholeFile(path, maxPlayerBytes);
    std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find(programPlace);
    if (at == std::string::npos || text.find(programPlace, at + 1) != std::string::npos)
        throw formats::Refusal(formats::escapedName(path) + ": not torpak's web player (no one place for a program)");
    return text;
}

std::string pageWith(const std::string& player, formats::ByteView program) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    base64.reserve((program.size() + 2) / 3 * 4);
    for (size_t i = 0; i < program.size(); i += 3) {
        const size_t left = program.size() - i;
        // Three bytes make four digits; missing bytes count as zero and the digits they leave
        // empty become '='. The two bytes 4D 5A give v = 4D5A00, digits 19, 21 and 40, so TVo=.
        const uint32_t v = uint32_t{program[i]} << 16 | (left > 1 ? uint32_t{program[i + 1]} << 8 : 0) |
                           (left > 2 ? program[i + 2] : 0);
        base64 += digits[v >> 18];
        base64 += digits[(v >> 12) & 63];
        base64 += left > 1 ? digits[(v >> 6) & 63] : '=';
        base64 += left > 2 ? digits[v & 63] : '=';
    }
    const size_t at = player.find(programPlace);
    return player.substr(0, at) + base64 + player.substr(at + std::char_traits<char>::length(programPlace));
}

}   // namespace htmlpage
