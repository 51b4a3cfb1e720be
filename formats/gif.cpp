/*
 * Encodes an animation as a GIF through giflib, sending the encoded bytes to an already open stdio
 * stream. Making the encoder writes the header and the loop extension, each put() appends one
 * frame, and close() ends the file, so the calls must come in that order. A frame holds just the
 * rectangle that differs from the canvas and brings its own table of at most 256 colours. Colours
 * that find no place in the table are drawn as the nearest one that did, and the counts of these
 * feed caveat().
 */
#include "formats/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "formats/error.h"

namespace formats {

namespace {

// A second is 10^12 picoseconds, so a hundredth, the unit of GIF delays, is 10^10.
constexpr Picoseconds psPerCentisecond = 10'000'000'000ULL;

// giflib's output callback. A short count from fwrite goes back as it is, and giflib takes a count
// other than `length` as a failed write.
int gifWrite(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* stream = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fwrite(bytes, 1, static_cast<size_t>(length), stream));
}

// Closes what giflib writes with, unless close() has.
struct GifCloser {
    // Runs when the encoder goes without close(), also when its constructor throws after the open.
    // The error is dropped because a destructor has no way to report it.
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

class GifEncoder : public AnimationEncoder {
public:
    // The last frame lasts at least two hundredths: browsers show shorter delays as a tenth.
    GifEncoder(std::FILE* out, const std::string& name, int width, int height)
        : AnimationEncoder(out, name, width, height, psPerCentisecond, 2) {
        int error = 0;
        gif_.reset(EGifOpen(out_, gifWrite, &error));
        GifFileType* gif = gif_.get();
        if (!gif) failGif(error);
        // Asks for GIF89a, which the extension blocks need; it must precede the screen descriptor,
        // since the version is written with it.
        EGifSetGifVersion(gif, true);
        // No global colour table is given, so each frame has to carry its own.
        if (EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_ERROR) failGif(gif->Error);
        // The Netscape extension: loop for ever.
        static const GifByteType netscape[] = "NETSCAPE2.0";
        // The array above holds 12 bytes with its terminating NUL; the length 11 below leaves that
        // out.
        static const GifByteType loopForever[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, 11, netscape) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, 3, loopForever) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
            failGif(gif->Error);
    }

    std::string caveat() const override {
        if (approximatedPixels_ == 0) return {};
        return message({name_, ": ", approximatedFrames_, approximatedFrames_ == 1 ? " frame" : " frames",
                        " had more than 256 colours; ", approximatedPixels_,
                        " pixels show the nearest of them (a .webp keeps every colour)"});
    }

private:
    [[noreturn]] void failGif(int error) const {
        // GifErrorString() returns null for a code it does not know.
        const char* text = GifErrorString(error);
        fail({text ? text : "GIF error"});
    }

    // The trailer; giflib closes no stream it was not given by name.
    void close() override {
        int error = 0;
        // release() comes first so that GifCloser cannot close the same handle again. The error is
        // read from the local variable because the handle is gone by then.
        if (EGifCloseFile(gif_.release(), &error) == GIF_ERROR) failGif(error);
    }

    // Writes `frame` over the canvas as it stands, shown for `delay` hundredths.
    void put(const Image& img, uint64_t delay) override {
        const Image& canvas = this->canvas();
        // Only the rectangle that changed is stored; unchanged pixels in it are transparent.
        const bool first = firstFrame();
        const Area area = changedArea(img);
        const int left = area.left, top = area.top, w = area.width, h = area.height;
        const int bottom = top + h - 1;

        // The frame's colours; slot 0 is transparent when any pixel is unchanged.
        std::unordered_map<uint32_t, int> index;
        std::vector<uint32_t> colours;
        bool transparency = false;
        // Pass 0 of a later frame keeps slot 0 for transparency and counts changed pixels only, so
        // 255 colours fit. With 256 changed colours it overflows, and pass 1 starts again with all
        // 256 slots but must count the unchanged pixels too. If that overflows as well, the first
        // 256 colours met, row by row, stay. The first frame has nothing beneath it and needs one
        // pass, without transparency.
        for (int pass = 0; pass < 2; ++pass) {
            index.clear();
            colours.clear();
            transparency = !first && pass == 0;
            // The 0 only fills the slot and is not entered in `index`, so a real black pixel gets
            // a slot of its own.
            if (transparency) colours.push_back(0);
            bool tooMany = false;
            for (int y = top; y <= bottom && !tooMany; ++y) {
                const uint8_t* now = img.pixel(left, y);
                const uint8_t* was = transparency ? canvas.pixel(left, y) : nullptr;
                for (int x = 0; x < w; ++x) {
                    const uint32_t c = packRgb(now + x * 3);
                    if (was && c == packRgb(was + x * 3)) continue;
                    if (index.count(c)) continue;
                    if (colours.size() == 256) {
                        tooMany = true;
                        break;
                    }
                    index.emplace(c, static_cast<int>(colours.size()));
                    colours.push_back(c);
                }
            }
            if (!tooMany || !transparency) break;   // without transparency there is one more slot
        }

        // GIF colour tables hold a power of two entries, at least 2: 5 colours take a table of 8.
        // No pixel refers to the entries left over.
        int tableSize = 2;
        while (tableSize < static_cast<int>(colours.size())) tableSize *= 2;
        ColorMapObject* map = GifMakeMapObject(tableSize, nullptr);
        if (!map) fail({"out of memory"});
        for (size_t i = 0; i < colours.size(); ++i)
            map->Colors[i] =
                GifColorType{static_cast<GifByteType>(colours[i] >> 16), static_cast<GifByteType>(colours[i] >> 8),
                             static_cast<GifByteType>(colours[i])};

        GraphicsControlBlock control{};
        // The frame stays on screen when the next one comes, which is what lets that one's
        // transparent pixels show it.
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        // The delay field has 16 bits, so a frame is shown for at most 655.35 seconds.
        control.DelayTime = static_cast<int>(std::min<uint64_t>(delay, 65535));
        control.TransparentColor = transparency ? 0 : NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // The control block applies to the image that follows it, so it goes first. The outcome is
        // kept in `ok` so that the map is freed before a failure throws; giflib has made its own
        // copy of it.
        const bool ok = EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR &&
                        EGifPutImageDesc(gif_.get(), left, top, w, h, false, map) != GIF_ERROR;
        GifFreeMapObject(map);
        if (!ok) failGif(gif_->Error);

        std::vector<GifPixelType> line(w);
        // Filled only when the table overflowed. Each missing colour is searched for once per
        // frame, however many pixels have it.
        std::unordered_map<uint32_t, int> standIns;   // colours beyond the 256, and their nearest
        for (int y = top; y <= bottom; ++y) {
            const uint8_t* now = img.pixel(left, y);
            const uint8_t* was = transparency ? canvas.pixel(left, y) : nullptr;
            for (int x = 0; x < w; ++x) {
                const uint32_t c = packRgb(now + x * 3);
                // Must be the same test as in the counting pass: a pixel skipped there may have no
                // slot in `index`.
                if (was && c == packRgb(was + x * 3)) {
                    line[x] = 0;
                    continue;
                }
                int slot;
                if (auto found = index.find(c); found != index.end()) {
                    slot = found->second;
                } else {
                    auto near = standIns.find(c);
                    if (near == standIns.end()) near = standIns.emplace(c, nearest(colours, c, transparency)).first;
                    slot = near->second;
                    // Counts pixels, not distinct colours: one missing colour used 50 times adds
                    // 50.
                    ++approximatedPixels_;
                }
                line[x] = static_cast<GifPixelType>(slot);
            }
            if (EGifPutLine(gif_.get(), line.data(), w) == GIF_ERROR) failGif(gif_->Error);
        }
        const bool approximated = !standIns.empty();
        if (approximated) ++approximatedFrames_;
    }

    // Least squared distance in RGB, the lowest slot winning a tie. For (10,0,0) against (0,0,0)
    // and (12,0,0) the distances are 100 and 4, so the second is taken. `skipFirst` keeps the
    // transparent slot from being chosen.
    static int nearest(const std::vector<uint32_t>& colours, uint32_t c, bool skipFirst) {
        int best = skipFirst ? 1 : 0;
        // Negative means nothing has been compared yet, so the first candidate is taken whatever
        // its distance.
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

    std::unique_ptr<GifFileType, GifCloser> gif_;
    uint64_t approximatedFrames_ = 0;
    uint64_t approximatedPixels_ = 0;
};

}   // namespace

// `out` must already be open for writing: the header goes to it during this call, and a failure to
// write it can surface here.
std::unique_ptr<AnimationEncoder> makeGifEncoder(std::FILE* out, const std::string& name, int width, int height) {
    return std::make_unique<GifEncoder>(out, name, width, height);
}

}   // namespace formats
