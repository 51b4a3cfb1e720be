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
    if (!(format == format_)) {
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
    constexpr size_t pieceBytes = pieceWidth * sizeof(uint32_t);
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
        PieceMask mask = 0;
        for (int p = 0; p < pieces; ++p) {
            const size_t at = static_cast<size_t>(p) * pieceWidth;
            if (!valid_ || std::memcmp(fresh + at, shown + at, pieceBytes) != 0) {
                std::memcpy(shown + at, fresh + at, pieceBytes);
                mask |= PieceMask{1} << p;
            }
        }
        changedPieces_[l] = mask;
        if (mask) {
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
    columnStart_.assign(width + 1, 0);
    for (int c = 0; c < width; ++c) columnStart_[c + 1] = static_cast<uint16_t>(columnStart_[c] + columnRepeat_[c]);
    uniformRepeat_ = std::all_of(columnRepeat_.begin(), columnRepeat_.end(),
                                 [&](uint16_t r) { return r == columnRepeat_[0]; })
                         ? columnRepeat_[0]
                         : 0;
}

namespace {

// `count` source pixels, each `n` target pixels wide.
template <int n>
void expandUniform(const uint32_t* src, int count, uint32_t* out) {
    for (int x = 0; x < count; ++x) {
        const uint32_t v = src[x];
        for (int r = 0; r < n; ++r) out[r] = v;
        out += n;
    }
}

#ifdef __SSE2__
// The 960-wide window's case, four source pixels to three 16-byte stores.
template <>
void expandUniform<3>(const uint32_t* src, int count, uint32_t* out) {
    for (int x = 0; x < count; x += 4, src += 4, out += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    }
}

template <>
void expandUniform<2>(const uint32_t* src, int count, uint32_t* out) {
    for (int x = 0; x < count; x += 4, src += 4, out += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi32(v, v));
    }
}
#endif

void expand(const uint32_t* src, int count, uint32_t* out, const uint16_t* repeat) {
    for (int x = 0; x < count; ++x) {
        const uint32_t v = src[x];
        for (int r = repeat[x]; r != 0; --r) *out++ = v;
    }
}

void fill(uint32_t* row, int count, uint32_t value) { std::fill(row, row + count, value); }

}  // namespace

// One target row of `line`, in the pieces of `mask`: copied from the row
// above when that shows the same pixels, otherwise scaled from the line.
void ScreenPainter::paintRow(uint32_t* out, int line, PieceMask mask, const uint32_t* above) const {
    const uint32_t* src = &current_[line * width];
    for (int p = 0; p < pieces; ++p) {
        if (!(mask >> p & 1)) continue;
        int last = p;   // runs of changed pieces in one go
        while (last + 1 < pieces && (mask >> (last + 1) & 1)) ++last;
        const int x0 = p * pieceWidth, x1 = (last + 1) * pieceWidth;
        const int t0 = columnStart_[x0], t1 = columnStart_[x1];
        if (above) {
            std::memcpy(out + t0, above + t0, static_cast<size_t>(t1 - t0) * sizeof(uint32_t));
        } else {
            switch (uniformRepeat_) {
                case 1: std::memcpy(out + t0, src + x0, static_cast<size_t>(x1 - x0) * sizeof(uint32_t)); break;
                case 2: expandUniform<2>(src + x0, x1 - x0, out + t0); break;
                case 3: expandUniform<3>(src + x0, x1 - x0, out + t0); break;
                case 4: expandUniform<4>(src + x0, x1 - x0, out + t0); break;
                default: expand(src + x0, x1 - x0, out + t0, &columnRepeat_[x0]); break;
            }
        }
        p = last;
    }
}

void ScreenPainter::paint(uint32_t* target, int pitch, int targetWidth, int targetHeight, bool everything,
                          std::vector<Rect>& painted) {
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
                if (!valid_) fill(row + picture_.x, picture_.w, black);
            }
        }
        if (!valid_) {
            painted.push_back({0, 0, targetWidth, targetHeight});
            return;
        }
    }
    if (!valid_) return;

    constexpr PieceMask allPieces = pieces == 64 ? ~PieceMask{0} : (PieceMask{1} << pieces) - 1;
    const size_t rectsBefore = painted.size();
    for (int y = 0; y < picture_.h; ++y) {
        const int l = lineOfRow_[y];
        const PieceMask mask = everything ? allPieces : changedPieces_[l];
        if (!mask) continue;
        const int ty = picture_.y + y;
        uint32_t* out = target + static_cast<std::ptrdiff_t>(ty) * pitch + picture_.x;
        // The row above is final by now; it shows this line, or a line just like it.
        const bool copy = y > 0 && (lineOfRow_[y - 1] == l || (sameAsAbove_[l] && lineOfRow_[y - 1] == l - 1));
        paintRow(out, l, mask, copy ? out - pitch : nullptr);

        const int first = __builtin_ctzll(mask), last = 63 - __builtin_clzll(mask);
        const int x0 = picture_.x + columnStart_[first * pieceWidth];
        const int x1 = picture_.x + columnStart_[(last + 1) * pieceWidth];
        Rect* r = painted.size() > rectsBefore ? &painted.back() : nullptr;
        if (r && r->y + r->h == ty) {   // grows the rectangle of the rows just above
            const int left = std::min(r->x, x0), right = std::max(r->x + r->w, x1);
            r->x = left;
            r->w = right - left;
            ++r->h;
        } else {
            painted.push_back({x0, ty, x1 - x0, 1});
        }
    }
    if (everything) {
        painted.resize(rectsBefore);
        painted.push_back({0, 0, targetWidth, targetHeight});
    }
}

}  // namespace torpak::window
