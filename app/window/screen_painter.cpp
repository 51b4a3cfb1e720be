/*
 * Keeps the last converted screen as palette indices plus one map of ready target pixels per
 * palette, and repaints only what changed colour. convert compares a refresh with the kept screen
 * and leaves a bit mask per line; paint turns the masks into runs, widens them by the column
 * layout and returns the rectangle it touched. The masks tell the latest convert from the one
 * before, so a partial paint needs a target that already shows the earlier screen. A new target
 * size makes paint lay out again and draw everything.
 */
#include "app/window/screen_painter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "formats/resample.h"
#include "pc/palette.h"

namespace torpak::window {

namespace {

// Changed pixels this close together are repainted as one run.
constexpr int runGap = 4;

}   // namespace

// The side that limits the picture is kept whole and the other rounded to the nearest pixel:
// 1366x768 gives (768 * 8 + 3) / 6 = 1024 wide, at x = 171. An empty target gives an empty
// rectangle.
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

// The pitch counts pixels, not bytes. An empty `inside` at 0, 0 leaves no row to spare, so the
// whole target is filled.
void fillAround(uint32_t* target, int pitch, int width, int height, const Rect& inside, uint32_t colour) {
    for (int y = 0; y < height; ++y) {
        uint32_t* row = target + static_cast<std::ptrdiff_t>(y) * pitch;
        if (y < inside.y || y >= inside.y + inside.h) {
            std::fill(row, row + width, colour);
        } else {
            std::fill(row, row + inside.x, colour);
            std::fill(row + inside.x + inside.w, row + width, colour);
        }
    }
}

// A size that fits the usable area is taken as it is. Otherwise it becomes the 4:3 box in nine
// tenths of that area: 1280x720 usable gives 1152x648, hence 864x648. The floor of 320x240 holds
// even when the usable area is smaller.
Rect firstWindowSize(int width, int height, int usableWidth, int usableHeight) {
    if (width <= usableWidth && height <= usableHeight) return {0, 0, width, height};
    const Rect fit = fitFourByThree(usableWidth * 9 / 10, usableHeight * 9 / 10);
    return {0, 0, std::max(fit.w, 320), std::max(fit.h, 240)};
}

// Which palette entries show another colour in the fresh palette than in the shown one.
const ScreenPainter::Difference& ScreenPainter::differingEntries(uint16_t fresh, uint16_t shown) {
    // Many lines share the same pair of palettes, so each pair is compared once per convert.
    // `fresh` numbers a map in freshMaps_, which must be filled by now, while `shown` numbers one
    // in maps_, still the earlier screen's.
    for (const Difference& d : differences_)
        if (d.fresh == fresh && d.shown == shown) return d;
    Difference& d = differences_.emplace_back();
    d.fresh = fresh;
    d.shown = shown;
    const Map& now = freshMaps_[fresh];
    const Map& before = maps_[shown];
    int first = 256, last = -1, count = 0;
    for (int c = 0; c < 256; ++c) {
        d.entries[c] = now[c] != before[c];
        if (d.entries[c]) {
            first = std::min(first, c);
            last = c;
            ++count;
        }
    }
    d.any = count > 0;
    // Entries 16, 17 and 20 give a count of 3 over a range of 5: not contiguous, so the caller has
    // to weed out 18 and 19.
    d.contiguous = d.any && count == last - first + 1;
    d.first = static_cast<uint8_t>(d.any ? first : 0);
    d.last = static_cast<uint8_t>(d.any ? last : 0);
    return d;
}

namespace {

// The pixels of a line whose palette index lies in first..last (the ramp's
// entries, as a rule), sixteen at a time.
void markRange(const uint8_t* indices, uint8_t first, uint8_t last, uint64_t* mask) {
#ifdef __SSE2__
    // Subtracting `first` wraps below zero, so one unsigned comparison tests both ends: for 16..31
    // the span is 15, and index 10 becomes 250, outside. SSE2 lacks an unsigned "at most", hence
    // the maximum compared with the span. The bits are ORed in, so the caller clears the mask
    // first.
    const __m128i low = _mm_set1_epi8(static_cast<char>(first));
    const __m128i span = _mm_set1_epi8(static_cast<char>(last - first));
    for (int x = 0; x < ScreenPainter::width; x += 16) {
        const __m128i offset = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + x)), low);
        const __m128i inside = _mm_cmpeq_epi8(_mm_max_epu8(offset, span), span);   // offset <= span, unsigned
        mask[x / 64] |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(inside))} << (x % 64);
    }
#else
    for (int x = 0; x < ScreenPainter::width; ++x)
        if (static_cast<uint8_t>(indices[x] - first) <= last - first) mask[x / 64] |= uint64_t{1} << (x % 64);
#endif
}

}   // namespace

bool ScreenPainter::lineChanged(int l) const {
    for (uint64_t word : changed_[l])
        if (word) return true;
    return false;
}

bool ScreenPainter::convert(const vpc::Refresh& refresh, const PixelFormat& format) {
    if (!(format == format_)) {
        // The kept maps hold pixels of the old format, so they can't be compared with new ones;
        // every line then counts as changed.
        format_ = format;
        valid_ = false;
    }
    // The 64 levels of each DAC channel, already placed in the target's pixel.
    std::array<uint32_t, 64> red, green, blue;
    for (uint8_t level = 0; level < 64; ++level) {
        const uint8_t v = pc::dacLevelTo8Bit(level);
        red[level] = format.pixel(v, 0, 0);
        green[level] = format.pixel(0, v, 0);
        blue[level] = format.pixel(0, 0, v);
    }
    freshMaps_.resize(refresh.palettes.size());
    freshMapped_.assign(refresh.palettes.size(), false);
    // The cached pairs number maps of the previous convert, and those numbers mean other palettes
    // now.
    differences_.clear();
    preparedLine_ = -1;
    firstChanged_ = lines;
    lastChanged_ = -1;

    for (int l = 0; l < lines; ++l) {
        const uint16_t palette = refresh.paletteOfLine[l];
        // Maps are built only for palettes that some line uses; the others keep stale contents
        // that no line refers to.
        if (!freshMapped_[palette]) {
            const pc::DacLevels& dac = refresh.palettes[palette];
            Map& map = freshMaps_[palette];
            for (int c = 0; c < 256; ++c)
                map[c] = red[dac[c * 3] & 63] | green[dac[c * 3 + 1] & 63] | blue[dac[c * 3 + 2] & 63];
            freshMapped_[palette] = true;
        }
        const uint8_t* fresh = &refresh.indices[l * width];
        uint8_t* shown = &indices_[l * width];
        LineMask& mask = changed_[l];
        // Each row is scanned twice; mostly both scans see the same bytes and colours.
        const bool freshSameAsAbove =
            l > 0 && palette == refresh.paletteOfLine[l - 1] && std::memcmp(fresh, fresh - width, width) == 0;
        if (!valid_) {
            mask.fill(~uint64_t{0});
            std::memcpy(shown, fresh, width);
        } else if (freshSameAsAbove && sameAsAbove_[l]) {
            mask = changed_[l - 1];   // like the line above now and before: it changed as that one did
            std::memcpy(shown, fresh, width);
        } else if (std::memcmp(fresh, shown, width) == 0) {
            // The same bytes: only entries whose colour moved matter (the ramp, mostly).
            mask.fill(0);
            // mapOfLine_[l] still names the earlier screen's palette here; it is overwritten only
            // after the comparisons.
            const Difference& moved = differingEntries(palette, mapOfLine_[l]);
            if (moved.any) markRange(fresh, moved.first, moved.last, mask.data());
            if (moved.any && !moved.contiguous) {
                // Entries in the range that kept their colour: their pixels are not changes.
                for (int w = 0; w < maskWords; ++w)
                    for (uint64_t bits = mask[w]; bits; bits &= bits - 1) {
                        // `bits` is a copy, so clearing in mask[w] doesn't disturb the loop.
                        const int x = w * 64 + __builtin_ctzll(bits);
                        if (!moved.entries[fresh[x]]) mask[w] &= ~(uint64_t{1} << (x % 64));
                    }
            }
        } else {
            mask.fill(0);
            const Map& now = freshMaps_[palette];
            const Map& before = maps_[mapOfLine_[l]];
            // Colours are compared, not indices: a pixel whose new index shows the old colour is
            // no change. The kept indices are needed for this, so the copy over them comes after.
            for (int x = 0; x < width; ++x)
                if (now[fresh[x]] != before[shown[x]]) mask[x / 64] |= uint64_t{1} << (x % 64);
            std::memcpy(shown, fresh, width);
        }
        sameAsAbove_[l] = freshSameAsAbove;
        mapOfLine_[l] = palette;
        if (lineChanged(l)) {
            firstChanged_ = std::min(firstChanged_, l);
            lastChanged_ = l;
        }
    }
    // Only now may the fresh maps replace the shown ones, since every line above still compared
    // against the old set. The numbers in mapOfLine_ refer to the new set from here on.
    maps_.swap(freshMaps_);
    valid_ = true;
    return lastChanged_ >= 0;
}

void ScreenPainter::line(int l, uint32_t* out) const {
    const Map& map = maps_[mapOfLine_[l]];
    const uint8_t* src = &indices_[l * width];
    for (int x = 0; x < width; ++x) out[x] = map[src[x]];
}

// The channels are taken out of the target's format by its shifts and packed as 0xRRGGBB, with the
// top byte zero.
std::vector<uint32_t> ScreenPainter::rgb() const {
    std::vector<uint32_t> out(static_cast<size_t>(width) * lines);
    for (int l = 0; l < lines; ++l) line(l, &out[static_cast<size_t>(l) * width]);
    for (uint32_t& p : out)
        p = ((p >> format_.redShift) & 0xFF) << 16 | ((p >> format_.greenShift) & 0xFF) << 8 |
            ((p >> format_.blueShift) & 0xFF);
    return out;
}

void ScreenPainter::layout(int targetWidth, int targetHeight) {
    targetWidth_ = targetWidth;
    targetHeight_ = targetHeight;
    picture_ = fitFourByThree(targetWidth, targetHeight);
    // Each target pixel shows the source pixel under its centre.
    lineOfRow_ = formats::nearestPlaces(lines, picture_.h);
    // Counts how many target columns show each source column: 3 each for a picture 960 wide, a mix
    // of 2 and 3 at 800, and 0 for some when the picture is narrower than the source.
    columnRepeat_.assign(width, 0);
    for (int column : formats::nearestPlaces(width, picture_.w)) ++columnRepeat_[column];
    // Running sums, one more than there are columns, so that a run's end can be looked up even
    // when it is the line's end. At triple width, column 10 starts at 30. Sixteen bits hold
    // pictures up to 65535 wide.
    columnStart_.assign(width + 1, 0);
    for (int c = 0; c < width; ++c) columnStart_[c + 1] = static_cast<uint16_t>(columnStart_[c] + columnRepeat_[c]);
    // Zero means the repeats differ, which sends paint to the general expand.
    uniformRepeat_ =
        std::all_of(columnRepeat_.begin(), columnRepeat_.end(), [&](uint16_t r) { return r == columnRepeat_[0]; })
            ? columnRepeat_[0]
            : 0;
}

namespace {

// `count` pixels, each `n` target pixels wide.
template <int n>
void expandUniform(const uint32_t* src, int count, uint32_t* out) {
    for (int x = 0; x < count; ++x) {
        const uint32_t v = src[x];
        for (int r = 0; r < n; ++r) out[r] = v;
        out += n;
    }
}

#ifdef __SSE2__
// The 960-wide window's case: four pixels to three 16-byte stores.
template <>
void expandUniform<3>(const uint32_t* src, int count, uint32_t* out) {
    int x = 0;
    for (; x + 4 <= count; x += 4, src += 4, out += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        // _MM_SHUFFLE names the highest lane first, so pixels a b c d come out as aaab, bbcc,
        // cddd: exactly twelve, with nothing written past the run.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    }
    for (; x < count; ++x, ++src, out += 3) out[0] = out[1] = out[2] = *src;
}

template <>
void expandUniform<2>(const uint32_t* src, int count, uint32_t* out) {
    int x = 0;
    for (; x + 4 <= count; x += 4, src += 4, out += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi32(v, v));
    }
    for (; x < count; ++x, ++src, out += 2) out[0] = out[1] = *src;
}
#endif

// A repeat of 0 writes nothing, which keeps `out` in step with columnStart_ when the picture is
// shrunk.
void expand(const uint32_t* src, int count, uint32_t* out, const uint16_t* repeat) {
    for (int x = 0; x < count; ++x) {
        const uint32_t v = src[x];
        for (int r = repeat[x]; r != 0; --r) *out++ = v;
    }
}

}   // namespace

// The runs of changed pixels of `line` (or all of it), with their colours.
void ScreenPainter::prepareLine(int l, bool whole) {
    // Several target rows may show one line, so its runs and colours are kept for the next row.
    // The test ignores `whole`, which is why paint forgets the kept line before it starts.
    if (preparedLine_ == l) return;
    preparedLine_ = l;
    runs_.clear();
    if (whole) {
        runs_.push_back({0, width});
    } else {
        // Runs of set bits, word by word; runs that (nearly) touch join up.
        for (int w = 0; w < maskWords; ++w) {
            uint64_t bits = changed_[l][w];
            while (bits) {
                const int start = __builtin_ctzll(bits);
                // The ones after `start` become zeros, so counting them gives the run's length.
                // For 0x73 the runs are 0..2 and 4..7 (ends excluded); their gap of 2 is below
                // runGap, so they join as 0..7. `rest` is zero only for a word of all ones.
                const uint64_t rest = ~(bits >> start);
                const int length = rest ? __builtin_ctzll(rest) : 64 - start;
                const int from = w * 64 + start, to = from + length;
                if (!runs_.empty() && from - runs_.back().to < runGap)
                    runs_.back().to = static_cast<uint16_t>(to);
                else
                    runs_.push_back({static_cast<uint16_t>(from), static_cast<uint16_t>(to)});
                // A shift by 64 is undefined, so a run that reaches the word's end clears the bits
                // directly. Its continuation in the next word starts at gap 0 and joins up.
                bits = start + length >= 64 ? 0 : bits & (~uint64_t{0} << (start + length));
            }
        }
    }
    const Map& map = maps_[mapOfLine_[l]];
    const uint8_t* src = &indices_[l * width];
    // Colours sit at their source column, and only those inside runs are filled. Unchanged pixels
    // bridged by a joined run get their current colour, so repainting them alters nothing.
    for (const Run& run : runs_)
        for (int x = run.from; x < run.to; ++x) colours_[x] = map[src[x]];
}

Rect ScreenPainter::paint(uint32_t* target, int pitch, int targetWidth, int targetHeight, bool everything) {
    if (targetWidth != targetWidth_ || targetHeight != targetHeight_) {
        layout(targetWidth, targetHeight);
        everything = true;
    }
    const Rect whole{0, 0, targetWidth, targetHeight};
    if (picture_.w == 0) return {};
    const uint32_t black = format_.pixel(0, 0, 0);
    if (everything) {
        // Before the first convert there is no picture to leave out, so the whole target goes
        // black.
        fillAround(target, pitch, targetWidth, targetHeight, valid_ ? picture_ : Rect{}, black);
        if (!valid_) return whole;
    }
    if (!valid_) return {};

    int left = targetWidth, right = 0, top = targetHeight, bottom = -1;
    preparedLine_ = -1;
    for (int y = 0; y < picture_.h; ++y) {
        const int l = lineOfRow_[y];
        // Skipping unchanged lines also guarantees at least one run below, which front() and
        // back() need.
        if (!everything && !lineChanged(l)) continue;
        prepareLine(l, everything);
        const int ty = picture_.y + y;
        uint32_t* out = target + static_cast<std::ptrdiff_t>(ty) * pitch + picture_.x;
        for (const Run& run : runs_) {
            const int count = run.to - run.from;
            uint32_t* at = out + columnStart_[run.from];
            const uint32_t* colours = &colours_[run.from];
            switch (uniformRepeat_) {
                case 1:
                    std::memcpy(at, colours, static_cast<size_t>(count) * sizeof(uint32_t));
                    break;
                case 2:
                    expandUniform<2>(colours, count, at);
                    break;
                case 3:
                    expandUniform<3>(colours, count, at);
                    break;
                case 4:
                    expandUniform<4>(colours, count, at);
                    break;
                default:
                    expand(colours, count, at, &columnRepeat_[run.from]);
                    break;
            }
        }
        // Runs go from left to right, so the first one's start and the last one's end bound the
        // row.
        left = std::min(left, picture_.x + columnStart_[runs_.front().from]);
        right = std::max(right, picture_.x + columnStart_[runs_.back().to]);
        top = std::min(top, ty);
        bottom = ty;
    }
    if (everything) return whole;
    // `bottom` stays -1 when no row was painted, also when the changed lines have no row in a
    // shrunken picture.
    return bottom < 0 ? Rect{} : Rect{left, top, right - left, bottom - top + 1};
}

}   // namespace torpak::window
