// A GIF's first frame: its blocks up to the first image, and the image's
// LZW codes straight into the picture, each pixel written once, so that
// reading it holds the picture and nothing of its size besides.
#include <array>
#include <utility>

#include "formats/error.h"
#include "maker/readers.h"

namespace maker {

namespace {

constexpr int maxCodes = 4096;

// The bits of an image's data sub-blocks, least significant first.
class SubBlockBits {
public:
    SubBlockBits(ByteView f, size_t at) : f_(f), at_(at) {}
    // False at the end of the data (its empty sub-block) or of the file.
    bool read(int bits, unsigned& code) {
        while (have_ < bits) {
            if (left_ == 0) {
                if (ended_ || at_ >= f_.size() || f_[at_] == 0) {
                    ended_ = true;
                    return false;
                }
                left_ = f_[at_++];
            }
            if (at_ >= f_.size()) {
                ended_ = true;
                return false;
            }
            buffer_ |= uint32_t{f_[at_++]} << have_;
            have_ += 8;
            --left_;
        }
        code = buffer_ & ((1u << bits) - 1);
        buffer_ >>= bits;
        have_ -= bits;
        return true;
    }

private:
    ByteView f_;
    size_t at_;
    size_t left_ = 0;   // bytes left in the current sub-block
    uint32_t buffer_ = 0;
    int have_ = 0;
    bool ended_ = false;
};

// Skips sub-blocks from `at` through their empty one; false if the file ends first.
bool skipSubBlocks(ByteView f, size_t& at) {
    while (at < f.size()) {
        const size_t length = f[at++];
        if (length == 0) return true;
        at += length;
    }
    return false;
}

[[noreturn]] void truncated(const char* where) {
    formats::refuse({"truncated GIF: it ends ", where});
}

// The bytes of the colour table that `flags` (the screen's or a frame's) say follows.
size_t colourTableBytes(uint8_t flags) {
    return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0;
}

// The colour table that `flags` say stands at `at`, if any, into `palette`,
// and `at` past it; false when there is none. `where` tells a file cut inside it.
bool readColourTable(ByteView f, size_t& at, uint8_t flags, std::array<uint8_t, 768>& palette, const char* where) {
    const size_t bytes = colourTableBytes(flags);
    if (bytes == 0) return false;
    if (f.size() < at + bytes) truncated(where);
    std::copy(f.begin() + at, f.begin() + at + bytes, palette.begin());
    at += bytes;
    return true;
}

}   // namespace

formats::Image decodeGif(ByteView f) {
    if (f.size() < 13) truncated("inside its header");
    int64_t screenWidth = little16(f, 6), screenHeight = little16(f, 8);
    const uint8_t flags = f[10];
    size_t at = 13;
    std::array<uint8_t, 768> globalPalette{};
    readColourTable(f, at, flags, globalPalette, "inside its palette");
    int transparent = -1;
    for (;;) {
        if (at >= f.size()) truncated("before its first frame");
        const uint8_t block = f[at++];
        if (block == 0x3B) formats::refuse({"damaged GIF: it ends with no frame in it"});
        if (block == 0x21) {   // an extension: its label, then sub-blocks
            if (at >= f.size()) truncated("inside an extension");
            const uint8_t label = f[at++];
            if (label == 0xF9 && at + 5 <= f.size() && f[at] >= 4 && (f[at + 1] & 1)) transparent = f[at + 4];
            if (!skipSubBlocks(f, at)) truncated("inside an extension");
            continue;
        }
        if (block == 0x2C) break;
        formats::refuse({"damaged GIF: a block of type ", block, " where a frame should be"});
    }
    if (at + 9 > f.size()) truncated("inside its frame's header");
    const int64_t left = little16(f, at), top = little16(f, at + 2);
    const int64_t width = little16(f, at + 4), height = little16(f, at + 6);
    const uint8_t frameFlags = f[at + 8];
    at += 9;
    if (screenWidth == 0 || screenHeight == 0) {   // no screen given: the frame's own
        screenWidth = left + width;
        screenHeight = top + height;
    }
    checkSize(screenWidth, screenHeight);
    checkSize(width, height);
    const uint8_t* palette = globalPalette.data();
    std::array<uint8_t, 768> localPalette{};
    if (readColourTable(f, at, frameFlags, localPalette, "inside its frame's palette")) palette = localPalette.data();
    if (at >= f.size()) truncated("before its frame's data");
    const int minimumBits = f[at++];
    if (minimumBits < 1 || minimumBits > 11) formats::refuse({"damaged GIF: codes of ", minimumBits, " bits"});
    // No code stands for more than 4,096 pixels, and takes at most 12 bits:
    // so many bytes at the least, told before anything is allocated.
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const uint64_t leastBytes = pixels / maxCodes * 12 / 8;
    if (f.size() - at < leastBytes) {
        formats::refuse({"truncated GIF: it ends after ", Thousands(static_cast<int64_t>(f.size() - at)),
                         " bytes of its frame's data; its ", Thousands(width), " × ", Thousands(height),
                         " pixels need ", Thousands(static_cast<int64_t>(leastBytes)), " at the least"});
    }

    formats::Image picture(static_cast<int>(screenWidth), static_cast<int>(screenHeight),
                           formats::Image::rgba);   // transparent
    const bool interlaced = frameFlags & 0x40;
    uint64_t done = 0;
    int x = 0, y = 0, pass = 0;
    auto put = [&](uint8_t index) {
        if (left + x < screenWidth && top + y < screenHeight && index != transparent) {
            uint8_t* p = picture.pixel(static_cast<int>(left + x), static_cast<int>(top + y));
            p[0] = palette[index * 3];
            p[1] = palette[index * 3 + 1];
            p[2] = palette[index * 3 + 2];
            p[3] = 255;
        }
        ++done;
        if (++x < width) return;
        x = 0;
        if (!interlaced) {
            ++y;
            return;
        }
        static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        y += step[pass];
        while (y >= height && ++pass < 4) y = start[pass];
    };

    // LZW: each code is a prefix code and one last index.
    std::array<uint16_t, maxCodes> prefix{};
    std::array<uint8_t, maxCodes> suffix{}, first{};
    std::array<uint8_t, maxCodes> stack{};
    const unsigned clear = 1u << minimumBits, end = clear + 1;
    for (unsigned i = 0; i < clear; ++i) suffix[i] = first[i] = static_cast<uint8_t>(i);
    unsigned next = clear + 2, previous = maxCodes;
    int bits = minimumBits + 1;
    SubBlockBits data(f, at);
    unsigned code = 0;
    while (done < pixels) {
        if (!data.read(bits, code) || code == end) break;
        if (code == clear) {
            next = clear + 2;
            bits = minimumBits + 1;
            previous = maxCodes;
            continue;
        }
        if (code > next || (previous == maxCodes && code >= clear))
            formats::refuse({"damaged GIF: an LZW code out of sequence"});
        // The string of `code` (or, for the code being defined, the previous
        // one's and its own first index), last index first.
        size_t depth = 0;
        unsigned c = code;
        if (code == next) {
            stack[depth++] = first[previous];
            c = previous;
        }
        while (c >= clear) {
            stack[depth++] = suffix[c];
            c = prefix[c];
        }
        stack[depth++] = static_cast<uint8_t>(c);
        if (previous != maxCodes && next < maxCodes) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = static_cast<uint8_t>(c);
            first[next] = first[previous];
            ++next;
            if (next == (1u << bits) && bits < 12) ++bits;
        }
        previous = code;
        while (depth > 0 && done < pixels) put(stack[--depth]);
    }
    if (done < pixels)
        formats::refuse({"truncated GIF: it ends after ", Thousands(static_cast<int64_t>(done)),
                         " of its first frame's ", Thousands(width), " × ", Thousands(height), " pixels"});
    // The rest, frames and extensions, through to the trailer: a file cut
    // anywhere is refused.
    if (!skipSubBlocks(f, at)) truncated("inside its first frame's data");
    while (at < f.size() && f[at] != 0x3B) {
        const uint8_t block = f[at++];
        if (block == 0x21) {
            ++at;
        } else if (block == 0x2C) {
            if (at + 9 > f.size()) break;
            at += 9 + colourTableBytes(f[at + 8]) + 1;
        } else {
            formats::refuse({"damaged GIF: a block of type ", block, " after its first frame"});
        }
        if (!skipSubBlocks(f, at)) break;
    }
    if (at >= f.size()) truncated("before its trailer");
    return picture;
}

}   // namespace maker
