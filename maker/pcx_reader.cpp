// PCX as paint programs write it: a 128-byte header, run-length coded lines
// of `bytes per line` per plane, and for 8-bit pictures 0Ch and a 768-byte
// palette at the end of the file.
#include <string>

#include "formats/error.h"
#include "formats/pcx.h"
#include "maker/image.h"
#include "maker/readers.h"

namespace maker {

namespace {

constexpr size_t headerBytes = formats::pcxHeaderBytes;
constexpr size_t trailerBytes = formats::pcxTrailerBytes;   // 0Ch and the palette

}   // namespace

formats::Image decodePcx(ByteView f) {
    const formats::PcxHeader h = f.size() >= headerBytes ? formats::readPcxHeader(f) : formats::PcxHeader{};
    if (h.manufacturer != formats::pcxManufacturer || h.encoding != formats::pcxRunLengthEncoding) {
        formats::refuse({"not a PCX picture"});
    }
    const int bitsPerPixel = static_cast<int>(h.bitsPerPixel), planes = static_cast<int>(h.planes);
    const int64_t width = int64_t{h.xMax} - h.xMin + 1;
    const int64_t height = int64_t{h.yMax} - h.yMin + 1;
    const size_t bytesPerLine = h.bytesPerLine;
    if (width <= 0 || height <= 0) {
        formats::refuse({"PCX window is empty"});
    }
    if (bitsPerPixel != 8 || (planes != 1 && planes != 3)) {
        formats::refuse({"PCX with ", bitsPerPixel, " bits per pixel in ", planes,
                         " planes; only 8-bit (1 plane) and 24-bit (3 planes) are read"});
    }
    checkSize(width, height);
    if (bytesPerLine < static_cast<size_t>(width)) {
        formats::refuse({"PCX bytes per line ", bytesPerLine, " is less than its width"});
    }
    size_t end = f.size();
    if (planes == 1) {
        if (f.size() < headerBytes + trailerBytes || f[f.size() - trailerBytes] != formats::pcxTrailerMarker) {
            formats::refuse({"truncated PCX: no 256-colour palette at its end"});
        }
        end = f.size() - trailerBytes;
    }
    const uint8_t* palette = planes == 1 ? f.data() + f.size() - 768 : nullptr;
    // A run fills at most 63 bytes of a line: so many bytes at the least,
    // told before anything is allocated.
    const uint64_t leastBytes = static_cast<uint64_t>(height) * ((bytesPerLine * planes + 62) / 63);
    if (end - headerBytes < leastBytes) {
        formats::refuse({"truncated PCX: it holds ", Thousands(static_cast<int64_t>(end - headerBytes)),
                         " bytes of pixels; its ", Thousands(width), " × ", Thousands(height), " pixels need ",
                         Thousands(static_cast<int64_t>(leastBytes)), " at the least"});
    }

    formats::Image out(static_cast<int>(width), static_cast<int>(height), formats::Image::rgba);
    std::vector<uint8_t> line(bytesPerLine * planes);
    size_t at = headerBytes;
    for (int y = 0; y < height; ++y) {
        // Runs may run on from one plane into the next, never past the line.
        const formats::PcxRuns runs = formats::decodeRuns(f.first(end), at, line.data(), line.size());
        if (runs.cutShort) {
            formats::refuse({"truncated PCX: its data ends inside a run"});
        }
        if (runs.filled < line.size()) {
            formats::refuse({"truncated PCX: its data ends at line ", Thousands(y), " of ", Thousands(height)});
        }
        at = runs.at;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = out.pixel(x, y);
            if (planes == 1) {
                for (int c = 0; c < 3; ++c) p[c] = palette[line[x] * 3 + c];
            } else {
                for (int c = 0; c < 3; ++c) p[c] = line[c * bytesPerLine + x];
            }
            p[3] = 255;
        }
    }
    return out;
}

}   // namespace maker
