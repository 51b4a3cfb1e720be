#include "formats/webp.h"

#include <webp/encode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/bytes.h"

namespace formats {

namespace {

constexpr Picoseconds psPerMillisecond = 1'000'000'000ULL;
constexpr uint32_t maxField24 = 0xFFFFFF;
constexpr uint64_t maxRiffPayload = 0xFFFFFFFEull;   // the RIFF size field, kept even

// What libwebp encodes a frame into, freed at the end of its scope.
struct EncodedFrame {
    WebPMemoryWriter writer;
    EncodedFrame() { WebPMemoryWriterInit(&writer); }
    ~EncodedFrame() { WebPMemoryWriterClear(&writer); }
};

class WebpEncoder : public AnimationEncoder {
public:
    WebpEncoder(std::FILE* out, const std::string& name, int width, int height)
        : AnimationEncoder(out, name, width, height, psPerMillisecond, 1) {
        if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
            fail({"WebP: more than ", WEBP_MAX_DIMENSION, " pixels a side"});
        if (!WebPConfigInit(&config_) || !WebPConfigLosslessPreset(&config_, 6))
            fail({"WebP: libwebp version mismatch"});
        start_ = std::ftell(out_);
        if (start_ < 0) fail({"WebP: the output must be a file that can be written out of order"});
        // RIFF (its size comes last), VP8X: animated, with transparent pixels; ANIM: loops for ever.
        Bytes head = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10};
        head.resize(12 + 18 + 14);
        head[20] = 0x02 | 0x10;
        patchLittleEndian(head, 24, 3, width - 1, "the WebP header");
        patchLittleEndian(head, 27, 3, height - 1, "the WebP header");
        std::memcpy(head.data() + 30, "ANIM", 4);
        head[34] = 6;
        // The background: opaque black (every first frame covers it).
        patchLittleEndian(head, 38, 4, 0xFF000000, "the WebP header");
        // bytes 42 and 43: loop count 0, for ever
        write(head);
    }

private:
    void write(ByteView bytes) {
        if (written_ + bytes.size() - 8 > maxRiffPayload) fail({"WebP: the animation passes the format's 4 GiB"});
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
            fail({"cannot write: ", std::strerror(errno)});
        written_ += bytes.size();
    }

    // The frame as the part of it that changed, unchanged pixels there transparent over the canvas.
    void put(const Image& frame, uint64_t milliseconds) override {
        const bool first = firstFrame();
        Area area = changedArea(frame);
        // Frames start at even offsets.
        area.width += area.left & 1, area.height += area.top & 1;
        area.left &= ~1, area.top &= ~1;
        const int left = area.left, top = area.top, w = area.width, h = area.height;

        WebPPicture picture;
        if (!WebPPictureInit(&picture)) fail({"WebP: libwebp version mismatch"});
        picture.use_argb = 1;
        picture.width = w;
        picture.height = h;
        if (!WebPPictureAlloc(&picture)) fail({"WebP: out of memory"});
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = frame.pixel(left, top + y);
            const uint8_t* was = first ? nullptr : canvas().pixel(left, top + y);
            uint32_t* dst = picture.argb + static_cast<size_t>(y) * picture.argb_stride;
            for (int x = 0; x < w; ++x, src += 3) {
                const bool same = was && std::memcmp(src, was + x * 3, 3) == 0;
                dst[x] = same ? 0
                              : 0xFF000000u | static_cast<uint32_t>(src[0]) << 16 | static_cast<uint32_t>(src[1]) << 8 |
                                    src[2];
            }
        }
        EncodedFrame encoded;
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &encoded.writer;
        const bool ok = WebPEncode(&config_, &picture) != 0;
        const WebPEncodingError error = picture.error_code;
        WebPPictureFree(&picture);
        if (!ok || encoded.writer.size < 12)
            fail({"WebP: cannot encode a frame (libwebp error ", static_cast<int>(error), ")"});
        // The encoder gives a whole file; the frame is its chunks after the RIFF header.
        const uint8_t* chunks = encoded.writer.mem + 12;
        const size_t chunksSize = encoded.writer.size - 12;
        Bytes anmf = {'A', 'N', 'M', 'F'};
        anmf.resize(8 + 16);
        patchLittleEndian(anmf, 4, 4, std::min<size_t>(16 + chunksSize, 0xFFFFFFFF), "the ANMF chunk");
        patchLittleEndian(anmf, 8, 3, left / 2, "the ANMF chunk");
        patchLittleEndian(anmf, 11, 3, top / 2, "the ANMF chunk");
        patchLittleEndian(anmf, 14, 3, w - 1, "the ANMF chunk");
        patchLittleEndian(anmf, 17, 3, h - 1, "the ANMF chunk");
        patchLittleEndian(anmf, 20, 3, std::min<uint64_t>(milliseconds, maxField24), "the ANMF chunk");
        anmf[23] = first ? 0x02 : 0x00;   // the first frame replaces the background, the others blend over
        write(anmf);
        write({chunks, chunksSize});   // chunks the encoder wrote are padded to even sizes already
    }

    // The RIFF size, now that it is known.
    void close() override {
        Bytes size(4);
        patchLittleEndian(size, 0, 4, written_ - 8, "RIFF size");
        if (std::fflush(out_) != 0 || std::fseek(out_, start_ + 4, SEEK_SET) != 0 ||
            std::fwrite(size.data(), 1, 4, out_) != 4 || std::fseek(out_, 0, SEEK_END) != 0)
            fail({"cannot write: ", std::strerror(errno)});
    }

    WebPConfig config_;
    uint64_t written_ = 0;
    long start_ = 0;   // where the RIFF header is in the stream
};

}   // namespace

std::unique_ptr<AnimationEncoder> makeWebpEncoder(std::FILE* out, const std::string& name, int width, int height) {
    return std::make_unique<WebpEncoder>(out, name, width, height);
}

}   // namespace formats
