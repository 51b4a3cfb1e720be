// Picture files into RGBA: PNG and JPEG through stb_image (Debian's
// libstb-dev, header-only, so the web page compiles the same decoder), with
// the checks it lacks made first; GIF, BMP and PCX through the readers beside
// it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "formats/error.h"
#include "maker/image.h"
#include "maker/readers.h"

namespace maker {
namespace {

// stb_image's allocations, counted against a budget set for each picture:
// what a hostile file makes it ask for (a PNG whose data inflates past its
// size, say) fails at the budget instead of taking the machine's memory.
struct StbBudget {
    size_t limit = 0;
    size_t used = 0;
    bool exceeded = false;
};
thread_local StbBudget stbBudget;

constexpr size_t allocationHeader = 16;   // the block's size, keeping malloc's alignment

void* budgetedRealloc(void* block, size_t size) {
    const size_t old = block ? *reinterpret_cast<size_t*>(static_cast<uint8_t*>(block) - allocationHeader) : 0;
    if (size > stbBudget.limit || stbBudget.used - old > stbBudget.limit - size) {
        stbBudget.exceeded = true;
        return nullptr;
    }
    // A block grows into a new one, copied: stb_image grows few (a PNG's
    // compressed data as it is gathered), and no realloc joins the page's module.
    auto* grown = static_cast<uint8_t*>(std::malloc(size + allocationHeader));
    if (!grown) return nullptr;
    if (block) {
        std::memcpy(grown + allocationHeader, block, std::min(old, size));
        std::free(static_cast<uint8_t*>(block) - allocationHeader);
    }
    stbBudget.used = stbBudget.used - old + size;
    *reinterpret_cast<size_t*>(grown) = size;
    return grown + allocationHeader;
}

void budgetedFree(void* block) {
    if (!block) return;
    uint8_t* base = static_cast<uint8_t*>(block) - allocationHeader;
    stbBudget.used -= *reinterpret_cast<size_t*>(base);
    std::free(base);
}

}   // namespace
}   // namespace maker

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_MAX_DIMENSIONS maker::maxPictureSide
#define STBI_MALLOC(size) maker::budgetedRealloc(nullptr, size)
#define STBI_REALLOC(block, size) maker::budgetedRealloc(block, size)
#define STBI_FREE(block) maker::budgetedFree(block)
#include <stb/stb_image.h>

namespace maker {

Thousands::Thousands(int64_t n) {
    // Right to left from the end of the buffer: digits, a comma after each three.
    uint64_t rest = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    char* at = text_ + sizeof text_;
    for (int digits = 0; digits == 0 || rest != 0; ++digits) {
        if (digits > 0 && digits % 3 == 0) *--at = ',';
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    if (n < 0) *--at = '-';
    static_cast<std::string_view&>(*this) = std::string_view(at, static_cast<size_t>(text_ + sizeof text_ - at));
}

std::string withThousands(int64_t n) {
    return std::string(Thousands(n));
}

bool refused(std::string& problem, std::initializer_list<formats::MessagePart> parts) {
    problem = formats::message(parts);
    return false;
}

bool sizeAllowed(int64_t width, int64_t height, std::string& problem) {
    if (width <= 0 || height <= 0) {
        return refused(problem,
                       {"damaged picture: its header says ", Thousands(width), " × ", Thousands(height), " pixels"});
    }
    if (width > maxPictureSide || height > maxPictureSide) {
        return refused(problem, {Thousands(width), " × ", Thousands(height), " pixels: at most ",
                                 Thousands(maxPictureSide), " on a side"});
    }
    const int64_t pixels = width * height;
    if (pixels > maxPicturePixels) {
        const bool millions = pixels % 1'000'000 == 0;
        return refused(problem,
                       {Thousands(width), " × ", Thousands(height), " is ",
                        millions ? Thousands(pixels / 1'000'000) : Thousands(pixels), millions ? " million" : "",
                        " pixels; the limit is ", maxPicturePixels / 1'000'000, " million"});
    }
    return true;
}

size_t decodeBudget(int64_t width, int64_t height, size_t fileBytes) {
    constexpr size_t processBytes = size_t{16} << 20;   // the tool itself, its libraries and stacks
    const size_t rgba = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const size_t total = std::min(3 * rgba + decodeSlackBytes, maxDecodeBytes);
    return total > fileBytes + processBytes ? total - fileBytes - processBytes : 0;
}

namespace {

// An uncompressed BMP must hold every row its header declares: its reader
// would read zeros past the end.
bool checkBmpRows(ByteView f, const BmpHeader& h, std::string& problem) {
    const uint64_t stride = (static_cast<uint64_t>(h.width) * h.bitsPerPixel + 31) / 32 * 4;
    const uint64_t lastRow = (static_cast<uint64_t>(h.width) * h.bitsPerPixel + 7) / 8;
    const uint64_t need = stride * (h.height - 1) + lastRow;
    const uint64_t have = f.size() > h.pixelOffset ? f.size() - h.pixelOffset : 0;
    if (have < need) {
        return refused(problem, {"truncated BMP: it holds ", Thousands(static_cast<int64_t>(have)), " of the ",
                                 Thousands(static_cast<int64_t>(need)), " bytes its ", Thousands(h.width), " × ",
                                 Thousands(h.height), " pixels need"});
    }
    return true;
}

// A file the decoders take: at most 2 GB, and small enough beside its
// picture that the decoding may hold the picture and its copy.
bool withinBudget(ByteView file, const char* format, int64_t width, int64_t height, std::string& problem) {
    if (file.size() > static_cast<size_t>(INT32_MAX)) {
        problem = "too large a file";
        return false;
    }
    const size_t rgba = static_cast<size_t>(width) * height * 4;
    if (decodeBudget(width, height, file.size()) < 2 * rgba) {   // the file is the trouble
        return refused(problem, {"damaged ", format, ": ", Thousands(static_cast<int64_t>(file.size())), " bytes for ",
                                 Thousands(width), " × ", Thousands(height), " pixels, far more than they can need"});
    }
    return true;
}

bool decodeWithStb(ByteView file, const char* format, int64_t width, int64_t height, formats::Image& out,
                   std::string& problem) {
    if (!withinBudget(file, format, width, height, problem)) return false;
    stbBudget = StbBudget{.limit = decodeBudget(width, height, file.size())};
    const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(file.size()), &w, &h, &channels, 4);
    if (!pixels) {
        // A PNG's data inflates past its pixels; a JPEG (a progressive one at
        // the size limit) holds its every component besides the picture.
        const bool png = *format == 'P';   // "PNG", else "JPEG"
        if (stbBudget.exceeded)
            return refused(problem, {png ? "damaged " : "too large to decode: a ", format, ": decoding its ",
                                     Thousands(width), " × ", Thousands(height), " pixels would take more than the ",
                                     Thousands(static_cast<int64_t>(stbBudget.limit >> 20)), " MB they allow"});
        return refused(problem, {"truncated or damaged ", format, " (",
                                 stbi_failure_reason() ? stbi_failure_reason() : "unknown error", ")"});
    }
    if (w != width || h != height) {   // stb_image read another header than the one checked
        stbi_image_free(pixels);
        return refused(problem, {"damaged ", format, ": its header is read two ways"});
    }
    out = formats::Image(w, h, formats::Image::rgba);
    std::memcpy(out.pixels.data(), pixels, out.pixels.size());
    stbi_image_free(pixels);
    return true;
}

}   // namespace

// A PNG's chunks must each lie inside the file: stb_image would take a
// chunk's stated length for memory before finding the data missing. Its size
// comes from the header chunk, which stands first.
bool checkPng(ByteView f, int64_t& width, int64_t& height, std::string& problem) {
    if (f.size() < 33 || big32(f, 8) != 13 || big32(f, 12) != 0x49484452) {
        problem = f.size() < 33 ? "truncated PNG: it ends inside its header"
                                : "not a picture: a PNG without its header chunk";
        return false;
    }
    width = big32(f, 16);
    height = big32(f, 20);
    if (!sizeAllowed(width, height, problem)) return false;
    for (size_t at = 8;;) {
        if (f.size() - at < 12) {
            problem = "truncated PNG: it ends before its last chunk";
            return false;
        }
        const uint64_t length = big32(f, at);
        if (length > f.size() - at - 12) {
            return refused(problem, {"truncated PNG: a chunk of ", Thousands(static_cast<int64_t>(length)),
                                     " bytes runs past the end of the file"});
        }
        if (big32(f, at + 4) == 0x49454E44) return true;   // IEND
        at += 12 + length;
    }
}

bool decodeJpegWithStb(ByteView file, const JpegLayout& layout, formats::Image& out, std::string& problem,
                       bool& tooLarge) {
    if (!decodeWithStb(file, "JPEG", layout.width, layout.height, out, problem)) {
        tooLarge = stbBudget.exceeded;
        return false;
    }
    applyOrientation(out, layout.orientation);
    return true;
}

bool decodePicture(ByteView file, formats::Image& out, std::string& problem) {
    int64_t width = 0, height = 0;
    switch (identifyPicture(file, problem)) {   // what the file is instead, when it is none of these
        case PictureFormat::png:
            if (!checkPng(file, width, height, problem) || !decodeWithStb(file, "PNG", width, height, out, problem))
                return false;
            applyOrientation(out, pngOrientation(file));
            return true;
        case PictureFormat::jpeg: {
            JpegLayout layout;
            if (!checkJpeg(file, layout, problem)) return false;
            // What stb_image does not read, libjpeg-turbo reads for the tools.
            if (layout.arithmetic || layout.strayBytes || layout.standardTables) {
                return refused(problem, {layout.arithmetic       ? "an arithmetic-coded JPEG"
                                         : layout.standardTables ? "a JPEG without its Huffman tables"
                                                                 : "a JPEG with stray bytes between its segments",
                                         ", which this build does not read"});
            }
            bool tooLarge = false;
            return decodeJpegWithStb(file, layout, out, problem, tooLarge);
        }
        case PictureFormat::gif:
            return decodeGif(file, out, problem);
        case PictureFormat::bmp: {
            BmpHeader header;
            if (!readBmpHeader(file, header, problem)) return false;
            if (header.compression == BmpHeader::rle4 || header.compression == BmpHeader::rle8)
                return decodeBmpRle(file, header, out, problem);
            return checkBmpRows(file, header, problem) &&
                   withinBudget(file, "BMP", header.width, header.height, problem) &&
                   decodeBmp(file, header, out, problem);
        }
        case PictureFormat::pcx:
            return decodePcx(file, out, problem);
        case PictureFormat::webp:
            problem = "a WebP picture, which this build does not read";
            return false;
        case PictureFormat::avif:
            problem = "an AVIF picture, which this build does not read";
            return false;
        case PictureFormat::heic:
            problem = "a HEIC picture, which this build does not read";
            return false;
        case PictureFormat::other:
            break;
    }
    return false;
}

}   // namespace maker
