/*
 * Turns RGB images into PNG bytes and back, in memory, through libpng. encodePng first lets
 * toIndexed try for a palette, then sends either the indices or the raw pixels down one of two
 * paths: the simplified API, or the longer chunk-by-chunk one when a pixel aspect is to be stored.
 * decodePng uses the simplified API alone and checks signature and size before it decodes.
 * Failures in libpng become refusals carrying the caller's `name`.
 */
#include "formats/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/error.h"

namespace formats {

namespace {

// Up to 256 colours as a palette (R, G, B bytes) and each pixel's index; false when there are more.
bool toIndexed(const Image& image, std::vector<uint8_t>& palette, std::vector<uint8_t>& indices) {
    // Open addressing over 0xRRGGBB; 1024 slots keep 256 colours sparse.
    constexpr uint32_t empty = 0xFFFFFFFF;
    // No 24-bit colour equals the empty mark, and at most 256 of the 1024 slots fill, so every
    // probe ends at its colour or at a free slot.
    std::vector<uint32_t> keys(1024, empty);
    std::vector<uint8_t> slotIndex(1024);
    palette.clear();
    indices.resize(static_cast<size_t>(image.width) * image.height);
    const uint8_t* p = image.pixels.data();
    uint32_t last = empty;
    uint8_t lastIndex = 0;
    for (size_t i = 0; i < indices.size(); ++i, p += 3) {
        const uint32_t c = packRgb(p);
        if (c != last) {
            // The top ten bits of the 32-bit product pick a slot in 0..1023: the value 1 lands on
            // 632. A slot held by another colour passes the search on, wrapping from 1023 to 0.
            uint32_t slot = (c * 2654435761u) >> 22;
            while (keys[slot] != empty && keys[slot] != c) slot = (slot + 1) & 1023;
            if (keys[slot] == empty) {
                // Stops at the 257th colour, before its index could overflow a byte. The vectors
                // stay half filled, and encodePng falls back to the RGB pixels.
                if (palette.size() == 256 * 3) return false;
                keys[slot] = c;
                slotIndex[slot] = static_cast<uint8_t>(palette.size() / 3);
                palette.insert(palette.end(), {p[0], p[1], p[2]});
            }
            last = c;
            lastIndex = slotIndex[slot];
        }
        indices[i] = lastIndex;
    }
    return true;
}

// The simplified API: everything but ancillary chunks.
Bytes encodeSimply(const Image& picture, const std::vector<uint8_t>* palette, const std::vector<uint8_t>& indices,
                   const std::string& name) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = palette ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGB;
    if (palette) image.colormap_entries = static_cast<png_uint_32>(palette->size() / 3);
    const void* rows = palette ? static_cast<const void*>(indices.data()) : picture.pixels.data();
    const void* colormap = palette ? palette->data() : nullptr;
    // Written once into room for the worst case; pages it does not reach are never touched.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::unique_ptr<uint8_t[]> room(new uint8_t[size]);
    // `size` goes in as the room available and comes back as the bytes written. The zero stride
    // tells libpng that rows follow each other without gaps.
    if (!png_image_write_to_memory(&image, room.get(), &size, 0, rows, 0, colormap))
        refuse({name, ": cannot encode the PNG: ", image.message});
    return Bytes(room.get(), room.get() + size);
}

// libpng's long path reports errors by longjmp; the message is kept for the exception.
struct PngErrors {
    char message[200] = "unknown error";
};

// libpng requires that its error handler not return, hence the jump to the setjmp in
// encodeWithChunks; the text is copied first for the refusal there.
void pngError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void appendToBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Needed although it does nothing: given a null flush callback, libpng installs its default, which
// treats the I/O pointer as a FILE.
void flushNothing(png_structp) {}

// The long path, for the chunks the simplified API does not write.
Bytes encodeWithChunks(const Image& picture, const std::vector<uint8_t>* palette, const std::vector<uint8_t>& indices,
                       const PngOptions& options, const std::string& name) {
    const size_t entries = palette ? palette->size() / 3 : 0;
    // Two colours fit 1 bit, 3 or 4 take 2, 5 to 16 take 4, and 17 or more take 8, the only depths
    // PNG allows for a palette.
    const int bitDepth = !palette ? 8 : entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
    std::vector<png_color> plte(entries);
    for (size_t i = 0; i < entries; ++i) plte[i] = {(*palette)[i * 3], (*palette)[i * 3 + 1], (*palette)[i * 3 + 2]};
    const size_t rowBytes = static_cast<size_t>(picture.width) * (palette ? 1 : 3);
    const uint8_t* rows = palette ? indices.data() : picture.pixels.data();

    // Everything the longjmp may cross lives on the heap, untouched by setjmp's rules.
    auto out = std::make_unique<Bytes>();
    PngErrors errors;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        refuse({name, ": cannot encode the PNG: out of memory"});
    }
    // Errors in the libpng calls below come back here with a non-zero result. Add no local with a
    // destructor after this point, as the jump would skip it. The structs are freed before refuse
    // leaves the function.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        refuse({name, ": cannot encode the PNG: ", errors.message});
    }
    png_set_write_fn(png, out.get(), appendToBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), bitDepth,
                 palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) png_set_PLTE(png, info, plte.data(), static_cast<int>(entries));
    png_set_pHYs(png, info, options.xPixelsPerUnit, options.yPixelsPerUnit, PNG_RESOLUTION_UNKNOWN);
    // Writes out the chunks that precede the pixels, so the IHDR, palette and aspect must be set
    // before it.
    png_write_info(png, info);
    png_set_packing(png);   // one index a byte in, as many a byte as the depth allows out
    for (int y = 0; y < picture.height; ++y) png_write_row(png, rows + static_cast<size_t>(y) * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(*out);
}

}   // namespace

Bytes encodePng(const Image& picture, const PngOptions& options, const std::string& name) {
    if (picture.width < 1 || picture.height < 1) refuse({name, ": cannot encode the PNG: no pixels"});
    // toIndexed steps three bytes a pixel, so any other channel count has to be stopped before it
    // runs.
    if (picture.channels != Image::rgb) refuse({name, ": cannot encode the PNG: the image is not RGB"});
    std::vector<uint8_t> palette, indices;
    const bool indexed = toIndexed(picture, palette, indices);
    const std::vector<uint8_t>* colours = indexed ? &palette : nullptr;
    if (options.xPixelsPerUnit == 0 && options.yPixelsPerUnit == 0)
        return encodeSimply(picture, colours, indices, name);
    return encodeWithChunks(picture, colours, indices, options, name);
}

Image decodePng(ByteView bytes, const std::string& name, int maxSide) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) refuse({name, ": not a PNG file"});
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Without gAMA or sRGB a 16-bit file's levels are read as sRGB, as an 8-bit file's are.
    image.flags = PNG_IMAGE_FLAG_16BIT_sRGB;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) refuse({name, ": ", image.message});
    // An exit between begin and finish has to free libpng's state itself. Passing this test also
    // means that both sides fit an int for the casts below.
    if (image.width > static_cast<png_uint_32>(maxSide) || image.height > static_cast<png_uint_32>(maxSide)) {
        png_image_free(&image);
        refuse({name, ": ", image.width, " x ", image.height, " pixels, more than ", maxSide, " a side"});
    }
    image.format = PNG_FORMAT_RGB;
    Image decoded(static_cast<int>(image.width), static_cast<int>(image.height), Image::rgb);
    // With no background colour given, libpng composes transparent pixels onto what the buffer
    // already holds, so a black background depends on the Image starting out zeroed.
    if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) refuse({name, ": ", image.message});
    return decoded;
}

}   // namespace formats
