// AVIF and HEIC (HEIF files of AV1 or HEVC pictures) through libheif: the
// primary picture, turned and cropped as the file says.
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <libheif/heif.h>

#include "formats/error.h"
#include "maker/native_readers.h"
#include "maker/readers.h"

namespace maker {

namespace {

// These deleters let unique_ptr hand each libheif object back on any way out of decodeHeif, a
// thrown refusal included; unique_ptr does not call them for a null pointer.
struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};

// Refuses the file with libheif's error, said on one line of its own (its
// message may end in a line feed).
[[noreturn]] void refuseFor(std::string_view format, const heif_error& error) {
    const std::string_view message = error.message && *error.message ? error.message : "unknown error";
    // Cuts trailing spaces and line feeds: "Bad data.\n" has its last other character at index 8,
    // so 9 characters stay. A message of nothing else gives npos, and npos + 1 wraps to 0, an
    // empty text.
    const std::string said = formats::escapedName(message.substr(0, message.find_last_not_of(" \n") + 1));
    switch (error.code) {
        case heif_error_Memory_allocation_error:
            formats::refuse({format, " too large to decode in the memory allowed (libheif: ", said, ")"});
        case heif_error_Unsupported_feature:
        case heif_error_Unsupported_filetype:
            formats::refuse({"an ", format, " picture of a kind libheif does not read (libheif: ", said, ")"});
        case heif_error_Decoder_plugin_error:
            formats::refuse({"an ", format, " picture libheif cannot decode here (libheif: ", said, ")"});
        default:
            // Only the end-of-data suberror proves a cut file; other errors leave both causes
            // open.
            formats::refuse({error.subcode == heif_suberror_End_of_data ? "truncated " : "truncated or damaged ",
                             format, " (libheif: ", said, ")"});
    }
}

}   // namespace

formats::Image decodeHeif(ByteView f, PictureFormat kind) {
    const std::string_view format = formatName(kind);
    // The size from its header, in our words, before libheif reads it.
    if (const std::optional<PictureSize> declared = heifDeclaredSize(f)) checkSize(declared->width, declared->height);
    static std::once_flag initialised;
    // Decodes may run on several threads, and call_once makes the later ones wait until the first
    // has finished initialising.
    std::call_once(initialised, [] { heif_init(nullptr); });
    // Declared before the handle and the image, so it is destroyed after both.
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) throw std::bad_alloc();
    // This bounds a side only; the pixel count is left to checkSize.
    heif_context_set_maximum_image_size_limit(context.get(), maxPictureSide);
    // The context goes on reading from f's own bytes, so they must stay in place and unchanged
    // until the decoding is done.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), f.data(), f.size(), nullptr);
    if (error.code != heif_error_Ok) refuseFor(format, error);
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &handle);
    // Owned before the error is looked at, since refuseFor leaves by throwing.
    const std::unique_ptr<heif_image_handle, HandleRelease> primary(handle);
    if (error.code != heif_error_Ok) refuseFor(format, error);
    // Checked again with libheif's own figures, as the header scan may have found no size.
    checkSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
    // In RGBA, opaque where the file has no alpha.
    heif_image* decoded = nullptr;
    error = heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (error.code != heif_error_Ok) refuseFor(format, error);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    if (!plane) formats::refuse({"damaged ", format, ": no picture decoded"});
    // The decoded plane's size sets the allocation and the copy below, so it must pass the limits
    // itself.
    checkSize(width, height);
    formats::Image picture(width, height, formats::Image::rgba);
    // Row by row, because stride may exceed width * 4: at width 3 and stride 16, row 2 starts at
    // byte 32 and 12 bytes are copied.
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.pixel(0, y), plane + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
    return picture;
}

}   // namespace maker
