/*
 * Reads and writes one kind of PCX picture: a single plane of 8-bit pixels at the screen's size,
 * run-length coded, with a 256-colour palette at the end. Checking reads the header fields, finds
 * the palette by counting back from the end of the file, then decodes everything between to prove
 * that it fills the screen exactly. Encoding goes the other way, line by line, and the same walk
 * over a line can merely count its bytes. Nothing is kept between calls; results travel in the
 * returned structs and the caller's buffers.
 */
#include "formats/pcx.h"

#include <cassert>

#include "formats/error.h"
#include "formats/text.h"

namespace formats {

namespace {

// The header's fields, at their offsets.
constexpr size_t manufacturerAt = 0, versionAt = 1, encodingAt = 2, bitsPerPixelAt = 3;
constexpr size_t windowAt = 4, resolutionAt = 12, egaPaletteAt = 16, planesAt = 65, bytesPerLineAt = 66;
using contract::runMark;

}   // namespace

// The assert is gone in an NDEBUG build, so the caller must have checked the length first, as
// checkPicture does. The values are listed in the order of PcxHeader's members.
PcxHeader readPcxHeader(ByteView file) {
    assert(file.size() >= pcxHeaderBytes);
    const auto wordAt = [&](size_t at) { return static_cast<unsigned>(readLittleEndian(file, at, 2)); };
    return {file[manufacturerAt], file[versionAt],       file[encodingAt],     file[bitsPerPixelAt],
            wordAt(windowAt),     wordAt(windowAt + 2),  wordAt(windowAt + 4), wordAt(windowAt + 6),
            file[planesAt],       wordAt(bytesPerLineAt)};
}

// Decodes from data[at] until `length` pixels are filled or the data ends, and reports how it
// stopped instead of throwing. With a null `out` it only counts.
PcxRuns decodeRuns(ByteView data, size_t at, uint8_t* out, size_t length) {
    PcxRuns runs{at};
    while (runs.filled < length && runs.at < data.size()) {
        const uint8_t b = data[runs.at];
        size_t count = 1;
        uint8_t value = b;
        if (b >= runMark) {
            // A count byte with no value byte behind it: `at` stays on it, so that the caller can
            // name the byte and its offset.
            if (runs.at + 1 == data.size()) {
                runs.cutShort = true;
                break;
            }
            count = b & contract::runLengthMask;
            value = data[runs.at + 1];
        }
        runs.at += b >= runMark ? 2 : 1;
        // Clipping keeps the write inside `out`. With 63990 of 64000 filled, a run of 20 writes 10
        // and leaves an overshoot of 10. A single literal byte can't get here, as the loop needs
        // at least one free place.
        if (count > length - runs.filled) {
            runs.overshoot = count - (length - runs.filled);
            count = length - runs.filled;
        }
        if (out)
            for (size_t i = 0; i < count; ++i) out[runs.filled + i] = value;
        runs.filled += count;
    }
    return runs;
}

// Throws at the first rule broken. `pixels` may be null; when given, it is filled during decoding,
// so a refusal from then on leaves it partly or wholly overwritten.
PcxLayout checkPicture(ByteView file, std::string_view name, PicturePixels* pixels) {
    PcxLayout layout;
    layout.fileBytes = file.size();
    if (file.size() < pcxHeaderBytes + pcxTrailerBytes)
        refuse(name,
               {"file is ", file.size(), " bytes, needs at least 897 (128-byte header, 769-byte palette trailer)"});

    // "bits per pixel is 4, needs 8"
    const auto check = [&](const char* field, unsigned found, unsigned needed) {
        if (found != needed) refuse(name, {field, " is ", found, ", needs ", needed});
    };
    const PcxHeader h = readPcxHeader(file);
    check("manufacturer", h.manufacturer, pcxManufacturer);
    check("version", h.version, 5);
    if (h.encoding != pcxRunLengthEncoding) refuse(name, {"encoding is ", h.encoding, ", needs 1 (run-length)"});
    check("bits per pixel", h.bitsPerPixel, 8);
    if (h.xMin != 0 || h.yMin != 0 || h.xMax != pc::screenWidth - 1 || h.yMax != pc::screenHeight - 1)
        refuse(name, {"window is (", h.xMin, ",", h.yMin, ")-(", h.xMax, ",", h.yMax, "), needs (0,0)-(319,199)"});
    check("colour planes", h.planes, 1);
    check("bytes per line", h.bytesPerLine, pc::screenWidth);

    // Can't wrap below zero, because the size check above came first.
    layout.trailerOffset = file.size() - pcxTrailerBytes;
    if (file[layout.trailerOffset] != pcxTrailerMarker)
        refuse(name, {"palette trailer marker (offset ", layout.trailerOffset, ", 769 bytes before the end) is ",
                      hexByte(file[layout.trailerOffset]) + "h", ", needs 0Ch"});
    layout.compressedBytes = layout.trailerOffset - layout.compressedOffset;

    // The program lays the stream into the frame window as one run of bytes;
    // it must fill the 64000 visible ones exactly.
    const PcxRuns runs = decodeRuns(file.first(layout.trailerOffset), layout.compressedOffset,
                                    pixels ? pixels->data() : nullptr, pc::screenPixels);
    // Tested before the pixel count, since a stream cut inside a run is also short of pixels and
    // would otherwise get the vaguer message.
    if (runs.cutShort)
        refuse(name, {"run-length data ends inside a run (count byte ", hexByte(file[runs.at]) + "h", " at offset ",
                      runs.at, "), needs its value byte"});
    if (runs.overshoot != 0)   // a run, of two bytes
        refuse(name, {"run at offset ", runs.at - 2, " overshoots to ", pc::screenPixels + runs.overshoot,
                      " pixels, needs exactly 64000"});
    if (runs.filled != pc::screenPixels)
        refuse(name, {"run-length data decodes to ", runs.filled, " pixels, needs 64000"});
    // The decoder saw only the bytes before the trailer, so `at` can't be beyond it and the
    // subtraction below stays positive.
    if (runs.at != layout.trailerOffset) {
        const size_t left = layout.trailerOffset - runs.at;
        refuse(name, {"run-length data has ", left, left == 1 ? " byte" : " bytes",
                      " left over after 64000 pixels (from offset ", runs.at, "), needs none"});
    }
    if (layout.compressedBytes > maxCompressedBytes)
        refuse(name, {"compressed data is ", layout.compressedBytes, " bytes, needs at most ", maxCompressedBytes,
                      " (the decoder's 16-bit count)"});
    return layout;
}

namespace {

// Low byte first: 319 (13Fh) is stored as 3Fh, 01h.
void putWord(Bytes& out, size_t at, unsigned value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The codes of one line as the encoder writes them, each handed to `code`
// as (count, value): the longest run from each pixel on, at most 63.
template <class Code>
void forEachCode(const uint8_t* line, int length, Code code) {
    // A stretch of 100 equal pixels gives the codes 63 and 37.
    for (int x = 0; x < length;) {
        const uint8_t value = line[x];
        int run = 1;
        while (x + run < length && run < contract::longestRun && line[x + run] == value) ++run;
        code(run, value);
        x += run;
    }
}

}   // namespace

// decodeRuns takes any byte from runMark up as a count, so a lone pixel of such a value needs a
// count byte of 1 in front.
void encodeLine(const uint8_t* line, int length, Bytes& out) {
    forEachCode(line, length, [&](int count, uint8_t value) {
        if (codeBytes(count, value) == 2) out.push_back(static_cast<uint8_t>(runMark | count));
        out.push_back(value);
    });
}

// Shares forEachCode and codeBytes with encodeLine, so that the size agrees with what that would
// append.
size_t encodedLineBytes(const uint8_t* line, int length) {
    size_t bytes = 0;
    forEachCode(line, length, [&](int count, uint8_t value) { bytes += codeBytes(count, value); });
    return bytes;
}

// Each line is encoded by itself, so no run crosses from one line into the next, although
// decodeRuns would accept that.
Bytes encodePcx(const PicturePixels& pixels, const Palette8& palette) {
    Bytes out(pcxHeaderBytes, 0);
    out[manufacturerAt] = pcxManufacturer;
    out[versionAt] = 5;   // version 3.0 and later: 256-colour trailer
    out[encodingAt] = pcxRunLengthEncoding;
    out[bitsPerPixelAt] = 8;
    putWord(out, windowAt, 0);
    putWord(out, windowAt + 2, 0);
    // The window's corners are inclusive, hence one less than the width and height.
    putWord(out, windowAt + 4, pc::screenWidth - 1);
    putWord(out, windowAt + 6, pc::screenHeight - 1);
    putWord(out, resolutionAt, pc::screenWidth);   // as the screen has it
    putWord(out, resolutionAt + 2, pc::screenHeight);
    // The first 16 palette colours, 48 bytes at offsets 16 to 63, ending just before the reserved
    // byte.
    for (size_t i = 0; i < 16 * 3; ++i) out[egaPaletteAt + i] = palette[i];
    // The reserved byte (64) stays 0.
    out[planesAt] = 1;
    putWord(out, bytesPerLineAt, pc::screenWidth);
    // Palette information (68) and screen size (70, 72) stay 0, as does the filler.
    for (int y = 0; y < pc::screenHeight; ++y)
        encodeLine(&pixels[static_cast<size_t>(y) * pc::screenWidth], pc::screenWidth, out);
    // Marker and palette must come last, with nothing behind them, since checkPicture locates them
    // from the end of the file.
    out.push_back(pcxTrailerMarker);
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

}   // namespace formats
