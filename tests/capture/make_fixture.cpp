// Writes a stand-in for the delivered program file: a 936-byte filler where
// the executable would be, then a complete 256-colour PCX whose compressed
// stream starts at offset 1064 and is exactly 15650 bytes long, so that the
// built-in layout (1064, budget 15649) decodes all of it and stops exactly.
// The picture: ramp-colour artwork in rows 18..64 and below row 65 on a
// background of index 255, as the program's colour plan asks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int width = 320, height = 200;
constexpr size_t executableBytes = 936;
constexpr size_t streamBytes = 15650;
constexpr uint8_t background = 255;

uint8_t ramp(int i) { return static_cast<uint8_t>(16 + ((i % 16) + 16) % 16); }

std::vector<uint8_t> drawPicture() {
    std::vector<uint8_t> px(width * height, background);
    auto set = [&](int x, int y, uint8_t c) {
        if (x >= 0 && x < width && y >= 0 && y < height) px[y * width + x] = c;
    };
    // Upper artwork: a banner of slanted blocks in rows 18..64.
    for (int y = 18; y <= 64; ++y)
        for (int x = 8; x < 312; ++x) {
            const int band = (x + (y - 18) / 2) / 12;
            if (band % 3 == 2) continue;
            if (y < 22 || y > 60 || band % 3 == 0) set(x, y, ramp(band));
        }
    // Lower artwork: rings around the middle of the lower part, in bands of 5.
    const double cx = 160, cy = 134;
    for (int y = 70; y < 198; ++y)
        for (int x = 60; x < 260; ++x) {
            const double r = std::hypot((x - cx) * 0.85, y - cy);
            if (r < 62) set(x, y, ramp(static_cast<int>(r) / 5));
        }
    // A frame of single dots near the bottom.
    for (int x = 4; x < 316; x += 6) set(x, 197, ramp(x / 6));
    return px;
}

// PCX run-length code, one row at a time; values of C0h and up go as runs of one.
std::vector<uint8_t> encode(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> out;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &px[y * width];
        for (int x = 0; x < width;) {
            int n = 1;
            while (x + n < width && n < 63 && row[x + n] == row[x]) ++n;
            if (n > 1 || row[x] >= 0xC0) {
                out.push_back(static_cast<uint8_t>(0xC0 | n));
                out.push_back(row[x]);
            } else {
                out.push_back(row[x]);
            }
            x += n;
        }
    }
    return out;
}

// Makes the stream longer without changing what it draws, spread evenly
// over it so that the picture still draws at an even pace: runs split in two
// (two bytes more), and a literal written as a run of one for an odd byte.
bool padTo(std::vector<uint8_t>& stream, size_t length) {
    struct Token {
        uint8_t count;   // 0: a literal
        uint8_t value;
    };
    std::vector<Token> tokens;
    for (size_t i = 0; i < stream.size();) {
        if (stream[i] >= 0xC0) tokens.push_back({static_cast<uint8_t>(stream[i] & 0x3F), stream[i + 1]}), i += 2;
        else tokens.push_back({0, stream[i++]});
    }
    const size_t extra = length - stream.size();
    size_t added = 0;
    std::vector<Token> out;
    for (size_t k = 0; k < tokens.size(); ++k) {
        Token t = tokens[k];
        // How much should have been added by the end of this token.
        const size_t due = extra * (k + 1) / tokens.size();
        if (t.count == 0 && added + 1 <= due && (extra - added) % 2 == 1) {
            out.push_back({1, t.value});
            ++added;
            continue;
        }
        while (added + 2 <= due && t.count >= 2) {
            out.push_back({1, t.value});
            --t.count;
            added += 2;
        }
        out.push_back(t);
    }
    if (added != extra) return false;
    stream.clear();
    for (const Token& t : out) {
        if (t.count) stream.push_back(static_cast<uint8_t>(0xC0 | t.count)), stream.push_back(t.value);
        else stream.push_back(t.value);
    }
    return true;
}

void put16(std::vector<uint8_t>& v, size_t at, int value) {
    v[at] = static_cast<uint8_t>(value);
    v[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> stream = encode(drawPicture());
    if (stream.size() > streamBytes || !padTo(stream, streamBytes)) {
        std::fprintf(stderr, "fixture picture: %zu compressed bytes cannot make exactly %zu\n", stream.size(),
                     streamBytes);
        return 1;
    }
    std::vector<uint8_t> header(128, 0);
    header[0] = 10;   // ZSoft
    header[1] = 5;    // version 5
    header[2] = 1;    // run-length encoded
    header[3] = 8;    // bits per pixel
    put16(header, 8, width - 1);
    put16(header, 10, height - 1);
    put16(header, 12, 320);
    put16(header, 14, 200);
    header[65] = 1;   // planes
    put16(header, 66, width);
    std::vector<uint8_t> file(executableBytes, 0);
    const char note[] = "torpak capture test fixture: a stand-in for the executable";
    std::copy(note, note + sizeof note - 1, file.begin());
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), stream.begin(), stream.end());
    file.push_back(0x0C);
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) file.push_back(static_cast<uint8_t>(i));
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
