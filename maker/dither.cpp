#include "maker/dither.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "maker/fit.h"

namespace maker {

namespace {

// How much a pair's spread counts against its mix: the pattern stays as quiet as it can.
constexpr float quietness = 0.005f;
// 1.5 of 0..255 in each channel, squared and summed.
constexpr float closeEnough = 3 * (1.5f / 255) * (1.5f / 255);

// How many of `n` pixels take q for a mean of p and q nearest to `target`.
inline int shareOf(const float* target, const Candidate* p, const Candidate* q, int n) {
    const float spread = squaredDistance(p->rgb, q->rgb);
    if (spread == 0) return 0;
    float along = 0;
    for (int c = 0; c < 3; ++c) along += (target[c] - p->rgb[c]) * (q->rgb[c] - p->rgb[c]);
    return std::clamp(static_cast<int>(std::lround(along / spread * n)), 0, n);
}

// The squared error of that mean.
inline float mixError(const float* target, const Candidate* p, const Candidate* q, int n) {
    const int share = shareOf(target, p, q, n);
    float mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = p->rgb[c] + (q->rgb[c] - p->rgb[c]) * share / n;
    return squaredDistance(target, mean);
}

// The pair of colours whose mix comes nearest to `target`, the darker
// first: the pair and the ratio, in steps of 1 / 16, that cost least in
// the squared error of their mean plus a share of their squared distance
// (so that the pattern stays as quiet as it can).
inline std::pair<const Candidate*, const Candidate*> pairFor(const float* target,
                                                             const std::vector<Candidate>& colours) {
    // By distance to the target: the pairs worth trying come first.
    std::vector<std::pair<float, uint16_t>> byDistance(colours.size());
    for (size_t k = 0; k < colours.size(); ++k)
        byDistance[k] = {squaredDistance(target, colours[k].rgb), static_cast<uint16_t>(k)};
    std::sort(byDistance.begin(), byDistance.end());
    const size_t pairsFrom = std::min<size_t>(byDistance.size(), 48);
    const Candidate* first = &colours[byDistance[0].second];
    const Candidate* second = first;
    float best = byDistance[0].first;
    // A pair whose mean is near the target spans at least its nearer colour's distance.
    for (size_t a = 0; a < pairsFrom && quietness * byDistance[a].first < best; ++a)
        for (size_t b = a + 1; b < byDistance.size(); ++b) {
            // The two are at least this far apart, and further for every b after.
            const float apart = std::sqrt(byDistance[b].first) - std::sqrt(byDistance[a].first);
            if (quietness * apart * apart >= best) break;
            const Candidate* p = &colours[byDistance[a].second];
            const Candidate* q = &colours[byDistance[b].second];
            const float spread = squaredDistance(p->rgb, q->rgb);
            if (quietness * spread >= best) continue;
            const float cost = mixError(target, p, q, 16) + quietness * spread;
            if (cost >= best) continue;
            best = cost;
            first = p;
            second = q;
        }
    const auto lightness = [](const Candidate* c) { return lumaOf(c->rgb[0], c->rgb[1], c->rgb[2]); };
    if (lightness(second) < lightness(first)) std::swap(first, second);
    return {first, second};
}

// No channel steps by more than Patterns::flatStep from pixel (x, y) to a pixel around it.
inline bool flatAt(const ScreenImage& encoded, const Flags& shimmer, int x, int y) {
    const size_t i = static_cast<size_t>(y) * screenWidth + x;
    if (shimmer[i]) return false;
    for (int v = std::max(0, y - 1); v <= std::min(screenHeight - 1, y + 1); ++v)
        for (int u = std::max(0, x - 1); u <= std::min(screenWidth - 1, x + 1); ++u)
            for (int c = 0; c < 3; ++c)
                if (std::fabs(encoded.at(static_cast<size_t>(v) * screenWidth + u)[c] - encoded.at(i)[c]) >
                    Patterns::flatStep)
                    return false;
    return true;
}

// How far the 4 x 4 block at (bx, by) shown in `in` misses its mean in
// `encoded`: the absolute differences of the channels' sums, 0..255, added.
inline float blockMiss(const Palette8& palette, const Indices& in, const ScreenImage& encoded, int bx, int by) {
    float shown[3], wanted[3];
    blockSums(
        palette, in, bx, by, [&](size_t i, int c) { return encoded.at(i)[c] * 255; }, shown, wanted);
    return std::fabs(shown[0] - wanted[0]) + std::fabs(shown[1] - wanted[1]) + std::fabs(shown[2] - wanted[2]);
}

}   // namespace

Patterns::Patterns(const ScreenImage& encoded, const Flags& shimmer, const std::vector<Candidate>& colours)
    : flat_(screenPixels) {
    static constexpr uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    static constexpr uint8_t byRow[4] = {0, 2, 1, 3};
    // Flat parts repeat their colours: each pair is looked for once, to 6 bits
    // a channel, and found again through its slot (1 + its place in `pairs`).
    std::vector<std::pair<const Candidate*, const Candidate*>> pairs;
    std::vector<uint32_t> slots(1u << 18);
    for (int by = 0; by < screenHeight; by += 4)
        for (int bx = 0; bx < screenWidth; bx += 4) {
            // A block all flat, one mix for the whole of it: its mean.
            float target[3] = {0, 0, 0};
            bool flat = true;
            for (int y = by; y < by + 4 && flat; ++y)
                for (int x = bx; x < bx + 4 && flat; ++x) {
                    flat = flatAt(encoded, shimmer, x, y);
                    for (int c = 0; c < 3; ++c)
                        target[c] += encoded.at(static_cast<size_t>(y) * screenWidth + x)[c] / 16;
                }
            if (!flat) continue;
            uint32_t key = 0;
            for (int c = 0; c < 3; ++c)
                key = key << 6 | static_cast<uint32_t>(std::clamp(std::lround(target[c] * 63), 0L, 63L));
            if (slots[key] == 0) {
                pairs.push_back(pairFor(target, colours));
                slots[key] = static_cast<uint32_t>(pairs.size());
            }
            const auto [p, q] = pairs[slots[key] - 1];
            // Only where the pattern's mean comes as near as diffusion would.
            if (mixError(target, p, q, 16) > closeEnough) continue;
            any_ = true;
            const int fine = shareOf(target, p, q, 16), coarse = shareOf(target, p, q, 4);
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    const size_t i = static_cast<size_t>(y) * screenWidth + x;
                    flat_[i] = 1;
                    fine_[i] = (bayer[y % 4][x % 4] < 16 - fine ? p : q)->index;
                    lines_[i] = (byRow[y % 4] < 4 - coarse ? p : q)->index;
                }
        }
}

void Patterns::lay(Pattern pattern, const Indices* plain, const ScreenImage& encoded, Flags& fixed,
                   Indices& indices) const {
    const Palette8 palette = startupPalette();
    const Indices& laid = pattern == Pattern::fine ? fine_ : lines_;
    for (int by = 0; by < screenHeight; by += 4)
        for (int bx = 0; bx < screenWidth; bx += 4) {
            if (!flat_[static_cast<size_t>(by) * screenWidth + bx] ||
                (plain && blockMiss(palette, laid, encoded, bx, by) > blockMiss(palette, *plain, encoded, bx, by)))
                continue;
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    const size_t i = static_cast<size_t>(y) * screenWidth + x;
                    fixed[i] = 1;
                    indices[i] = laid[i];
                }
        }
}

}   // namespace maker
