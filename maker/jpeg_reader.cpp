// JPEG through libjpeg-turbo, for the tools: row by row straight into the
// picture, so that a baseline JPEG takes no more than its picture, and a
// progressive one its coefficients besides, within what decoding may hold
// (stb_image, which the page uses, holds every component and the picture
// twice: a progressive JPEG near the size limit would not fit). CMYK ones
// go to stb_image.
#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

#include <jerror.h>   // after jpeglib.h, which it needs

#include "maker/native_readers.h"
#include "maker/readers.h"

namespace maker {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void escapeOnError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->escape, 1);
}

void ignoreMessage(j_common_ptr) {}

// The decoding, apart from anything with a destructor: libjpeg's errors
// leave it by longjmp. False with `message` when libjpeg gave up; `cmyk`
// when the JPEG is one stb_image is to read instead.
bool decodeRows(ByteView f, formats::Image& picture, size_t memoryLimit, ErrorManager& errors, bool& cmyk) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = escapeOnError;
    errors.base.output_message = ignoreMessage;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = static_cast<long>(memoryLimit);
    jpeg_mem_src(&info, f.data(), static_cast<unsigned long>(f.size()));
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        cmyk = true;
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (static_cast<int>(info.image_width) != picture.width || static_cast<int>(info.image_height) != picture.height) {
        std::snprintf(errors.message, sizeof errors.message, "its header is read two ways");
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.pixel(0, static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}   // namespace

bool decodeJpeg(ByteView f, formats::Image& out, std::string& problem) {
    int64_t width = 0, height = 0;
    int orientation = 1;
    if (!checkJpeg(f, width, height, orientation, problem)) return false;
    const size_t rgba = static_cast<size_t>(width) * height * 4;
    const size_t budget = decodeBudget(width, height, f.size());
    if (budget < 2 * rgba) {
        problem = "damaged JPEG: " + withThousands(static_cast<int64_t>(f.size())) + " bytes for " +
                  withThousands(width) + " × " + withThousands(height) + " pixels, far more than they can need";
        return false;
    }
    formats::Image picture(static_cast<int>(width), static_cast<int>(height), formats::Image::rgba);
    ErrorManager errors{};
    bool cmyk = false;
    // Besides the picture (libjpeg's own is gone before the picture is turned).
    const size_t memory = budget - rgba;
    if (!decodeRows(f, picture, memory, errors, cmyk)) {
        if (cmyk) return decodePicture(f, out, problem);
        if (errors.base.msg_code == JERR_NO_BACKING_STORE)
            problem = "JPEG too large to decode: its " + withThousands(width) + " × " + withThousands(height) +
                      " pixels need more than the " + withThousands(static_cast<int64_t>(memory >> 20)) +
                      " MB they allow besides the picture";
        else
            problem = std::string("truncated or damaged JPEG (libjpeg: ") + errors.message + ")";
        return false;
    }
    applyOrientation(picture, orientation);
    out = std::move(picture);
    return true;
}

}   // namespace maker
