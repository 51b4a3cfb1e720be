/*
 * Turns a run of timed screen pictures into a looping GIF or lossless WebP file. Both writers work
 * alike: add() holds one picture back in pending_ and passes it to put() when a different one
 * arrives, and finish() writes the last one and completes the file, so it needs at least one add()
 * before it. The GIF writer compares each frame with canvas_, picks the palette and works out the
 * delays itself. The WebP writer hands whole pictures with their start times to libwebp's
 * animation encoder.
 */
#include "app/capture/animation.h"

#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/capture/error.h"
#include "app/capture/output_file.h"

namespace capture {

namespace {

using vpc::Picoseconds;

// A frame waits until the next different one arrives: only then is its length known.
struct PendingFrame {
    vpc::Image image;
    // Start of the frame; it stays the same when a later picture replaces the image within one
    // tick of the format.
    Picoseconds atPs = 0;
};

// --- GIF -----------------------------------------------------------------------

constexpr Picoseconds psPerCentisecond = 10'000'000'000ULL;

// Rounds to the nearest hundredth, halves upwards. Refreshes at 14.268 ms and 28.536 ms become 1
// and 3.
uint64_t centiseconds(Picoseconds ps) {
    return (ps + psPerCentisecond / 2) / psPerCentisecond;
}

// giflib's output callback: UserData is the stream given to EGifOpen, and a count below `length`
// tells giflib that the write failed.
int gifWrite(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* stream = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(length), stream));
}

class GifWriter : public AnimationWriter {
public:
    // Writes the header and the loop extension at once, so the target's stream must be open first:
    // file_ is declared before gif_ and so is constructed before it.
    GifWriter(const std::filesystem::path& path, int width, int height) : file_(path), width_(width), height_(height) {
        int error = 0;
        gif_ = EGifOpen(file_.stream(), gifWrite, &error);
        if (!gif_) fail(error);
        // Must come before the screen descriptor, which writes the version stamp; extensions and
        // transparency belong to GIF89a. The descriptor gets no global colour map because put()
        // gives each frame its own.
        EGifSetGifVersion(gif_, true);
        if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_ERROR) fail(gif_->Error);
        // The Netscape extension: loop for ever.
        static const GifByteType netscape[] = "NETSCAPE2.0";
        // Sub-block number 1, then a 16-bit loop count, low byte first; a count of 0 means no
        // limit.
        static const GifByteType loopForever[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 11, netscape) == GIF_ERROR ||
            EGifPutExtensionBlock(gif_, 3, loopForever) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR)
            fail(gif_->Error);
    }

    // Closes the encoder only if finish() did not. The body runs before file_ is destroyed, so the
    // stream still exists for the bytes giflib writes on closing.
    ~GifWriter() override {
        if (gif_) {
            int error = 0;
            EGifCloseFile(gif_, &error);
        }
    }

    // An equal picture returns without touching atPs, which is what lengthens the pending one. The
    // picture is compared with the pending frame, not with the canvas, so a replaced frame can end
    // up equal to what was last written: A at 0, B at 20 ms, A again at 22 ms leaves A pending at
    // hundredth 2, and put() then finds no change.
    void add(const vpc::Image& image, Picoseconds atPs) override {
        if (pending_ && image == pending_->image) return;
        if (pending_) {
            if (centiseconds(atPs) == centiseconds(pending_->atPs)) {
                // Shown for no whole hundredth: the newer frame takes its place.
                pending_->image = image;
                return;
            }
            // The difference of two rounded times, not a rounded difference, so errors do not add
            // up. Starts at 0, 14.268 and 28.536 ms give delays of 1 and 2, which sum to the 3
            // hundredths of the last start.
            put(*pending_, centiseconds(atPs) - centiseconds(pending_->atPs));
            pending_->image = image;
            pending_->atPs = atPs;
        } else {
            pending_ = PendingFrame{image, atPs};
        }
    }

    // Writes the last frame, closes the encoder so that the GIF trailer reaches the stream, and
    // only then commits the file. The last frame gets at least 2 hundredths even if endPs is not
    // after its start: pending at hundredth 100 with an end at 101 is written with a delay of 2.
    void finish(Picoseconds endPs) override {
        if (!pending_) throw CaptureError(file_.target().string() + ": no frames to write");
        const uint64_t end = std::max(centiseconds(endPs), centiseconds(pending_->atPs) + 2);
        put(*pending_, end - centiseconds(pending_->atPs));
        pending_.reset();
        int error = 0;
        const int closed = EGifCloseFile(gif_, &error);
        // Cleared before the result is tested, so that the destructor does not close the same
        // handle again when fail() throws.
        gif_ = nullptr;
        if (closed == GIF_ERROR) fail(error);
        file_.commit();
    }

    uint64_t framesWritten() const override { return frames_; }

    // The counters grow in put(), and the last frame gets there only through finish(), so the text
    // is complete only after that.
    std::string caveat() const override {
        if (approximatedPixels_ == 0) return {};
        return file_.target().string() + ": " + std::to_string(approximatedFrames_) +
               (approximatedFrames_ == 1 ? " frame" : " frames") + " had more than 256 colours; " +
               std::to_string(approximatedPixels_) + " pixels show the nearest of them (a .webp keeps every colour)";
    }

private:
    // GifErrorString returns null for codes it does not know, hence the fallback text.
    [[noreturn]] void fail(int error) {
        const char* text = GifErrorString(error);
        throw CaptureError(file_.target().string() + ": " + (text ? text : "GIF error"));
    }

    // Writes `frame` over the canvas as it stands, shown for `delay` hundredths.
    void put(const PendingFrame& frame, uint64_t delay) {
        const vpc::Image& img = frame.image;
        // Only the rectangle that changed is stored; unchanged pixels in it are transparent.
        int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
        // canvas_ is empty until the first put(), so the first frame is stored whole and without
        // transparency.
        const bool first = canvas_.rgb.empty();
        if (!first) {
            // Starts with inverted bounds that any changed pixel tightens; right stays -1 if none
            // is found, which the test after the loop relies on.
            left = width_, top = height_, right = -1, bottom = -1;
            for (int y = 0; y < height_; ++y) {
                const uint8_t* a = img.pixel(0, y);
                const uint8_t* b = canvas_.pixel(0, y);
                // Compares whole rows of 3-byte pixels first, so only rows that differ are
                // searched for their left and right edges.
                if (std::memcmp(a, b, static_cast<size_t>(width_) * 3) == 0) continue;
                top = std::min(top, y);
                bottom = y;
                for (int x = 0; x < width_; ++x)
                    if (std::memcmp(a + x * 3, b + x * 3, 3) != 0) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            }
        }
        if (right < 0) left = top = right = bottom = 0;   // nothing changed: one transparent pixel
        const int w = right - left + 1, h = bottom - top + 1;

        // The frame's colours; slot 0 is transparent when any pixel is unchanged.
        std::unordered_map<uint32_t, int> index;
        std::vector<uint32_t> colours;
        bool transparency = false;
        // The first pass reserves slot 0 for transparency and leaves 255 for changed colours. If
        // they do not fit, the second pass drops transparency and collects from the whole
        // rectangle, unchanged pixels included, with 256 slots. With 256 changed colours the first
        // pass fails on the last, and the second succeeds if the unchanged pixels add no new one.
        for (int pass = 0; pass < 2; ++pass) {
            index.clear();
            colours.clear();
            transparency = !first && pass == 0;
            // A placeholder that is not entered in `index`, so a changed black pixel, also value
            // 0, still gets a slot of its own.
            if (transparency) colours.push_back(0);
            bool tooMany = false;
            for (int y = top; y <= bottom && !tooMany; ++y)
                for (int x = left; x <= right; ++x) {
                    if (transparency && img.rgbAt(x, y) == canvas_.rgbAt(x, y)) continue;
                    const uint32_t c = img.rgbAt(x, y);
                    if (index.count(c)) continue;
                    // Tested only for a colour not yet in the table, so exactly 256 colours still
                    // fit. When they do not, the table keeps the first 256 met, row by row.
                    if (colours.size() == 256) {
                        tooMany = true;
                        break;
                    }
                    index.emplace(c, static_cast<int>(colours.size()));
                    colours.push_back(c);
                }
            if (!tooMany || !transparency) break;   // without transparency there is one more slot
        }

        // giflib accepts only powers of two as map sizes: 5 colours need a table of 8.
        int tableSize = 2;
        while (tableSize < static_cast<int>(colours.size())) tableSize *= 2;
        ColorMapObject* map = GifMakeMapObject(tableSize, nullptr);
        if (!map) throw CaptureError(file_.target().string() + ": out of memory");
        for (size_t i = 0; i < colours.size(); ++i)
            map->Colors[i] =
                GifColorType{static_cast<GifByteType>(colours[i] >> 16), static_cast<GifByteType>(colours[i] >> 8),
                             static_cast<GifByteType>(colours[i])};

        GraphicsControlBlock control{};
        // Leaves the picture in place for the next frame, which the transparent pixels and the
        // area outside the rectangle depend on.
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        // The format holds the delay in 16 bits, so the largest value is 655.35 seconds.
        control.DelayTime = static_cast<int>(std::min<uint64_t>(delay, 65535));
        control.TransparentColor = transparency ? 0 : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        const bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR &&
                        EGifPutImageDesc(gif_, left, top, w, h, false, map) != GIF_ERROR;
        // giflib keeps its own copy of the map, so this one is released on both paths, before
        // fail() can throw.
        GifFreeMapObject(map);
        if (!ok) fail(gif_->Error);

        std::vector<GifPixelType> line(w);
        std::unordered_map<uint32_t, int> standIns;   // colours beyond the 256, and their nearest
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const uint32_t c = img.rgbAt(x, y);
                if (transparency && c == canvas_.rgbAt(x, y)) {
                    line[x - left] = 0;
                    continue;
                }
                int slot;
                if (auto found = index.find(c); found != index.end()) {
                    slot = found->second;
                } else {
                    auto near = standIns.find(c);
                    // The search runs once for each missing colour in a frame, while the counter
                    // below it counts every pixel. Slot 0 is skipped when it is transparent, or
                    // the pixel would show the old canvas.
                    if (near == standIns.end()) near = standIns.emplace(c, nearest(colours, c, transparency)).first;
                    slot = near->second;
                    ++approximatedPixels_;
                }
                line[x - left] = static_cast<GifPixelType>(slot);
            }
            if (EGifPutLine(gif_, line.data(), w) == GIF_ERROR) fail(gif_->Error);
        }
        const bool approximated = !standIns.empty();
        if (approximated) ++approximatedFrames_;
        // The canvas now shows the frame (approximated pixels as written are
        // not tracked: the next frame compares against the true colours).
        canvas_ = img;
        ++frames_;
    }

    // Smallest squared distance in red, green and blue; the strict comparison gives a tie to the
    // lower slot.
    static int nearest(const std::vector<uint32_t>& colours, uint32_t c, bool skipFirst) {
        int best = skipFirst ? 1 : 0;
        long bestDistance = -1;
        for (size_t i = skipFirst ? 1 : 0; i < colours.size(); ++i) {
            const long dr = static_cast<long>((colours[i] >> 16) & 0xFF) - ((c >> 16) & 0xFF);
            const long dg = static_cast<long>((colours[i] >> 8) & 0xFF) - ((c >> 8) & 0xFF);
            const long db = static_cast<long>(colours[i] & 0xFF) - (c & 0xFF);
            const long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = static_cast<int>(i);
        }
        return best;
    }

    OutputFile file_;
    int width_, height_;
    GifFileType* gif_ = nullptr;
    std::optional<PendingFrame> pending_;
    vpc::Image canvas_;
    uint64_t frames_ = 0;
    uint64_t approximatedFrames_ = 0;
    uint64_t approximatedPixels_ = 0;
};

// --- WebP ----------------------------------------------------------------------

constexpr Picoseconds psPerMillisecond = 1'000'000'000ULL;

// Rounds to the nearest millisecond, halves upwards: 14.268 ms gives 14 and 28.536 ms gives 29.
int milliseconds(Picoseconds ps) {
    return static_cast<int>((ps + psPerMillisecond / 2) / psPerMillisecond);
}

// libwebp derives each frame's length from the next timestamp, so put() needs no delay and this
// class keeps no canvas. The encoder gathers the animation in memory, and path_ is written only at
// the end of finish().
class WebpWriter : public AnimationWriter {
public:
    WebpWriter(const std::filesystem::path& path, int width, int height) : path_(path), width_(width), height_(height) {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options)) fail("libwebp version mismatch");
        options.anim_params.loop_count = 0;   // for ever
        // Keeps the encoder from choosing lossy compression for some frames.
        options.allow_mixed = 0;
        encoder_ = WebPAnimEncoderNew(width, height, &options);
        if (!encoder_) fail("cannot start the encoder");
        if (!WebPConfigInit(&config_) || !WebPConfigLosslessPreset(&config_, 6)) fail("libwebp version mismatch");
    }

    ~WebpWriter() override {
        if (encoder_) WebPAnimEncoderDelete(encoder_);
    }

    void add(const vpc::Image& image, Picoseconds atPs) override {
        if (pending_ && image == pending_->image) return;
        if (pending_) {
            // Two starts in the same millisecond would leave the earlier frame with no length, so
            // the newer picture replaces it and keeps its start.
            if (milliseconds(atPs) == milliseconds(pending_->atPs)) {
                pending_->image = image;
                return;
            }
            put(*pending_);
            pending_->image = image;
            pending_->atPs = atPs;
        } else {
            pending_ = PendingFrame{image, atPs};
        }
    }

    void finish(Picoseconds endPs) override {
        if (!pending_) fail("no frames to write");
        const int last = milliseconds(pending_->atPs);
        put(*pending_);
        pending_.reset();
        // A null picture adds no frame but marks where the last one ends. That is at least 1 ms
        // after its start: a start and an end both at 500 give 501.
        if (!WebPAnimEncoderAdd(encoder_, nullptr, std::max(milliseconds(endPs), last + 1), nullptr))
            fail(WebPAnimEncoderGetError(encoder_));
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAssemble(encoder_, &data)) fail(WebPAnimEncoderGetError(encoder_));
        std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
        WebPDataClear(&data);
        writeFileAtomically(path_, bytes);
    }

    uint64_t framesWritten() const override { return frames_; }

private:
    [[noreturn]] void fail(const char* what) { throw CaptureError(path_.string() + ": WebP: " + what); }

    void put(const PendingFrame& frame) {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) fail("libwebp version mismatch");
        picture.width = width_;
        picture.height = height_;
        // Selects ARGB storage before the import; otherwise libwebp would convert the pixels to
        // YUV and lose exact colours.
        picture.use_argb = 1;
        if (!WebPPictureImportRGB(&picture, frame.image.rgb.data(), width_ * 3)) fail("out of memory");
        const int ok = WebPAnimEncoderAdd(encoder_, &picture, milliseconds(frame.atPs), &config_);
        // The encoder is done with the picture once the call returns, and the error text belongs
        // to the encoder, so the picture can be freed before the result is tested.
        WebPPictureFree(&picture);
        if (!ok) fail(WebPAnimEncoderGetError(encoder_));
        ++frames_;
    }

    std::filesystem::path path_;
    int width_, height_;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPConfig config_;
    std::optional<PendingFrame> pending_;
    uint64_t frames_ = 0;
};

}   // namespace

std::unique_ptr<AnimationWriter> makeGifWriter(const std::filesystem::path& path, int width, int height) {
    return std::make_unique<GifWriter>(path, width, height);
}

std::unique_ptr<AnimationWriter> makeWebpWriter(const std::filesystem::path& path, int width, int height) {
    return std::make_unique<WebpWriter>(path, width, height);
}

}   // namespace capture
