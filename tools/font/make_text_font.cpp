// Writes text_font.inc: the 256 glyphs of code page 437 as 8 x 16 bitmaps,
// taken from the public-domain misc-fixed 8x13 font of X11 (xfonts-base).
// Run by the `torpak-text-font` target; the output is committed.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/files.h"
#include "tools/common/cli.h"

namespace {

constexpr const char* toolName = "torpak-make-text-font";

constexpr const char* usageText =
    "usage: torpak-make-text-font FONT.pcf.gz OUTPUT.inc\n"
    "Writes OUTPUT.inc: the 256 characters of code page 437 as 8 x 16 bitmaps\n"
    "from FONT (X11's misc-fixed 8x13), for screen/text_font.inc.\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n"
    "Exit status: 0 done; 1 OUTPUT could not be written; 2 bad usage, or a font\n"
    "that cannot be loaded; 130, 143 or 129 after SIGINT, SIGTERM or SIGHUP.\n";

const cli::Command command{toolName, usageText};

struct Options {
    std::string font, output;
};

// Code page 437, the PC's character set, as Unicode.
constexpr uint16_t cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
    0x221F, 0x2194, 0x25B2, 0x25BC, 0x20,   0x21,   0x22,   0x23,   0x24,   0x25,   0x26,   0x27,   0x28,   0x29,
    0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,   0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,
    0x38,   0x39,   0x3A,   0x3B,   0x3C,   0x3D,   0x3E,   0x3F,   0x40,   0x41,   0x42,   0x43,   0x44,   0x45,
    0x46,   0x47,   0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,   0x50,   0x51,   0x52,   0x53,
    0x54,   0x55,   0x56,   0x57,   0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,   0x60,   0x61,
    0x62,   0x63,   0x64,   0x65,   0x66,   0x67,   0x68,   0x69,   0x6A,   0x6B,   0x6C,   0x6D,   0x6E,   0x6F,
    0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,   0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,
    0x7E,   0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564,
    0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr int cellRows = 16;
constexpr int topPad = 1;   // a 13-row glyph sits one row down in the 16-row cell

// Box drawing and block elements must reach the cell's edges to join up.
bool joinsNeighbours(uint16_t u) {
    return u >= 0x2500 && u <= 0x259F;
}

std::optional<Options> parseOptions(const std::vector<std::string>& args) {
    const cli::Parsed parsed = cli::parse(command, args, {});
    if (cli::printHelpOrVersion(command, parsed)) return std::nullopt;
    const std::vector<std::string>& paths = cli::paths(parsed, "FONT.pcf.gz OUTPUT.inc");
    return Options{paths[0], paths[1]};
}

// The 16 rows of character `c`, empty where the font has no glyph for it.
void glyphRows(FT_Face face, int c, uint8_t (&rows)[cellRows]) {
    const uint16_t u = cp437[c];
    const FT_UInt glyph = u ? FT_Get_Char_Index(face, u) : 0;
    if (glyph && FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
        const FT_Bitmap& b = face->glyph->bitmap;
        const int h = static_cast<int>(b.rows);
        for (int y = 0; y < cellRows; ++y) {
            // Joining glyphs are stretched over the whole cell, others padded.
            const int sy = joinsNeighbours(u) ? y * h / cellRows : y - topPad;
            if (sy < 0 || sy >= h) continue;
            for (unsigned x = 0; x < b.width && x < 8; ++x)
                if (b.buffer[sy * b.pitch + x / 8] & (0x80 >> (x % 8))) rows[y] |= 0x80 >> x;
        }
    } else if (u) {
        std::fprintf(stderr, "%s: warning: no glyph for U+%04X (character %02Xh)\n", toolName, u, c);
    }
}

int run(const Options& o) {
    const formats::WriteOptions write{.mode = 0644, .inputs = {o.font}};
    cli::checkInput(o.font);
    cli::checkOutput("OUTPUT", o.output, write);
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, o.font.c_str(), 0, &face))
        throw cli::inputError(cli::shown(o.font) + ": cannot load the font");
    std::string text =
        "// Generated by make_text_font from the public-domain misc-fixed 8x13 font;\n"
        "// regenerate with: cmake --build BUILD --target torpak-text-font\n"
        "// Code page 437, 16 rows of 8 dots per character, bit 7 leftmost.\n";
    for (int c = 0; c < 256; ++c) {
        uint8_t rows[cellRows] = {};
        glyphRows(face, c, rows);
        char line[128];
        int n = std::snprintf(line, sizeof line, "{");
        for (int y = 0; y < cellRows; ++y)
            n += std::snprintf(line + n, sizeof line - n, "0x%02X%s", rows[y], y + 1 < cellRows ? "," : "");
        std::snprintf(line + n, sizeof line - n, "},  // %x\n", c);
        text += line;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    cli::asOutput([&] {
        formats::writeFileAtomically(
            o.output, formats::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), write);
    });
    return cli::exitDone;
}

}   // namespace

int main(int argc, char** argv) {
    return cli::toolMain(toolName, argc, argv, parseOptions, run);
}
