/*
 * Draws one line of text as a mask of 0s and 1s from a small bitmap font held in the source as
 * strings. renderText works in two passes: it first splits the text into letters, finds each one's
 * glyph and adds up the widths, then sizes the mask and paints the glyphs as scaled blocks. Errors
 * can arise only in the first pass, before the mask is touched. The painting has no bounds checks
 * of its own; it relies on the glyph table's shape, which is verified at compile time.
 */
#include "maker/font.h"

#include <stdexcept>
#include <string>

#include "formats/error.h"

namespace maker {

namespace {

// The width is not stored: widthOf measures it from the first row.
struct Glyph {
    // A single char, so only letters of one byte can have a glyph.
    char c;
    // Nine rows separated by spaces; rows left off at the end are blank.
    const char* rows;
};

// '#' is a pixel. Lower case sits on rows 2..6, capitals and digits on 0..6.
constexpr Glyph glyphs[] = {
    {' ', "... ... ... ... ... ... ..."},
    {'.', ".. .. .. .. .. ## ##"},
    {',', ".. .. .. .. .. ## ## .# #."},
    {'-', "..... ..... ..... ##### ..... ..... ....."},
    {'!', "## ## ## ## ## .. ##"},
    {'\'', "## ## #. .. .. .. .."},
    {':', ".. ## ## .. ## ## .."},
    {'0', ".####. ##..## ##.### ###### ###.## ##..## .####."},
    {'1', ".##. ###. .##. .##. .##. .##. ####"},
    {'2', ".####. ##..## ....## ..###. .##... ##.... ######"},
    {'3', ".####. ##..## ....## ..###. ....## ##..## .####."},
    {'4', "...### ..#### .##.## ##..## ###### ....## ....##"},
    {'5', "###### ##.... #####. ....## ....## ##..## .####."},
    {'6', "..###. .##... ##.... #####. ##..## ##..## .####."},
    {'7', "###### ....## ...##. ..##.. ..##.. ..##.. ..##.."},
    {'8', ".####. ##..## ##..## .####. ##..## ##..## .####."},
    {'9', ".####. ##..## ##..## .##### ....## ...##. .###.."},
    {'A', "..###.. .##.##. ##...## ##...## ####### ##...## ##...##"},
    {'B', "######. ##...## ##...## ######. ##...## ##...## ######."},
    {'C', ".#####. ##...## ##..... ##..... ##..... ##...## .#####."},
    {'D', "#####.. ##..##. ##...## ##...## ##...## ##..##. #####.."},
    {'E', "###### ##.... ##.... #####. ##.... ##.... ######"},
    {'F', "###### ##.... ##.... #####. ##.... ##.... ##...."},
    {'G', ".#####. ##...## ##..... ##.#### ##...## ##...## .#####."},
    {'H', "##...## ##...## ##...## ####### ##...## ##...## ##...##"},
    {'I', "#### .##. .##. .##. .##. .##. ####"},
    {'J', "..#### ....## ....## ....## ##..## ##..## .####."},
    {'K', "##...## ##..##. ##.##.. ####... ##.##.. ##..##. ##...##"},
    {'L', "##.... ##.... ##.... ##.... ##.... ##.... ######"},
    {'M', "##....## ###..### ######## ##.##.## ##....## ##....## ##....##"},
    {'N', "##...## ###..## ####.## ##.#### ##..### ##...## ##...##"},
    {'O', ".#####. ##...## ##...## ##...## ##...## ##...## .#####."},
    {'P', "######. ##...## ##...## ######. ##..... ##..... ##....."},
    {'Q', ".#####. ##...## ##...## ##...## ##...## ##...## .#####. ...###. ....###"},
    {'R', "######. ##...## ##...## ######. ##.##.. ##..##. ##...##"},
    {'S', ".#####. ##...## ##..... .#####. .....## ##...## .#####."},
    {'T', "###### ..##.. ..##.. ..##.. ..##.. ..##.. ..##.."},
    {'U', "##...## ##...## ##...## ##...## ##...## ##...## .#####."},
    {'V', "##...## ##...## ##...## ##...## .##.##. ..###.. ...#..."},
    {'W', "##....## ##....## ##....## ##.##.## ######## ###..### ##....##"},
    {'X', "##...## ##...## .##.##. ..###.. .##.##. ##...## ##...##"},
    {'Y', "##..## ##..## ##..## .####. ..##.. ..##.. ..##.."},
    {'Z', "####### .....## ....##. ...##.. ..##... .##.... #######"},
    {'a', "...... ...... .####. ....## .##### ##..## .#####"},
    {'b', "##.... ##.... #####. ##..## ##..## ##..## #####."},
    {'c', "...... ...... .####. ##.... ##.... ##.... .####."},
    {'d', "....## ....## .##### ##..## ##..## ##..## .#####"},
    {'e', "...... ...... .####. ##..## ###### ##.... .####."},
    {'f', "..### .##.. ####. .##.. .##.. .##.. .##.."},
    {'g', "...... ...... .##### ##..## ##..## ##..## .##### ....## .####."},
    {'h', "##.... ##.... #####. ##..## ##..## ##..## ##..##"},
    {'i', "## .. ## ## ## ## ##"},
    {'j', "..## .... ..## ..## ..## ..## ..## ..## ###."},
    {'k', "##.... ##.... ##..## ##.##. ####.. ##.##. ##..##"},
    {'l', "##. ##. ##. ##. ##. ##. .##"},
    {'m', ".......... .......... #########. ##..##..## ##..##..## ##..##..## ##..##..##"},
    {'n', "...... ...... #####. ##..## ##..## ##..## ##..##"},
    {'o', "...... ...... .####. ##..## ##..## ##..## .####."},
    {'p', "...... ...... #####. ##..## ##..## ##..## #####. ##.... ##...."},
    {'q', "...... ...... .##### ##..## ##..## ##..## .##### ....## ....##"},
    {'r', "...... ...... ##.### ###... ##.... ##.... ##...."},
    {'s', "...... ...... .##### ##.... .####. ....## #####."},
    {'t', "..... .##.. ##### .##.. .##.. .##.. ..###"},
    {'u', "...... ...... ##..## ##..## ##..## ##..## .#####"},
    {'v', "...... ...... ##..## ##..## ##..## .####. ..##.."},
    {'w', ".......... .......... ##..##..## ##..##..## ##..##..## ##..##..## .###..###."},
    {'x', "...... ...... ##..## .####. ..##.. .####. ##..##"},
    {'y', "...... ...... ##..## ##..## ##..## ##..## .##### ....## .####."},
    {'z', "...... ...... ###### ...##. ..##.. .##... ######"},
};

// Each glyph's rows one width, and at most fontRows of them: checked as the
// tool is compiled.
constexpr bool wellFormed(const Glyph& g) {
    // -1 means no row has been measured yet; the first row sets the width the others must match.
    // rows starts at 1 because the last row ends at the terminator, not at a space.
    int width = -1, columns = 0, rows = 1;
    for (const char* p = g.rows;; ++p) {
        // A doubled or trailing space counts as a row of 0 columns and so fails the width test.
        if (*p == ' ' || *p == '\0') {
            if (width >= 0 && columns != width) return false;
            width = columns;
            columns = 0;
            if (*p == '\0') return rows <= fontRows;
            ++rows;
        } else if (*p == '.' || *p == '#') {
            ++columns;
        } else {
            // A stray character in a drawing stops the build instead of being painted as blank.
            return false;
        }
    }
}
constexpr bool fontIsWellFormed() {
    for (const Glyph& g : glyphs)
        if (!wellFormed(g)) return false;
    return true;
}
// widthOf and the painting loop in renderText depend on this: a row wider than the first would run
// into the next letter or past the mask's edge, and a row too many past its end.
static_assert(fontIsWellFormed(), "a glyph's rows differ in width, or there are too many");

const Glyph* glyphOf(char c) {
    // A plain scan is enough for a table this small and a single line of text; the table needs no
    // particular order.
    for (const Glyph& g : glyphs)
        if (g.c == c) return &g;
    return nullptr;
}

int widthOf(const Glyph& g) {
    // One row is enough, as all rows of a glyph are equally wide: 2 for 'i', 10 for 'm'.
    int width = 0;
    while (g.rows[width] != ' ' && g.rows[width] != '\0') ++width;
    return width;
}

// The letter that begins `text`, as its bytes: one UTF-8 sequence, or one
// byte where none stands.
std::string_view firstLetter(std::string_view text) {
    // The text must not be empty; renderText's loop condition sees to that.
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte tells the length. Continuation bytes, 0xC0, 0xC1 and those from 0xF5 up cannot
    // begin a UTF-8 sequence, so they stand alone as one byte.
    const size_t length = lead >= 0xF0 && lead < 0xF5   ? 4
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                                                        : 1;
    // A sequence cut off by the end of the text yields just its lead byte.
    if (length > text.size()) return text.substr(0, 1);
    // Each following byte must look like 10xxxxxx: C3 A9 is taken as one letter of two bytes, C3
    // 41 as C3 alone, with 41 left for the next call.
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return text.substr(0, 1);
    return text.substr(0, length);
}

}   // namespace

// On failure returns false with the reason in `problem` and leaves `mask` as it was; on success
// `problem` is not written. An empty text succeeds with a mask of width 0.
bool renderText(std::string_view text, int scaleX, int scaleY, Mask& mask, std::string& problem) {
    std::vector<const Glyph*> line;
    int columns = 0;
    for (size_t at = 0; at < text.size();) {
        const std::string_view letter = firstLetter(text.substr(at));
        // A letter has at least one byte, so the loop moves forward even through malformed text.
        at += letter.size();
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass
        // for a control below 0x20.
        const auto c = static_cast<unsigned char>(letter[0]);
        // C0 and C1 controls, and DEL: nothing a title can show.
        if (c < 0x20 || c == 0x7F ||
            (c == 0xC2 && letter.size() == 2 && static_cast<unsigned char>(letter[1]) < 0xA0)) {
            problem = formats::message({"a control character (", formats::escapedName(letter),
                                        ") in the title: it must be one line of letters"});
            return false;
        }
        // Longer letters are not looked up, since their first byte alone says nothing about them;
        // they get the no-glyph message, which shows the whole letter.
        const Glyph* glyph = letter.size() == 1 ? glyphOf(static_cast<char>(c)) : nullptr;
        if (!glyph) {
            problem = formats::message({"the font has no glyph for '", formats::escapedName(letter), "'"});
            return false;
        }
        line.push_back(glyph);
        // One blank column goes between letters but not before the first: "Hi" is 7 + 1 + 2 = 10
        // columns, so 20 pixels at scaleX 2.
        columns += widthOf(*line.back()) + (line.size() > 1 ? 1 : 0);
    }
    mask = Mask{};
    mask.width = columns * scaleX;
    // The height does not depend on the letters, so texts of one scale line up and tails such as
    // that of 'g' have room.
    mask.height = fontRows * scaleY;
    // Everything starts at 0, so only '#' needs painting, and rows a glyph leaves off stay blank.
    mask.on.assign(static_cast<size_t>(mask.width) * mask.height, 0);
    // Counted in font columns; scaleX is applied only when a pixel is written.
    int left = 0;
    for (const Glyph* g : line) {
        int row = 0, col = 0;
        for (const char* p = g->rows; *p != '\0'; ++p) {
            if (*p == ' ') {   // the next row
                ++row;
                col = 0;
                continue;
            }
            // Each '#' fills scaleX by scaleY pixels. In "Hi" at scales 2 and 3, the 'i' has left
            // 8, so its pixel at row 2, column 1 covers x 18..19 and y 6..8.
            if (*p == '#')
                for (int dy = 0; dy < scaleY; ++dy)
                    for (int dx = 0; dx < scaleX; ++dx)
                        mask.on[static_cast<size_t>(row * scaleY + dy) * mask.width + (left + col) * scaleX + dx] = 1;
            ++col;
        }
        // The same gap of one column as in the width sum above; the two must change together, or
        // the letters no longer fit the mask.
        left += widthOf(*g) + 1;
    }
    return true;
}

Mask renderText(std::string_view text, int scaleX, int scaleY) {
    Mask mask;
    std::string problem;
    // For callers who treat unprintable text as an error of their own: the reason becomes the
    // exception's message.
    if (!renderText(text, scaleX, scaleY, mask, problem)) throw std::invalid_argument(problem);
    return mask;
}

}   // namespace maker
