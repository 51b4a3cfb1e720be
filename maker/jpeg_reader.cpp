// JPEG, for the tools: through stb_image, as the page reads it, so that a
// picture makes the same program in both; and through libjpeg-turbo, row by
// row straight into the picture, its coefficients within the bound, where
// stb_image would take more memory than decoding may hold (it keeps every
// component and the picture twice: a progressive JPEG near the size limit)
// or does not read the file (arithmetic coding, stray bytes between
// segments, the standard's tables left out).
#include <csetjmp>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include <jerror.h>   // after jpeglib.h, which it needs

#include "formats/error.h"
#include "maker/native_readers.h"
#include "maker/readers.h"

namespace maker {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
    bool dataCut = false;   // a warning that the coded data ends early, or a code is bad
};

[[noreturn]] void escapeOnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->escape, 1);
}

// libjpeg-turbo's warnings: those that say its picture would be made of
// zeros or guesses end the decoding; the rest (stray bytes it skipped, an
// odd version number) are let be.
void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return;   // trace messages
    const int code = info->err->msg_code;
    if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE ||
        code == JWRN_MUST_RESYNC || code == JWRN_NOT_SEQUENTIAL) {
        reinterpret_cast<ErrorManager*>(info->err)->dataCut = true;
        escapeOnError(info);
    }
}

// A CMYK channel under black, as stb_image mixes it: x * k / 255, rounded.
uint8_t underBlack(unsigned x, unsigned k) {
    const unsigned t = x * k + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// The decoding, apart from anything with a destructor: libjpeg's errors
// leave it by longjmp. False with `message` when libjpeg gave up. `row` is
// room for one row of CMYK.
bool decodeRows(ByteView f, formats::Image& picture, size_t memoryLimit, ErrorManager& errors, uint8_t* row) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = escapeOnError;
    errors.base.emit_message = onMessage;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = static_cast<long>(memoryLimit);
    jpeg_mem_src(&info, f.data(), static_cast<unsigned long>(f.size()));
    jpeg_read_header(&info, TRUE);
    if (static_cast<int>(info.image_width) != picture.width || static_cast<int>(info.image_height) != picture.height) {
        std::snprintf(errors.message, sizeof errors.message, "its header is read two ways");
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        uint8_t* to = picture.pixel(0, static_cast<int>(info.output_scanline));
        JSAMPROW into = cmyk ? row : to;
        jpeg_read_scanlines(&info, &into, 1);
        if (cmyk)
            for (int x = 0; x < picture.width; ++x, to += 4) {
                const uint8_t* p = row + 4 * x;
                to[0] = underBlack(p[0], p[3]);
                to[1] = underBlack(p[1], p[3]);
                to[2] = underBlack(p[2], p[3]);
                to[3] = 255;
            }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}   // namespace

formats::Image decodeJpeg(ByteView f) {
    const JpegLayout layout = checkJpeg(f);
    const int64_t width = layout.width, height = layout.height;
    checkDecodable(f, "JPEG", {width, height});
    // stb_image first, as the page reads a JPEG; libjpeg-turbo where it
    // cannot (arithmetic coding, stray bytes, the standard's own tables, more
    // memory than allowed) or will not.
    if (layout.readByStb())
        if (std::optional<formats::Image> picture = decodeWithStb(f, "JPEG", {width, height}, layout.orientation))
            return std::move(*picture);
    const size_t rgba = static_cast<size_t>(width) * height * 4;
    formats::Image picture(static_cast<int>(width), static_cast<int>(height), formats::Image::rgba);
    std::vector<uint8_t> row(4 * static_cast<size_t>(width));
    ErrorManager errors{};
    // Besides the picture (libjpeg's own is gone before the picture is turned).
    const size_t memory = decodeBudget(width, height, f.size()) - rgba - row.size();
    if (!decodeRows(f, picture, memory, errors, row.data())) {
        if (errors.base.msg_code == JERR_NO_BACKING_STORE)
            formats::refuse({"JPEG too large to decode: its ", Thousands(width), " × ", Thousands(height),
                             " pixels need more than the ", Thousands(static_cast<int64_t>(memory >> 20)),
                             " MB they allow besides the picture"});
        formats::refuse({errors.dataCut ? "truncated or damaged JPEG: its coded data cannot be read whole"
                                        : "truncated or damaged JPEG",
                         " (libjpeg: ", formats::escapedName(errors.message), ")"});
    }
    applyOrientation(picture, layout.orientation);
    return picture;
}

}   // namespace maker
