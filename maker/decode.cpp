// Picture files into RGBA: PNG and JPEG through stb_image (Debian's
// libstb-dev, header-only, so the web page compiles the same decoder), with
// the checks it lacks made first; GIF, BMP and PCX through the readers beside
// it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
    uint8_t* base = block ? static_cast<uint8_t*>(block) - allocationHeader : nullptr;
    const size_t old = base ? *reinterpret_cast<size_t*>(base) : 0;
    if (size > stbBudget.limit || stbBudget.used - old > stbBudget.limit - size) {
        stbBudget.exceeded = true;
        return nullptr;
    }
    auto* grown = static_cast<uint8_t*>(std::realloc(base, size + allocationHeader));
    if (!grown) return nullptr;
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

bool sizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= maxPictureSide && height <= maxPictureSide &&
           width * height <= maxPicturePixels;
}

void checkSize(int64_t width, int64_t height) {
    if (sizeAllowed(width, height)) return;
    if (width <= 0 || height <= 0)
        formats::refuse({"damaged picture: its header says ", Thousands(width), " × ", Thousands(height), " pixels"});
    if (width > maxPictureSide || height > maxPictureSide) {
        formats::refuse(
            {Thousands(width), " × ", Thousands(height), " pixels: at most ", Thousands(maxPictureSide), " on a side"});
    }
    const int64_t pixels = width * height;
    const bool millions = pixels % 1'000'000 == 0;
    formats::refuse({Thousands(width), " × ", Thousands(height), " is ",
                     millions ? Thousands(pixels / 1'000'000) : Thousands(pixels), millions ? " million" : "",
                     " pixels; the limit is ", maxPicturePixels / 1'000'000, " million"});
}

size_t decodeBudget(int64_t width, int64_t height, size_t fileBytes) {
    constexpr size_t processBytes = size_t{16} << 20;   // the tool itself, its libraries and stacks
    const size_t rgba = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const size_t total = std::min(3 * rgba + decodeSlackBytes, maxDecodeBytes);
    return total > fileBytes + processBytes ? total - fileBytes - processBytes : 0;
}

std::optional<formats::Image> decodeWithStb(ByteView file, const char* format, PictureSize size, int orientation) {
    stbBudget = StbBudget{.limit = decodeBudget(size.width, size.height, file.size())};
    const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(file.size()), &w, &h, &channels, 4);
    if (!pixels) return std::nullopt;
    if (w != size.width || h != size.height) {   // stb_image read another header than the one checked
        stbi_image_free(pixels);
        formats::refuse({"damaged ", format, ": its header is read two ways"});
    }
    formats::Image out(w, h, formats::Image::rgba);
    std::memcpy(out.pixels.data(), pixels, out.pixels.size());
    stbi_image_free(pixels);
    applyOrientation(out, orientation);
    return out;
}

namespace {

// The same, refused when stb_image cannot decode it, with its reason.
formats::Image decodedWithStb(ByteView file, const char* format, PictureSize size, int orientation) {
    checkDecodable(file, format, size);
    std::optional<formats::Image> picture = decodeWithStb(file, format, size, orientation);
    if (picture) return std::move(*picture);
    // A PNG's data inflates past its pixels; a JPEG (a progressive one at
    // the size limit) holds its every component besides the picture.
    const bool png = std::string_view(format) == "PNG";
    if (stbBudget.exceeded)
        formats::refuse({png ? "damaged " : "too large to decode: a ", format, ": decoding its ", Thousands(size.width),
                         " × ", Thousands(size.height), " pixels would take more than the ",
                         Thousands(static_cast<int64_t>(stbBudget.limit >> 20)), " MB they allow"});
    formats::refuse(
        {"truncated or damaged ", format, " (", stbi_failure_reason() ? stbi_failure_reason() : "unknown error", ")"});
}

}   // namespace

size_t mostFileBytes(int64_t width, int64_t height) {
    const size_t rgba = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const size_t budget = decodeBudget(width, height, 0);
    return budget > 2 * rgba ? budget - 2 * rgba : 0;
}

void checkDecodable(ByteView file, const char* format, PictureSize size) {
    if (file.size() > static_cast<size_t>(INT32_MAX)) formats::refuse({"too large a file"});
    if (file.size() > mostFileBytes(size.width, size.height)) {   // the file is the trouble
        formats::refuse({"damaged ", format, ": ", Thousands(static_cast<int64_t>(file.size())), " bytes for ",
                         Thousands(size.width), " × ", Thousands(size.height), " pixels, far more than they can need"});
    }
}

// A PNG's chunks must each lie inside the file: stb_image would take a
// chunk's stated length for memory before finding the data missing. Its size
// comes from the header chunk, which stands first (identifyPicture).
PngLayout checkPng(ByteView f) {
    if (f.size() < 33) formats::refuse({"truncated PNG: it ends inside its header"});
    PngLayout layout{.size = pngDeclaredSize(f)};
    checkSize(layout.size.width, layout.size.height);
    bool exifSeen = false;
    for (size_t at = 8;;) {
        if (f.size() - at < 12) formats::refuse({"truncated PNG: it ends before its last chunk"});
        const uint64_t length = big32(f, at);
        if (length > f.size() - at - 12) {
            formats::refuse({"truncated PNG: a chunk of ", Thousands(static_cast<int64_t>(length)),
                             " bytes runs past the end of the file"});
        }
        const uint32_t type = big32(f, at + 4);
        if (type == fourCc("IEND")) return layout;
        if (type == fourCc("eXIf") && !exifSeen) {
            exifSeen = true;
            layout.orientation = tiffOrientation(f.subspan(at + 8, length));
        }
        at += 12 + length;
    }
}

formats::Image decodePicture(ByteView file) {
    const PictureKind kind = identifyPicture(file);
    switch (kind.format) {
        case PictureFormat::png: {
            const PngLayout png = checkPng(file);
            return decodedWithStb(file, "PNG", png.size, png.orientation);
        }
        case PictureFormat::jpeg: {
            const JpegLayout layout = checkJpeg(file);
            // What stb_image does not read, libjpeg-turbo reads for the tools.
            if (!layout.readByStb()) {
                formats::refuse({layout.arithmetic       ? "an arithmetic-coded JPEG"
                                 : layout.standardTables ? "a JPEG without its Huffman tables"
                                                         : "a JPEG with stray bytes between its segments",
                                 ", which this build does not read"});
            }
            return decodedWithStb(file, "JPEG", {layout.width, layout.height}, layout.orientation);
        }
        case PictureFormat::gif:
            return decodeGif(file);
        case PictureFormat::bmp:
            return decodeBmp(file);
        case PictureFormat::pcx:
            return decodePcx(file);
        case PictureFormat::webp:
        case PictureFormat::avif:
        case PictureFormat::heic:
            formats::refuse({kind.format == PictureFormat::avif ? "an " : "a ", formatName(kind.format),
                             " picture, which this build does not read"});
        case PictureFormat::other:
            break;
    }
    formats::refuse({kind.what});
}

}   // namespace maker
