// Bytes as text: the hex writer, and the UTF-8 reader at the edges of what
// is valid.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/text.h"

namespace {

TEST(HexByte, WritesTwoUpperCaseDigits) {
    EXPECT_EQ(formats::hexByte(0x0A), "0A");
    EXPECT_EQ(formats::hexByte(0x00), "00");
    EXPECT_EQ(formats::hexByte(0xFF), "FF");
    EXPECT_EQ(formats::hexByte(0xC5), "C5");
}

TEST(Utf8Letter, ReadsValidLettersAndNothingElse) {
    const struct {
        std::string_view text;
        size_t at;
        char32_t code;
        size_t length;
    } cases[] = {
        {"a", 0, 'a', 1},
        {std::string_view("\0", 1), 0, 0, 1},
        {"x\xC3\xA9y", 1, 0xE9, 2},
        {"\xC2\x85", 0, 0x85, 2},   // a C1 control is valid UTF-8
        {"\xE2\x82\xAC", 0, 0x20AC, 3},
        {"\xEF\xBF\xBF", 0, 0xFFFF, 3},
        {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
        {"\x80", 0, 0, 0},       // a continuation byte alone
        {"\xC0\xAF", 0, 0, 0},   // overlong forms
        {"\xC1\xBF", 0, 0, 0},
        {"\xE0\x80\xAF", 0, 0, 0},
        {"\xF0\x80\x80\xAF", 0, 0, 0},
        {"\xED\xA0\x80", 0, 0, 0},       // a surrogate
        {"\xF4\x90\x80\x80", 0, 0, 0},   // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0, 0},
        {"\xC3"
         "a",
         0, 0, 0},               // no continuation
        {"\xE2\x82", 0, 0, 0},   // cut short by the end
        {"ab\xF0\x9F\x98", 2, 0, 0},
        {"\xFF", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " at " + std::to_string(c.at));
        const formats::Utf8Letter letter = formats::utf8Letter(c.text, c.at);
        EXPECT_EQ(letter.length, c.length);
        EXPECT_EQ(static_cast<uint32_t>(letter.code), static_cast<uint32_t>(c.code));
    }
}

TEST(IsControl, TakesC0DelAndC1) {
    for (const char32_t code : {0x00u, 0x09u, 0x0Au, 0x1Bu, 0x1Fu, 0x7Fu, 0x80u, 0x85u, 0x9Bu, 0x9Fu})
        EXPECT_TRUE(formats::isControl(code)) << static_cast<uint32_t>(code);
    for (const char32_t code : {0x20u, 0x41u, 0x7Eu, 0xA0u, 0xE9u, 0x20ACu, 0x10FFFFu})
        EXPECT_FALSE(formats::isControl(code)) << static_cast<uint32_t>(code);
}

}   // namespace
