#include "app/capture/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/capture/error.h"
#include "app/capture/output_file.h"

namespace capture {

namespace {

// Up to 256 colours as a palette and each pixel's index; false when there are more.
bool toIndexed(const vpc::Image& image, std::vector<uint32_t>& palette, std::vector<uint8_t>& indices) {
    // Open addressing over 0xRRGGBB; 1024 slots keep 256 colours sparse.
    constexpr uint32_t empty = 0xFFFFFFFF;
    std::vector<uint32_t> keys(1024, empty);
    std::vector<uint8_t> slotIndex(1024);
    palette.clear();
    indices.resize(static_cast<size_t>(image.width) * image.height);
    const uint8_t* p = image.rgb.data();
    uint32_t last = empty;
    uint8_t lastIndex = 0;
    for (size_t i = 0; i < indices.size(); ++i, p += 3) {
        const uint32_t c = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        if (c != last) {
            uint32_t slot = (c * 2654435761u) >> 22;
            while (keys[slot] != empty && keys[slot] != c) slot = (slot + 1) & 1023;
            if (keys[slot] == empty) {
                if (palette.size() == 256) return false;
                keys[slot] = c;
                slotIndex[slot] = static_cast<uint8_t>(palette.size());
                palette.push_back(c);
            }
            last = c;
            lastIndex = slotIndex[slot];
        }
        indices[i] = lastIndex;
    }
    return true;
}

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flushNothing(png_structp) {}

// libpng reports errors by longjmp; the message is kept for the exception.
struct PngErrors {
    char message[200] = "unknown error";
};

void pngError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}   // namespace

std::vector<uint8_t> encodePng(const vpc::Image& image) {
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
    const bool indexed = toIndexed(image, palette, indices);
    int bitDepth = 8;
    if (indexed) {
        // The smallest depth that holds the palette: fewer bytes to compress.
        if (palette.size() <= 2)
            bitDepth = 1;
        else if (palette.size() <= 4)
            bitDepth = 2;
        else if (palette.size() <= 16)
            bitDepth = 4;
    }
    std::vector<png_color> plte(palette.size());
    for (size_t i = 0; i < palette.size(); ++i)
        plte[i] = png_color{static_cast<png_byte>(palette[i] >> 16), static_cast<png_byte>(palette[i] >> 8),
                            static_cast<png_byte>(palette[i])};
    // Rows packed as the PNG stores them.
    const size_t rowBytes =
        indexed ? (static_cast<size_t>(image.width) * bitDepth + 7) / 8 : static_cast<size_t>(image.width) * 3;
    std::vector<uint8_t> packed;
    if (indexed && bitDepth < 8) {
        packed.assign(rowBytes * image.height, 0);
        const int perByte = 8 / bitDepth;
        for (int y = 0; y < image.height; ++y) {
            const uint8_t* src = &indices[static_cast<size_t>(y) * image.width];
            uint8_t* dst = &packed[y * rowBytes];
            for (int x = 0; x < image.width; ++x)
                dst[x / perByte] |= static_cast<uint8_t>(src[x] << (8 - bitDepth * (x % perByte + 1)));
        }
    }
    const uint8_t* rows = !indexed ? image.rgb.data() : bitDepth < 8 ? packed.data() : indices.data();

    // Everything the longjmp may cross lives on the heap, untouched by setjmp's rules.
    auto out = std::make_unique<std::vector<uint8_t>>();
    PngErrors errors;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw CaptureError("png: out of memory");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw CaptureError(std::string("png: ") + errors.message);
    }
    png_set_write_fn(png, out.get(), appendToVector, flushNothing);
    png_set_IHDR(png, info, image.width, image.height, bitDepth, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) png_write_row(png, rows + y * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(*out);
}

void writePng(const std::filesystem::path& path, const vpc::Image& image) {
    writeFileAtomically(path, encodePng(image));
}

vpc::Image readPng(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw CaptureError(path.string() + ": " + std::strerror(errno));
    png_byte signature[8];
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
        throw CaptureError(path.string() + ": not a PNG file");
    PngErrors errors;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw CaptureError(path.string() + ": out of memory");
    }
    struct Decoded {
        vpc::Image image;
        std::vector<png_bytep> rows;
    };
    // Everything the longjmp may cross lives on the heap, untouched by setjmp's rules.
    auto decoded = std::make_unique<Decoded>();
    vpc::Image* const image = &decoded->image;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw CaptureError(path.string() + ": " + errors.message);
    }
    png_init_io(png, file.get());
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w > static_cast<png_uint_32>(vpc::maxImageSide) || h > static_cast<png_uint_32>(vpc::maxImageSide))
        png_error(png, "image too large");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != w * 3) png_error(png, "unexpected pixel format");
    *image = vpc::Image(static_cast<int>(w), static_cast<int>(h));
    decoded->rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) decoded->rows[y] = &image->rgb[static_cast<size_t>(y) * w * 3];
    png_read_image(png, decoded->rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(*image);
}

}   // namespace capture
