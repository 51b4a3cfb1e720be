#include "app/window/screen_painter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace torpak::window {

Rect fitFourByThree(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    Rect r;
    if (int64_t{width} * 3 >= int64_t{height} * 4) {
        r.h = height;
        r.w = std::min(width, static_cast<int>((int64_t{height} * 8 + 3) / 6));   // rounded
    } else {
        r.w = width;
        r.h = std::min(height, static_cast<int>((int64_t{width} * 6 + 4) / 8));
    }
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

bool ScreenPainter::convert(const vpc::Refresh& refresh, const PixelFormat& format) {
    if (format.redShift != format_.redShift || format.greenShift != format_.greenShift ||
        format.blueShift != format_.blueShift || format.opaque != format_.opaque) {
        format_ = format;
        valid_ = false;
    }
    // The 64 levels of each DAC channel, already placed in the target's pixel.
    std::array<uint32_t, 64> red, green, blue;
    for (uint8_t level = 0; level < 64; ++level) {
        const uint8_t v = vpc::dacLevelTo8Bit(level);
        red[level] = format.pixel(v, 0, 0);
        green[level] = format.pixel(0, v, 0);
        blue[level] = format.pixel(0, 0, v);
    }
    std::array<uint32_t, 256> map;
    uint32_t line[width];
    int mapped = -1;
    firstChanged_ = lines;
    lastChanged_ = -1;
    for (int l = 0; l < lines; ++l) {
        if (refresh.paletteOfLine[l] != mapped) {
            mapped = refresh.paletteOfLine[l];
            const vpc::DacLevels& dac = refresh.palettes[mapped];
            for (int c = 0; c < 256; ++c)
                map[c] = red[dac[c * 3] & 63] | green[dac[c * 3 + 1] & 63] | blue[dac[c * 3 + 2] & 63];
        }
        const uint8_t* src = &refresh.indices[l * width];
        uint32_t* shown = &current_[l * width];
        // Each row is scanned twice; mostly both scans see the same bytes and colours.
        sameAsAbove_[l] = l > 0 && refresh.paletteOfLine[l] == refresh.paletteOfLine[l - 1] &&
                          std::memcmp(src, src - width, width) == 0;
        const uint32_t* fresh = line;
        if (sameAsAbove_[l])
            fresh = shown - width;
        else
            for (int x = 0; x < width; ++x) line[x] = map[src[x]];
        const bool differs = !valid_ || std::memcmp(fresh, shown, sizeof line) != 0;
        changed_[l] = differs;
        if (differs) {
            std::memcpy(shown, fresh, sizeof line);
            firstChanged_ = std::min(firstChanged_, l);
            lastChanged_ = l;
        }
    }
    valid_ = true;
    return lastChanged_ >= 0;
}

void ScreenPainter::layout(int targetWidth, int targetHeight) {
    targetWidth_ = targetWidth;
    targetHeight_ = targetHeight;
    picture_ = fitFourByThree(targetWidth, targetHeight);
    // Each target pixel shows the source pixel under its centre.
    lineOfRow_.resize(picture_.h);
    for (int y = 0; y < picture_.h; ++y)
        lineOfRow_[y] = static_cast<uint16_t>((int64_t{2 * y + 1} * lines) / (2 * int64_t{picture_.h}));
    columnRepeat_.assign(width, 0);
    for (int x = 0; x < picture_.w; ++x)
        ++columnRepeat_[static_cast<size_t>((int64_t{2 * x + 1} * width) / (2 * int64_t{picture_.w}))];
}

namespace {

// One refresh line across the picture's width, each source pixel `n` wide.
template <int n>
void expandUniform(const uint32_t* src, uint32_t* out) {
    for (int x = 0; x < ScreenPainter::width; ++x) {
        const uint32_t v = src[x];
        for (int r = 0; r < n; ++r) out[r] = v;
        out += n;
    }
}

#ifdef __SSE2__
// The 960-wide window's case, four source pixels to three 16-byte stores.
template <>
void expandUniform<3>(const uint32_t* src, uint32_t* out) {
    for (int x = 0; x < ScreenPainter::width; x += 4, src += 4, out += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    }
}

template <>
void expandUniform<2>(const uint32_t* src, uint32_t* out) {
    for (int x = 0; x < ScreenPainter::width; x += 4, src += 4, out += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi32(v, v));
    }
}
#endif

void expand(const uint32_t* src, uint32_t* out, const uint16_t* repeat) {
    for (int x = 0; x < ScreenPainter::width; ++x) {
        const uint32_t v = src[x];
        for (int r = repeat[x]; r != 0; --r) *out++ = v;
    }
}

void fill(uint32_t* row, int count, uint32_t value) { std::fill(row, row + count, value); }

}  // namespace

void ScreenPainter::paint(uint32_t* target, int pitch, int targetWidth, int targetHeight, bool everything,
                          std::vector<RowSpan>& painted) {
    if (targetWidth != targetWidth_ || targetHeight != targetHeight_) {
        layout(targetWidth, targetHeight);
        everything = true;
    }
    if (picture_.w == 0) return;
    const uint32_t black = format_.pixel(0, 0, 0);
    if (everything) {
        for (int y = 0; y < targetHeight; ++y) {
            uint32_t* row = target + static_cast<std::ptrdiff_t>(y) * pitch;
            if (y < picture_.y || y >= picture_.y + picture_.h) {
                fill(row, targetWidth, black);
            } else {
                fill(row, picture_.x, black);
                fill(row + picture_.x + picture_.w, targetWidth - picture_.x - picture_.w, black);
            }
        }
        if (!valid_) {
            for (int y = picture_.y; y < picture_.y + picture_.h; ++y)
                fill(target + static_cast<std::ptrdiff_t>(y) * pitch + picture_.x, picture_.w, black);
            painted.push_back({0, targetHeight});
            return;
        }
    }
    if (!valid_) return;

    // A repeat that is the same for every column (integer widths: 320, 640, 960 ...) runs unrolled.
    const bool uniform = std::all_of(columnRepeat_.begin(), columnRepeat_.end(),
                                     [&](uint16_t r) { return r == columnRepeat_[0]; });
    const int spansBefore = static_cast<int>(painted.size());
    int previousLine = -1;
    for (int y = 0; y < picture_.h; ++y) {
        const int l = lineOfRow_[y];
        if (!everything && !changed_[l]) {
            previousLine = -1;
            continue;
        }
        const int ty = picture_.y + y;
        uint32_t* out = target + static_cast<std::ptrdiff_t>(ty) * pitch + picture_.x;
        // The row above shows this line, or a line just like it: copy it.
        if (y > 0 && (l == previousLine || (sameAsAbove_[l] && lineOfRow_[y - 1] == l - 1))) {
            std::memcpy(out, out - pitch, static_cast<size_t>(picture_.w) * sizeof(uint32_t));
        } else {
            const uint32_t* src = &current_[l * width];
            switch (uniform ? columnRepeat_[0] : 0) {
                case 1: std::memcpy(out, src, width * sizeof(uint32_t)); break;
                case 2: expandUniform<2>(src, out); break;
                case 3: expandUniform<3>(src, out); break;
                case 4: expandUniform<4>(src, out); break;
                default: expand(src, out, columnRepeat_.data()); break;
            }
        }
        previousLine = l;
        if (static_cast<int>(painted.size()) > spansBefore && painted.back().first + painted.back().count == ty)
            ++painted.back().count;
        else
            painted.push_back({ty, 1});
    }
    if (everything) {
        painted.resize(spansBefore);
        painted.push_back({0, targetHeight});
    }
}

}  // namespace torpak::window
