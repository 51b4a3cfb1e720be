#include "formats/pcx.h"

#include <string_view>

#include "formats/error.h"

namespace formats {

namespace {

// Header offsets of the fields that decide how the pixels are laid out.
constexpr size_t manufacturerAt = 0, versionAt = 1, encodingAt = 2, bitsPerPixelAt = 3;
constexpr size_t windowAt = 4, planesAt = 65, bytesPerLineAt = 66;
using contract::runMark;

// "0Ah": written out by hand, which keeps printf out of the web page's maker.
struct HexByte {
    explicit HexByte(unsigned value) : text{digits[(value >> 4) & 15], digits[value & 15], 'h'} {}
    std::string_view view() const { return {text, sizeof text}; }

    static constexpr char digits[] = "0123456789ABCDEF";
    char text[3];
};

// "bits per pixel is 4, needs 8"
std::string field(const char* name, uint64_t found, uint64_t needed) {
    return message({name, " is ", found, ", needs ", needed});
}

// What is wrong with `file` as a picture for the program, or nothing; fills
// in `layout` as far as the check gets.
std::string problemWith(ByteView file, PicturePixels* pixels, PcxLayout& layout) {
    if (file.size() < pcxHeaderBytes + pcxTrailerBytes)
        return message(
            {"file is ", file.size(), " bytes, needs at least 897 (128-byte header, 769-byte palette trailer)"});

    const auto byteAt = [&](size_t at) { return file[at]; };
    const auto wordAt = [&](size_t at) { return static_cast<unsigned>(readLittleEndian(file, at, 2)); };
    if (byteAt(manufacturerAt) != 10) return field("manufacturer", byteAt(manufacturerAt), 10);
    if (byteAt(versionAt) != 5) return field("version", byteAt(versionAt), 5);
    if (byteAt(encodingAt) != 1) return message({"encoding is ", byteAt(encodingAt), ", needs 1 (run-length)"});
    if (byteAt(bitsPerPixelAt) != 8) return field("bits per pixel", byteAt(bitsPerPixelAt), 8);
    const unsigned xMin = wordAt(windowAt), yMin = wordAt(windowAt + 2);
    const unsigned xMax = wordAt(windowAt + 4), yMax = wordAt(windowAt + 6);
    if (xMin != 0 || yMin != 0 || xMax != pc::screenWidth - 1 || yMax != pc::screenHeight - 1)
        return message({"window is (", xMin, ",", yMin, ")-(", xMax, ",", yMax, "), needs (0,0)-(319,199)"});
    if (byteAt(planesAt) != 1) return field("colour planes", byteAt(planesAt), 1);
    if (wordAt(bytesPerLineAt) != pc::screenWidth)
        return field("bytes per line", wordAt(bytesPerLineAt), pc::screenWidth);

    layout.trailerOffset = file.size() - pcxTrailerBytes;
    if (byteAt(layout.trailerOffset) != pcxTrailerMarker)
        return message({"palette trailer marker (offset ", layout.trailerOffset, ", 769 bytes before the end) is ",
                        HexByte(byteAt(layout.trailerOffset)).view(), ", needs 0Ch"});
    layout.compressedBytes = layout.trailerOffset - layout.compressedOffset;

    // The program lays the stream into the frame window as one run of bytes;
    // it must fill the 64000 visible ones exactly.
    size_t drawn = 0;
    size_t at = layout.compressedOffset;
    while (at < layout.trailerOffset) {
        if (drawn == pc::screenPixels) {
            const size_t left = layout.trailerOffset - at;
            return message({"run-length data has ", left, left == 1 ? " byte" : " bytes",
                            " left over after 64000 pixels (from offset ", at, "), needs none"});
        }
        const uint8_t b = file[at];
        size_t count = 1;
        uint8_t value = b;
        if (b >= runMark) {
            if (at + 1 == layout.trailerOffset)
                return message({"run-length data ends inside a run (count byte ", HexByte(b).view(), " at offset ", at,
                                "), needs its value byte"});
            count = b & contract::runLengthMask;
            value = file[at + 1];
        }
        if (drawn + count > pc::screenPixels)
            return message({"run at offset ", at, " overshoots to ", drawn + count, " pixels, needs exactly 64000"});
        if (pixels)
            for (size_t i = 0; i < count; ++i) (*pixels)[drawn + i] = value;
        drawn += count;
        at += b >= runMark ? 2 : 1;
    }
    if (drawn != pc::screenPixels) return message({"run-length data decodes to ", drawn, " pixels, needs 64000"});
    if (layout.compressedBytes > maxCompressedBytes)
        return message({"compressed data is ", layout.compressedBytes, " bytes, needs at most ", maxCompressedBytes,
                        " (the decoder's 16-bit count)"});
    return {};
}

}   // namespace

PcxLayout checkPicture(ByteView file, PicturePixels* pixels) {
    PcxLayout layout;
    layout.fileBytes = file.size();
    layout.problem = problemWith(file, pixels, layout);
    layout.ok = layout.problem.empty();
    return layout;
}

namespace {

void putWord(Bytes& out, size_t at, unsigned value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

}   // namespace

namespace {

// The codes of one line as the encoder writes them, each handed to `code`
// as (count, value): the longest run from each pixel on, at most 63.
template <class Code>
void forEachCode(const uint8_t* line, int length, Code code) {
    for (int x = 0; x < length;) {
        const uint8_t value = line[x];
        int run = 1;
        while (x + run < length && run < contract::longestRun && line[x + run] == value) ++run;
        code(run, value);
        x += run;
    }
}

}   // namespace

void encodeLine(const uint8_t* line, int length, Bytes& out) {
    forEachCode(line, length, [&](int count, uint8_t value) {
        if (codeBytes(count, value) == 2) out.push_back(static_cast<uint8_t>(runMark | count));
        out.push_back(value);
    });
}

size_t encodedLineBytes(const uint8_t* line, int length) {
    size_t bytes = 0;
    forEachCode(line, length, [&](int count, uint8_t value) { bytes += codeBytes(count, value); });
    return bytes;
}

Bytes encodePcx(const PicturePixels& pixels, const Palette8& palette) {
    Bytes out(pcxHeaderBytes, 0);
    out[0] = 0x0A;   // ZSoft
    out[1] = 5;      // version 3.0 and later: 256-colour trailer
    out[2] = 1;      // run-length coded
    out[3] = 8;      // bits per pixel
    putWord(out, 4, 0);
    putWord(out, 6, 0);
    putWord(out, 8, pc::screenWidth - 1);
    putWord(out, 10, pc::screenHeight - 1);
    putWord(out, 12, pc::screenWidth);   // resolution, as the screen has it
    putWord(out, 14, pc::screenHeight);
    for (size_t i = 0; i < 16 * 3; ++i) out[16 + i] = palette[i];
    out[64] = 0;                         // reserved
    out[65] = 1;                         // planes
    putWord(out, 66, pc::screenWidth);   // bytes per line
    // Palette information (68) and screen size (70, 72) stay 0, as does the filler.
    for (int y = 0; y < pc::screenHeight; ++y)
        encodeLine(&pixels[static_cast<size_t>(y) * pc::screenWidth], pc::screenWidth, out);
    out.push_back(pcxTrailerMarker);
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

}   // namespace formats
