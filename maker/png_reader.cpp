// PNG through libpng, for the tools: row by row straight into the picture,
// once its data is known to inflate to no more than the rows its header
// declares, its ancillary chunks within a bound (stb_image, which
// the page uses, inflates the whole data first and holds the picture twice).
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "formats/error.h"
#include "maker/native_readers.h"
#include "maker/readers.h"

namespace maker {

namespace {

// What the reader reads from, and how libpng's errors leave it.
struct Source {
    ByteView file;
    size_t at = 0;
    std::jmp_buf escape;
    char message[256] = "unknown error";
};

// The bytes the rows of a PNG of `size` take inflated: a filter byte and
// the pixels' bytes for each row of each pass.
uint64_t inflatedRowBytes(ByteView f, PictureSize size) {
    const uint64_t width = static_cast<uint64_t>(size.width), height = static_cast<uint64_t>(size.height);
    const uint64_t depth = f[24], interlaced = f[28];
    static constexpr unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t bits = depth * (f[25] < 7 ? channels[f[25]] : 4);
    auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
    if (!interlaced) return rows(width, height);
    // Adam7: each pass's first column and row, and its steps.
    static constexpr unsigned x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr unsigned dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass)
        total += rows((width + dx[pass] - 1 - x0[pass]) / dx[pass], (height + dy[pass] - 1 - y0[pass]) / dy[pass]);
    return total;
}

// Whether the image data inflates to more than its rows take: inflated once
// into a small window and counted, stopping as soon as it is past them (libpng
// would inflate the rest to its end, however long). The chunks lie inside the
// file (checkPng).
bool inflatesPastRows(ByteView f, PictureSize size) {
    // A deflate stream may hold a few bytes the rows do not need besides.
    const uint64_t most = inflatedRowBytes(f, size) + 64;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
    uint8_t window[65536];
    uint64_t inflated = 0;
    int status = Z_OK;
    for (size_t chunk = 8; chunk + 12 <= f.size() && status == Z_OK && inflated <= most;) {
        const size_t length = big32(f, chunk);
        if (big32(f, chunk + 4) == fourCc("IDAT")) {
            z.next_in = const_cast<Bytef*>(f.data() + chunk + 8);
            z.avail_in = static_cast<uInt>(length);
            while (z.avail_in > 0 && status == Z_OK && inflated <= most) {
                z.next_out = window;
                z.avail_out = sizeof window;
                status = inflate(&z, Z_NO_FLUSH);
                inflated += sizeof window - z.avail_out;
                if (status == Z_BUF_ERROR) status = Z_OK;   // no progress: more input wanted
            }
        }
        chunk += 12 + length;
    }
    inflateEnd(&z);
    return inflated > most;
}

void readBytes(png_structp png, png_bytep into, size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->file.size() - source->at < count) png_error(png, "the file ends before its data does");
    std::memcpy(into, source->file.data() + source->at, count);
    source->at += count;
}

[[noreturn]] void escapeOnError(png_structp png, png_const_charp message) {
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    std::strncpy(source->message, message, sizeof source->message - 1);
    std::longjmp(source->escape, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// The decoding, apart from anything with a destructor: libpng's errors leave
// it by longjmp. `rows` points into `picture`, one for each of its rows.
bool decodeRows(Source& source, formats::Image& picture, png_bytep* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, escapeOnError, ignoreWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(source.escape)) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readBytes);
    png_set_user_limits(png, maxPictureSide, maxPictureSide);
    png_set_chunk_malloc_max(png, decodeSlackBytes / 4);   // any one ancillary chunk, inflated
    png_set_chunk_cache_max(png, 1000);                    // and so many of them
    png_read_info(png, info);
    if (static_cast<int>(png_get_image_width(png, info)) != picture.width ||
        static_cast<int>(png_get_image_height(png, info)) != picture.height)
        png_error(png, "its header is read two ways");
    png_set_expand(png);   // palettes, grey under 8 bits and tRNS: to 8-bit channels and alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(picture.width) * 4) png_error(png, "rows of another size");
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}   // namespace

formats::Image decodePng(ByteView f) {
    const PngLayout layout = checkPng(f);
    const int64_t width = layout.size.width, height = layout.size.height;
    const auto inflatesPast = [&] {
        formats::refuse(
            {"damaged PNG: its data inflates past its ", Thousands(width), " × ", Thousands(height), " pixels"});
    };
    if (inflatesPastRows(f, layout.size)) inflatesPast();
    formats::Image picture(static_cast<int>(width), static_cast<int>(height), formats::Image::rgba);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < picture.height; ++y) rows[y] = picture.pixel(0, y);
    Source source;
    source.file = f;
    if (!decodeRows(source, picture, rows.data())) {
        const std::string_view message = source.message;
        if (message.ends_with("Too much image data") || message.ends_with("Extra compressed data")) inflatesPast();
        if (message.ends_with("Not enough image data") || message == "the file ends before its data does") {
            formats::refuse(
                {"truncated PNG: its data ends before its ", Thousands(width), " × ", Thousands(height), " pixels do"});
        }
        formats::refuse({"truncated or damaged PNG (libpng: ", formats::escapedName(message), ")"});
    }
    applyOrientation(picture, layout.orientation);
    return picture;
}

}   // namespace maker
