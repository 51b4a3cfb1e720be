#include "maker/make.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "formats/error.h"
#include "maker/font.h"

namespace maker {

namespace {

const std::array<float, 256>& linearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double s = v / 255.0;
            t[v] = static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// For one screen axis: the source pixels each screen pixel covers and by how
// much, the weights of one screen pixel summing to 1 (area averaging). Screen
// pixel j's are taps[first[j]] up to taps[first[j + 1]], in the source's order.
struct AxisWeights {
    std::vector<std::pair<int, float>> taps;
    std::vector<int> first;
};

AxisWeights axisWeights(double sourceStart, double sourceLength, int screenLength, int sourceSize) {
    // A screen pixel covers `step` source pixels and parts of two more at the
    // most: fewer than sourceLength + 2 x screenLength taps in all, which the
    // list (twice the source's and the screen's sizes) holds with room over.
    AxisWeights weights{std::vector<std::pair<int, float>>(2 * (static_cast<size_t>(sourceSize) + screenLength)),
                        std::vector<int>(screenLength + 1)};
    const double step = sourceLength / screenLength;
    int n = 0;
    for (int j = 0; j < screenLength; ++j) {
        const double a = sourceStart + j * step, b = a + step;
        double total = 0;
        for (int i = std::max(0, static_cast<int>(std::floor(a))); i < sourceSize && i < b; ++i) {
            const double overlap = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
            if (overlap <= 0) continue;
            weights.taps[n++] = {i, static_cast<float>(overlap)};
            total += overlap;
        }
        weights.first[j + 1] = n;
        for (int t = weights.first[j]; t < n; ++t)
            weights.taps[t].second = static_cast<float>(weights.taps[t].second / total);
    }
    return weights;
}

float luma(const float* linear) {
    return 0.2126f * toSrgb(linear[0]) + 0.7152f * toSrgb(linear[1]) + 0.0722f * toSrgb(linear[2]);
}

// The ramp entry for a shimmering pixel: its brightness above the threshold
// spread over the 16 entries in the order the ramp turns through them.
uint8_t rampEntryFor(float brightness, int threshold) {
    const float span = 256.0f - threshold;
    const int step = std::clamp(static_cast<int>((brightness - threshold) * 16 / span), 0, 15);
    return static_cast<uint8_t>(contract::firstRampColour + step);
}

}   // namespace

// A colour the mapping may use.
struct Candidate {
    uint8_t index;
    float rgb[3];
    float startCost;   // bytes a run of it starts with, on average
};

namespace {

// The colours the picture may use, each colour once (the cheapest index).
std::vector<Candidate> candidates() {
    const Palette8 palette = startupPalette();
    Candidate list[256];
    int n = 0;
    for (int i = 0; i < 256; ++i) {
        const uint8_t index = static_cast<uint8_t>(i);
        if (!isPlainColour(index)) continue;
        const uint8_t* p = &palette[i * 3];
        bool seen = false;
        for (int c = 0; c < n; ++c) {
            const uint8_t* q = &palette[list[c].index * 3];
            seen = seen || (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]);
        }
        if (seen) continue;
        // A lone value below C0h is one byte, a run two.
        list[n++] = {index, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f}, i < contract::runMark ? 1.5f : 2.0f};
    }
    return std::vector<Candidate>(list, list + n);
}

// How busy the source is around each pixel: the largest step to a
// neighbour, 0..1 in sRGB.
std::vector<float> detailMap(const ScreenImage& source) {
    std::vector<float> srgb(screenPixels);
    for (size_t i = 0; i < screenPixels; ++i) srgb[i] = luma(source.at(i)) / 255.0f;
    std::vector<float> detail(screenPixels);
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            const auto step = [&](size_t neighbour) { return std::fabs(srgb[i] - srgb[neighbour]); };
            float d = 0;
            if (x > 0) d = std::max(d, step(i - 1));
            if (x + 1 < screenWidth) d = std::max(d, step(i + 1));
            if (y > 0) d = std::max(d, step(i - screenWidth));
            if (y + 1 < screenHeight) d = std::max(d, step(i + screenWidth));
            detail[i] = d;
        }
    return detail;
}

}   // namespace

// Where the ramp and the rest have been decided: the fixed inputs of one
// mapping pass.
struct MappingPlan {
    const ScreenImage& source;
    const Flags& shimmer;
    const Indices& rampIndices;
    std::vector<float> runWeight;   // per pixel: how strongly runs are kept
    std::vector<Candidate> colours;
    bool diffuse = true;
};

// One pass of the mapping: serpentine error diffusion (Floyd-Steinberg
// weights, over 0..1 sRGB values, as the colour error averages them) where each pixel takes the colour that costs
// least in squared error plus `lambda` times the bytes it adds to the
// run-length data. lambda 0 dithers every pixel; larger keeps longer runs.
void mapGreedily(const MappingPlan& plan, float lambda, Indices& out) {
    std::vector<float> error(2 * (screenWidth + 2) * 3, 0.0f);
    auto row = [&](int y) { return &error[static_cast<size_t>(y & 1) * (screenWidth + 2) * 3]; };
    for (int y = 0; y < screenHeight; ++y) {
        float* here = row(y);
        float* below = row(y + 1);
        std::fill(below, below + (screenWidth + 2) * 3, 0.0f);
        const bool leftToRight = (y & 1) == 0;
        int previous = -1, run = 0;
        for (int k = 0; k < screenWidth; ++k) {
            const int x = leftToRight ? k : screenWidth - 1 - k;
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            if (plan.shimmer[i]) {
                out[i] = plan.rampIndices[i];
                run = out[i] == previous ? run + 1 : 1;
                previous = out[i];
                continue;
            }
            const float* s = plan.source.at(i);
            float* e = &here[(x + 1) * 3];
            float target[3];
            for (int c = 0; c < 3; ++c) target[c] = std::clamp(s[c] + (plan.diffuse ? e[c] : 0.0f), -0.05f, 1.05f);
            const float weight = lambda * plan.runWeight[i];
            const Candidate* best = nullptr;
            float bestScore = 1e30f;
            for (const Candidate& c : plan.colours) {
                const float dr = target[0] - c.rgb[0], dg = target[1] - c.rgb[1], db = target[2] - c.rgb[2];
                const bool extends = c.index == previous && run < contract::longestRun;
                const float score = dr * dr + dg * dg + db * db + (extends ? 0.0f : weight * c.startCost);
                if (score < bestScore) {
                    bestScore = score;
                    best = &c;
                }
            }
            out[i] = best->index;
            run = best->index == previous ? run + 1 : 1;
            previous = best->index;
            if (!plan.diffuse) continue;
            const int ahead = leftToRight ? 1 : -1;
            for (int c = 0; c < 3; ++c) {
                const float q = target[c] - best->rgb[c];
                here[(x + 1 + ahead) * 3 + c] += q * 7 / 16;
                below[(x + 1 - ahead) * 3 + c] += q * 3 / 16;
                below[(x + 1) * 3 + c] += q * 5 / 16;
                below[(x + 1 + ahead) * 3 + c] += q * 1 / 16;
            }
        }
    }
}

namespace {

// Puts `item` among the `count` items of `list`, the smallest so far in the
// strict total order `before`, in that order, keeping at most `room` of them:
// the few smallest of many, with no sort.
template <class T, class Before>
void keepSmallest(T* list, int& count, int room, const T& item, Before before) {
    int at = count;
    if (count < room) {
        ++count;
    } else {
        if (!before(item, list[room - 1])) return;
        at = room - 1;
    }
    for (; at > 0 && before(item, list[at - 1]); --at) list[at] = list[at - 1];
    list[at] = item;
}

// The colours nearest to each cell of a grid over the targets the error
// diffusion can ask for: where a trellis step looks for a new run's colour.
class NearestColours {
public:
    static constexpr int cells = 24;   // a side
    static constexpr int kept = 10;    // colours a cell lists

    explicit NearestColours(const std::vector<Candidate>& colours) : lists_(cells * cells * cells * kept) {
        for (int r = 0; r < cells; ++r)
            for (int g = 0; g < cells; ++g)
                for (int b = 0; b < cells; ++b) {
                    const float centre[3] = {valueOf(r), valueOf(g), valueOf(b)};
                    // By distance, then candidate.
                    std::pair<float, uint16_t> nearest[kept];
                    int n = 0;
                    for (size_t k = 0; k < colours.size(); ++k) {
                        float d = 0;
                        for (int c = 0; c < 3; ++c) d += (centre[c] - colours[k].rgb[c]) * (centre[c] - colours[k].rgb[c]);
                        keepSmallest(nearest, n, kept, {d, static_cast<uint16_t>(k)}, std::less<>());
                    }
                    uint16_t* list = &lists_[((static_cast<size_t>(r) * cells + g) * cells + b) * kept];
                    for (int k = 0; k < kept; ++k) list[k] = nearest[std::min(k, n - 1)].second;
                }
    }
    // `kept` candidate numbers for a target (0..1 sRGB, a little beyond allowed).
    const uint16_t* near(const float* target) const {
        const int r = cellOf(target[0]), g = cellOf(target[1]), b = cellOf(target[2]);
        return &lists_[((static_cast<size_t>(r) * cells + g) * cells + b) * kept];
    }

private:
    static constexpr float low = -0.05f, high = 1.05f;
    static float valueOf(int cell) { return low + (cell + 0.5f) * (high - low) / cells; }
    static int cellOf(float v) { return std::clamp(static_cast<int>((v - low) * cells / (high - low)), 0, cells - 1); }
    std::vector<uint16_t> lists_;
};

// One pass of the mapping as a rate-distortion search along each row: a
// trellis whose states are the colour of the run under way, each the
// cheapest path to it in squared error plus `lambda` times the bytes of its
// run-length code. A step extends a live run or starts a new one from the
// cheapest state, in a colour near its target; the cheapest few states live
// on, and the cheapest at the row's end is the row.
//
// The error is diffused within the 4 x 4 blocks the colour error averages
// over: along a block's row, what its pixels so far missed is spread over
// those still to come (each path carrying its own), and what a block's rows
// missed is spread over its rows below (and what a block missed over the
// block below). lambda 0 dithers every pixel; larger keeps longer runs.
void mapColoursByTrellis(const MappingPlan& plan, const NearestColours& nearest, float lambda, Indices& out) {
    constexpr int live = 8;   // states kept a step
    constexpr int block = 4;
    constexpr int width = screenWidth;
    struct State {
        float cost;
        float missed[3];   // along the block's row so far, wanted less shown
        int16_t colour;    // candidate number, or -1 - index for a ramp pixel
        uint8_t run;       // pixels of the run under way, 1..63
        int16_t from;      // its state at the previous step
    };
    std::vector<State> states(static_cast<size_t>(width) * live);
    std::array<int, width> count{};
    std::array<State, live + NearestColours::kept> steps;
    // Per block of the row of blocks: shown less wanted, summed over its rows
    // done; per pixel of the row: what it should show, its block's error shared out.
    std::vector<float> blockError(width / block * 3), wanted(width * 3);
    // Bytes as the encoder counts them: a run starts as a code of one pixel,
    // and a lone value below C0h grows by a byte into a run of two.
    const auto codeStart = [](uint8_t index) { return static_cast<float>(formats::codeBytes(1, index)); };
    const auto grows = [](uint8_t index, uint8_t run) {
        return run == 1 ? static_cast<float>(formats::codeBytes(2, index) - formats::codeBytes(1, index)) : 0.0f;
    };
    for (int y = 0; y < screenHeight; ++y) {
        const bool leftToRight = (y & 1) == 0;
        const int rowsLeft = block - y % block;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                wanted[x * 3 + c] = plan.source.at(static_cast<size_t>(y) * width + x)[c] -
                                    (plan.diffuse ? blockError[x / block * 3 + c] / rowsLeft / block : 0.0f);
        for (int k = 0; k < width; ++k) {
            const int x = leftToRight ? k : width - 1 - k;
            const size_t i = static_cast<size_t>(y) * width + x;
            State* here = &states[static_cast<size_t>(k) * live];
            const State* before = k > 0 ? &states[static_cast<size_t>(k - 1) * live] : nullptr;
            const int previous = k > 0 ? count[k - 1] : 0;
            int best = 0;   // the cheapest state before: where a new run starts from
            for (int s = 1; s < previous; ++s)
                if (before[s].cost < before[best].cost) best = s;
            static constexpr State origin{0, {0, 0, 0}, 0, 0, 0};
            const State& from = k > 0 ? before[best] : origin;
            const float weight = lambda * plan.runWeight[i];
            const int toCome = leftToRight ? block - x % block : x % block + 1;   // in the block's row, this one included
            if (plan.shimmer[i]) {
                // A ramp pixel: every path takes it, and it counts for nothing in its block.
                const uint8_t index = plan.rampIndices[i];
                const int16_t colour = static_cast<int16_t>(-1 - index);
                State chosen = from;
                chosen.cost += weight * codeStart(index);
                chosen.colour = colour;
                chosen.run = 1;
                chosen.from = static_cast<int16_t>(best);
                for (int s = 0; s < previous; ++s) {
                    const State& p = before[s];
                    if (p.colour != colour || p.run == contract::longestRun) continue;
                    if (p.cost + weight * grows(index, p.run) < chosen.cost) {
                        chosen = p;
                        chosen.cost += weight * grows(index, p.run);
                        chosen.run = static_cast<uint8_t>(p.run + 1);
                        chosen.from = static_cast<int16_t>(s);
                    }
                }
                if (toCome == 1) std::fill(chosen.missed, chosen.missed + 3, 0.0f);
                here[0] = chosen;
                count[k] = 1;
                continue;
            }
            const float* want = &wanted[x * 3];
            const auto targetOf = [&](const State& p, float* target) {
                for (int c = 0; c < 3; ++c) target[c] = std::clamp(want[c] + p.missed[c] / toCome, -0.05f, 1.05f);
            };
            const auto step = [&](const State& p, const float* target, int16_t colour, float cost, uint8_t run, int s) {
                const float* rgb = plan.colours[colour].rgb;
                State st{cost, {}, colour, run, static_cast<int16_t>(s)};
                for (int c = 0; c < 3; ++c) {
                    const float q = target[c] - rgb[c];
                    st.cost += q * q;
                    st.missed[c] = toCome == 1 || !plan.diffuse ? 0.0f : p.missed[c] + want[c] - rgb[c];
                }
                return st;
            };
            // Runs under way, one pixel longer: each in a colour of its own, as the states before.
            int n = 0;
            for (int s = 0; s < previous; ++s) {
                const State& p = before[s];
                if (p.colour < 0) continue;
                float target[3];
                targetOf(p, target);
                const uint8_t index = plan.colours[p.colour].index;
                if (p.run == contract::longestRun)
                    steps[n++] = step(p, target, p.colour, p.cost + weight * codeStart(index), 1, s);
                else
                    steps[n++] = step(p, target, p.colour, p.cost + weight * grows(index, p.run),
                                      static_cast<uint8_t>(p.run + 1), s);
            }
            const int extended = n;
            // New runs from the cheapest state, in the colours nearest its target; in the colour of
            // a run under way, the cheaper step of the two (by cost, then the state it comes from).
            float target[3];
            targetOf(from, target);
            const uint16_t* near = nearest.near(target);
            for (int m = 0; m < NearestColours::kept; ++m) {
                const int16_t colour = static_cast<int16_t>(near[m]);
                if (m > 0 && near[m] == near[m - 1]) break;
                if (k > 0 && from.colour == colour) continue;   // that is the run extended
                const State st =
                    step(from, target, colour, from.cost + weight * plan.colours[colour].startCost, 1, best);
                int same = 0;
                while (same < extended && steps[same].colour != colour) ++same;
                if (same == extended)
                    steps[n++] = st;
                else if (st.cost != steps[same].cost ? st.cost < steps[same].cost : st.from < steps[same].from)
                    steps[same] = st;
            }
            // Of those, one a colour, the cheapest few live on.
            count[k] = 0;
            for (int c = 0; c < n; ++c)
                keepSmallest(here, count[k], live, steps[c], [](const State& a, const State& b) {
                    return a.cost != b.cost ? a.cost < b.cost : a.colour < b.colour;
                });
        }
        // The cheapest path, traced back; what its blocks missed goes to their rows below.
        int s = 0;
        const State* last = &states[static_cast<size_t>(width - 1) * live];
        for (int t = 1; t < count[width - 1]; ++t)
            if (last[t].cost < last[s].cost) s = t;
        for (int k = width - 1; k >= 0; --k) {
            const State& st = states[static_cast<size_t>(k) * live + s];
            const int x = leftToRight ? k : width - 1 - k;
            const size_t i = static_cast<size_t>(y) * width + x;
            if (st.colour < 0) {
                out[i] = static_cast<uint8_t>(-1 - st.colour);
            } else {
                out[i] = plan.colours[st.colour].index;
                for (int c = 0; c < 3; ++c)
                    blockError[x / block * 3 + c] += plan.colours[st.colour].rgb[c] - plan.source.at(i)[c];
            }
            s = st.from;
        }
    }
}

// How finely the flat parts are patterned. fine: a 4 x 4 Bayer matrix over a
// mix of 16 colours, each pixel of its own (about a byte a pixel); lines: a
// mix of 4 laid by rows, each row of a flat part one run (a few bytes a row).
// Each 4 x 4 block of the screen (where the colour error is measured) holds a
// whole period, so a flat part's blocks show the mix's mean.
enum class Pattern { fine, lines };

// The 4 x 4 blocks of the screen where the picture is flat (no channel steps
// by more than flatStep, 0..1 of sRGB, between pixels a pixel apart) and a mix of
// two of the palette's colours comes within 1.5 (of 0..255) of the block's
// mean in each channel, and each such block's pixels in either pattern.
class Patterns {
public:
    static constexpr float flatStep = 0.04f;

    Patterns(const ScreenImage& encoded, const Flags& shimmer, const std::vector<Candidate>& colours)
        : flat_(screenPixels) {
        static constexpr uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        static constexpr uint8_t byRow[4] = {0, 2, 1, 3};
        // Flat parts repeat their colours: each pair is looked for once, to 6 bits a channel.
        std::unordered_map<uint32_t, std::pair<const Candidate*, const Candidate*>> pairs;
        // No channel steps by more than flatStep to a pixel around it.
        const auto flatAt = [&](int x, int y) {
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            if (shimmer[i]) return false;
            for (int v = std::max(0, y - 1); v <= std::min(screenHeight - 1, y + 1); ++v)
                for (int u = std::max(0, x - 1); u <= std::min(screenWidth - 1, x + 1); ++u)
                    for (int c = 0; c < 3; ++c)
                        if (std::fabs(encoded.at(static_cast<size_t>(v) * screenWidth + u)[c] - encoded.at(i)[c]) >
                            flatStep)
                            return false;
            return true;
        };
        for (int by = 0; by < screenHeight; by += 4)
            for (int bx = 0; bx < screenWidth; bx += 4) {
                // A block all flat, one mix for the whole of it: its mean.
                float target[3] = {0, 0, 0};
                bool flat = true;
                for (int y = by; y < by + 4 && flat; ++y)
                    for (int x = bx; x < bx + 4 && flat; ++x) {
                        flat = flatAt(x, y);
                        for (int c = 0; c < 3; ++c)
                            target[c] += encoded.at(static_cast<size_t>(y) * screenWidth + x)[c] / 16;
                    }
                if (!flat) continue;
                uint32_t key = 0;
                for (int c = 0; c < 3; ++c)
                    key = key << 6 | static_cast<uint32_t>(std::clamp(std::lround(target[c] * 63), 0L, 63L));
                auto [known, fresh] = pairs.try_emplace(key);
                if (fresh) known->second = pairFor(target, colours);
                const auto [p, q] = known->second;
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
    bool any() const { return any_; }

    // Fixes the flat blocks to `pattern`'s colours for them: all, or with
    // `plain`, those where the pattern misses the block's mean by no more
    // than `plain` does.
    void lay(Pattern pattern, const Indices* plain, const ScreenImage& encoded, Flags& fixed, Indices& indices) const {
        const Palette8 palette = startupPalette();
        const Indices& laid = pattern == Pattern::fine ? fine_ : lines_;
        const auto missed = [&](const Indices& in, int bx, int by) {
            float total = 0;
            for (int c = 0; c < 3; ++c) {
                float shown = 0, wanted = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        const size_t i = static_cast<size_t>(y) * screenWidth + x;
                        shown += palette[in[i] * 3 + c];
                        wanted += encoded.at(i)[c] * 255;
                    }
                total += std::fabs(shown - wanted);
            }
            return total;
        };
        for (int by = 0; by < screenHeight; by += 4)
            for (int bx = 0; bx < screenWidth; bx += 4) {
                if (!flat_[static_cast<size_t>(by) * screenWidth + bx] ||
                    (plain && missed(laid, bx, by) > missed(*plain, bx, by)))
                    continue;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        const size_t i = static_cast<size_t>(y) * screenWidth + x;
                        fixed[i] = 1;
                        indices[i] = laid[i];
                    }
            }
    }

private:
    // The pair of colours whose mix comes nearest to `target`, the darker
    // first: the pair and the ratio, in steps of 1 / 16, that cost least in
    // the squared error of their mean plus a share of their squared distance
    // (so that the pattern stays as quiet as it can).
    static std::pair<const Candidate*, const Candidate*> pairFor(const float* target,
                                                                 const std::vector<Candidate>& colours) {
        // By distance to the target: the pairs worth trying come first.
        std::vector<std::pair<float, uint16_t>> byDistance(colours.size());
        for (size_t k = 0; k < colours.size(); ++k)
            byDistance[k] = {distance(target, colours[k].rgb), static_cast<uint16_t>(k)};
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
                const float spread = distance(p->rgb, q->rgb);
                if (quietness * spread >= best) continue;
                const float cost = mixError(target, p, q, 16) + quietness * spread;
                if (cost >= best) continue;
                best = cost;
                first = p;
                second = q;
            }
        const auto lightness = [](const Candidate* c) {
            return 0.2126f * c->rgb[0] + 0.7152f * c->rgb[1] + 0.0722f * c->rgb[2];
        };
        if (lightness(second) < lightness(first)) std::swap(first, second);
        return {first, second};
    }
    // How many of `n` pixels take q for a mean of p and q nearest to `target`.
    static int shareOf(const float* target, const Candidate* p, const Candidate* q, int n) {
        const float spread = distance(p->rgb, q->rgb);
        if (spread == 0) return 0;
        float along = 0;
        for (int c = 0; c < 3; ++c) along += (target[c] - p->rgb[c]) * (q->rgb[c] - p->rgb[c]);
        return std::clamp(static_cast<int>(std::lround(along / spread * n)), 0, n);
    }
    // The squared error of that mean.
    static float mixError(const float* target, const Candidate* p, const Candidate* q, int n) {
        const int share = shareOf(target, p, q, n);
        float mean[3];
        for (int c = 0; c < 3; ++c) mean[c] = p->rgb[c] + (q->rgb[c] - p->rgb[c]) * share / n;
        return distance(target, mean);
    }
    static float distance(const float* a, const float* b) {
        float d = 0;
        for (int c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
        return d;
    }
    static constexpr float quietness = 0.005f;
    // 1.5 of 0..255 in each channel, squared and summed.
    static constexpr float closeEnough = 3 * (1.5f / 255) * (1.5f / 255);

    Flags flat_;   // pixels of blocks in a pattern
    Indices fine_{}, lines_{};
    bool any_ = false;
};

// The heaviest run weight a pattern's search tries: past it the runs between
// the pattern's pixels are worth more than the pattern.
constexpr float heaviestPatternWeight = 0.64f;

}   // namespace

float toLinear(uint8_t value) {
    return linearTable()[value];
}

float toSrgb(float linear) {
    const double l = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<float>(s * 255.0);
}

ScreenImage fitToScreen(const formats::Image& picture, Fit fit, Rgb8 background) {
    return fitToArea(picture, fit, background, Area{});
}

Area layoutArea(Layout layout) {
    if (layout == Layout::full) return Area{};
    const int top = contract::lastBandRow + 1;
    return Area{0, top, screenWidth, screenHeight - top};
}

namespace {

// Where fitToArea puts a picture of `width` x `height` in `area`.
Area placedIn(int width, int height, Fit fit, Area area) {
    if (fit == Fit::crop) return area;
    const double aspect = static_cast<double>(width) / height;
    const double areaAspect =
        4.0 / 3.0 * (static_cast<double>(area.width) / screenWidth) / (static_cast<double>(area.height) / screenHeight);
    int dstW = area.width, dstH = area.height;
    if (aspect > areaAspect)
        dstH = std::max(1, static_cast<int>(std::lround(area.height * areaAspect / aspect)));
    else
        dstW = std::max(1, static_cast<int>(std::lround(area.width * aspect / areaAspect)));
    return Area{area.left + (area.width - dstW) / 2, area.top + (area.height - dstH) / 2, dstW, dstH};
}

// The pixels of `placed` that the bar leaves alone: those outside the band.
long visiblePixels(Area placed) {
    const int bandTop = std::max(placed.top, static_cast<int>(contract::firstBandRow));
    const int bandBottom = std::min(placed.bottom(), contract::lastBandRow + 1);
    return static_cast<long>(placed.width) * (placed.height - std::max(0, bandBottom - bandTop));
}

}   // namespace

Area pictureAreaFor(const formats::Image& picture, Layout layout, Fit fit) {
    const Area below = layoutArea(layout);
    if (layout == Layout::full || picture.width >= picture.height) return below;
    const Area whole{};
    return visiblePixels(placedIn(picture.width, picture.height, fit, whole)) >
                   visiblePixels(placedIn(picture.width, picture.height, fit, below))
               ? whole
               : below;
}

Rgb8 nearestPlainColour(Rgb8 colour) {
    const float want[3] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
    float best = 1e30f;
    Rgb8 nearest;
    for (const Candidate& c : candidates()) {
        float d = 0;
        for (int k = 0; k < 3; ++k) d += (want[k] - c.rgb[k]) * (want[k] - c.rgb[k]);
        if (d >= best) continue;
        best = d;
        nearest = {static_cast<uint8_t>(std::lround(c.rgb[0] * 255)), static_cast<uint8_t>(std::lround(c.rgb[1] * 255)),
                   static_cast<uint8_t>(std::lround(c.rgb[2] * 255))};
    }
    return nearest;
}

Rgb8 backgroundFor(const formats::Image& picture) {
    if (picture.channels != formats::Image::rgba) return Rgb8{};
    // The mean relative luminance of the picture's pixels, each weighed by its opacity.
    double luminance = 0, opacity = 0;
    bool transparent = false;
    for (size_t i = 0; i < picture.pixels.size(); i += 4) {
        const uint8_t* p = &picture.pixels[i];
        const double a = p[3] / 255.0;
        luminance += a * (0.2126 * toLinear(p[0]) + 0.7152 * toLinear(p[1]) + 0.0722 * toLinear(p[2]));
        opacity += a;
        transparent = transparent || p[3] < 255;
    }
    if (!transparent || opacity == 0) return Rgb8{};
    // Where the contrast ratios against white and against black are equal.
    const double darkLuminance = std::sqrt(1.05 * 0.05) - 0.05;
    return luminance / opacity < darkLuminance ? Rgb8{255, 255, 255} : Rgb8{};
}

ScreenImage fitToArea(const formats::Image& picture, Fit fit, Rgb8 background, Area area, Area* placed) {
    // The screen is 4:3 to the eye, its pixels 1.2 times taller than wide;
    // the picture's pixels are square.
    const double aspect = static_cast<double>(picture.width) / picture.height;
    const double areaAspect = 4.0 / 3.0 * (static_cast<double>(area.width) / screenWidth) /
                              (static_cast<double>(area.height) / screenHeight);
    double srcX = 0, srcY = 0, srcW = picture.width, srcH = picture.height;
    if (fit == Fit::crop) {
        if (aspect > areaAspect) {
            srcW = picture.height * areaAspect;
            srcX = (picture.width - srcW) / 2;
        } else {
            srcH = picture.width / areaAspect;
            srcY = (picture.height - srcH) / 2;
        }
    }
    const Area at = placedIn(picture.width, picture.height, fit, area);
    const int left = at.left, top = at.top, dstW = at.width, dstH = at.height;
    if (placed) *placed = at;
    const AxisWeights columns = axisWeights(srcX, srcW, dstW, picture.width);
    const AxisWeights rows = axisWeights(srcY, srcH, dstH, picture.height);

    // Each screen row the sum of its source rows, each of those reduced to
    // the screen's columns once: premultiplied linear R, G, B and coverage A.
    std::vector<float> line(static_cast<size_t>(picture.width) * 4);
    std::vector<float> reduced(static_cast<size_t>(dstW) * 4), sum(reduced.size());
    int reducedRow = -1;   // the source row in `reduced`
    const auto& lin = linearTable();
    const float bg[3] = {lin[background.r], lin[background.g], lin[background.b]};
    ScreenImage out;
    for (size_t i = 0; i < screenPixels; ++i)
        for (int c = 0; c < 3; ++c) out.linear[i * 3 + c] = bg[c];
    for (int j = 0; j < dstH; ++j) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int t = rows.first[j]; t < rows.first[j + 1]; ++t) {
            const auto [y, w] = rows.taps[t];
            if (y != reducedRow) {
                for (int x = 0; x < picture.width; ++x) {
                    const uint8_t* p = picture.pixel(x, y);
                    const float a = picture.channels == formats::Image::rgba ? p[3] / 255.0f : 1.0f;
                    for (int c = 0; c < 3; ++c) line[x * 4 + c] = lin[p[c]] * a;
                    line[x * 4 + 3] = a;
                }
                for (int k = 0; k < dstW; ++k) {
                    float acc[4] = {0, 0, 0, 0};
                    for (int u = columns.first[k]; u < columns.first[k + 1]; ++u)
                        for (int c = 0; c < 4; ++c)
                            acc[c] += line[columns.taps[u].first * 4 + c] * columns.taps[u].second;
                    for (int c = 0; c < 4; ++c) reduced[k * 4 + c] = acc[c];
                }
                reducedRow = y;
            }
            for (size_t k = 0; k < sum.size(); ++k) sum[k] += reduced[k] * w;
        }
        for (int k = 0; k < dstW; ++k) {
            const float* s = &sum[static_cast<size_t>(k) * 4];
            float* o = &out.linear[(static_cast<size_t>(top + j) * screenWidth + left + k) * 3];
            for (int c = 0; c < 3; ++c) o[c] = std::clamp(s[c] + bg[c] * (1 - s[3]), 0.0f, 1.0f);
        }
    }
    return out;
}

Flags maskShimmer(const formats::Image& picture, const MakeOptions& options) {
    Flags shimmer(screenPixels);
    const formats::Image& mask = *options.shimmerMask;
    ScreenImage onScreen;
    if (mask.width == screenWidth && mask.height == screenHeight) {
        for (size_t i = 0; i < screenPixels; ++i)
            for (int c = 0; c < 3; ++c) onScreen.linear[i * 3 + c] = toLinear(mask.pixels[i * mask.channels + c]);
    } else if (options.layout == Layout::full && mask.width == picture.width && mask.height == picture.height) {
        onScreen = fitToScreen(mask, options.fit, Rgb8{});
    } else if (mask.width == picture.width && mask.height == picture.height) {
        formats::fail<MaskProblem>("a mask of the picture's size needs --layout full (below, the picture stands "
                                   "under the band); the band's own mask is 320 x 200");
    } else {
        formats::fail<MaskProblem>(formats::message({"the mask is ", mask.width, " x ", mask.height,
                                                     ", needs the picture's size (", picture.width, " x ",
                                                     picture.height, ") or 320 x 200"}));
    }
    for (int y = contract::firstBandRow; y <= contract::lastBandRow; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            shimmer[i] = luma(onScreen.at(i)) >= 128;
        }
    return shimmer;
}

namespace {

Flags shimmerOf(const ScreenImage& source, const formats::Image& picture, const MakeOptions& options,
                const ToolParts& parts) {
    if (options.shimmerMask) {
        if (!parts.mask) formats::fail<std::logic_error>("a shimmer mask to make with no part to read it");
        return parts.mask(picture, options);
    }
    Flags shimmer(screenPixels);
    if (!options.thresholdShimmer) return shimmer;
    // The band where the picture stands in it (not its letterbox): with
    // --layout full, or a portrait picture below.
    const Area placed =
        placedIn(picture.width, picture.height, options.fit, pictureAreaFor(picture, options.layout, options.fit));
    const int top = std::max<int>(contract::firstBandRow, placed.top);
    const int bottom = std::min(contract::lastBandRow + 1, placed.bottom());
    const Area in{placed.left, top, placed.width, std::max(0, bottom - top)};
    for (int y = in.top; y < in.bottom(); ++y)
        for (int x = in.left; x < in.right(); ++x) {
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            shimmer[i] = luma(source.at(i)) > options.threshold;
        }
    return shimmer;
}

}   // namespace

Flags shimmerPixels(const ScreenImage& source, const formats::Image& picture, const MakeOptions& options) {
    return shimmerOf(source, picture, options, ToolParts{});
}

Mask titleLettering(const std::string& title) {
    // The largest lettering that fits the band.
    const int bandRows = contract::lastBandRow - contract::firstBandRow + 1;
    const int widestTitle = screenWidth - 8;   // a margin of 4 on either side
    Mask text;
    std::string problem;
    int scale = 3;
    for (; scale >= 1; --scale) {
        if (!renderText(title, scale, scale, text, problem)) formats::fail<TitleProblem>(problem);
        if (text.width <= widestTitle && text.height <= bandRows) break;
    }
    if (scale == 0)
        formats::fail<TitleProblem>(formats::message({"the title is ", text.width,
                                                      " pixels wide even in the smallest lettering; at most ",
                                                      widestTitle, " fit the screen"}));
    return text;
}

MadePicture makePicture(const formats::Image& picture, const MakeOptions& options) {
    return makePicture(picture, options, ToolParts{});
}

MadePicture makePicture(const formats::Image& picture, const MakeOptions& options, const ToolParts& parts) {
    MadePicture made;
    if (options.progress) options.progress("fitting", 0);
    // The background in one plain colour: the letterbox and the rows around the
    // picture cost a few runs a row and show no dithering.
    const Rgb8 background = nearestPlainColour(options.background.value_or(backgroundFor(picture)));
    made.source = fitToArea(picture, options.fit, background, pictureAreaFor(picture, options.layout, options.fit),
                            &made.pictureArea);
    // The band is the bar's: what the program keeps showing of the picture lies outside it.
    made.errorArea = made.pictureArea;
    if (made.errorArea.top <= contract::lastBandRow) {
        const int top = std::min(contract::lastBandRow + 1, made.errorArea.bottom());
        made.errorArea.height = made.errorArea.bottom() - top;
        made.errorArea.top = top;
    }
    Flags shimmer = shimmerOf(made.source, picture, options, parts);

    Indices ramp{};
    for (size_t i = 0; i < screenPixels; ++i)
        if (shimmer[i]) ramp[i] = rampEntryFor(luma(made.source.at(i)), options.threshold);

    if (!options.title.empty()) {
        if (!parts.letter) formats::fail<std::logic_error>("a title to make with no part to letter it");
        const Mask text = parts.letter(options.title);   // centred in the band
        const int bandRows = contract::lastBandRow - contract::firstBandRow + 1;
        const int left = (screenWidth - text.width) / 2, top = contract::firstBandRow + (bandRows - text.height) / 2;
        for (int y = 0; y < text.height; ++y)
            for (int x = 0; x < text.width; ++x) {
                if (!text.at(x, y)) continue;
                const size_t i = static_cast<size_t>(top + y) * screenWidth + left + x;
                shimmer[i] = 1;
                // As the delivered picture shades its lettering: diagonal bands two
                // pixels wide that the turning ramp moves right and down.
                ramp[i] = static_cast<uint8_t>(contract::lastRampColour - ((left + x + top + y) / 2) % 16);
            }
    }

    // Colours are mixed by the error diffusion as 0..1 sRGB values.
    ScreenImage encoded;
    for (size_t i = 0; i < encoded.linear.size(); ++i) encoded.linear[i] = toSrgb(made.source.linear[i]) / 255.0f;
    // Runs cost error where the picture is busy: keep them longer where it is flat.
    const std::vector<float> detail = detailMap(made.source);
    MappingPlan plan{encoded, shimmer, ramp, detail, candidates(), options.dither != Dither::none};
    for (float& weight : plan.runWeight) weight = 1.0f / (1.0f + 8.0f * weight);
    const NearestColours nearest(plan.colours);

    // The smallest run weight whose data fits the budget, by bisection on a
    // log scale; the best fitting pass is kept.
    struct Mapped {
        bool found = false;
        Indices indices{};
        size_t bytes = 0;
        double error = 1e30;
        float lambda = 0;
    };
    Indices trial{};
    int passes = 0;
    // One pass at `lambda`; true when it fits, kept in `best` when it misses less.
    const auto tryLambda = [&](const MappingPlan& p, float lambda, Mapped& best) {
        if (options.progress) options.progress("mapping", ++passes);
        if (options.search == Search::trellis) {
            mapColoursByTrellis(p, nearest, lambda, trial);
        } else {
            if (!parts.greedy) formats::fail<std::logic_error>("a greedy mapping to make with no part to map by");
            parts.greedy(p, lambda, trial);
        }
        const size_t bytes = compressedBytes(trial);
        if (bytes > options.budget) return false;
        const double err = colourError(trial, made.source, made.errorArea);
        if (!best.found || err < best.error) best = {true, trial, bytes, err, lambda};
        return true;
    };
    Mapped mapped;
    if (!tryLambda(plan, 0.0f, mapped)) {
        float low = 1e-5f, high = 1e-2f;
        while (!tryLambda(plan, high, mapped)) {
            low = high;
            high *= 4;
            if (high > 1e6f) formats::fail<std::logic_error>("no run weight fits the budget");
        }
        // The trellis's error falls smoothly with the weight: fewer steps find it.
        const int steps = options.search == Search::trellis ? 8 : 14;
        for (int step = 0; step < steps; ++step) {
            const float middle = std::sqrt(low * high);
            if (tryLambda(plan, middle, mapped))
                high = middle;
            else
                low = middle;
        }
    }
    if (options.dither == Dither::ordered) {
        // The flat parts in a pattern, the finest that fits and does not raise
        // the error: in every flat block, else (the fine one) in those it
        // misses no more than diffusion does; each searched from the weight
        // the rest took without it.
        const Patterns patterns(encoded, shimmer, plan.colours);
        const Indices plain = mapped.indices;
        // Lines in some blocks only would streak: by rows, every flat block or none.
        const std::pair<Pattern, const Indices*> tries[] = {
            {Pattern::fine, nullptr}, {Pattern::fine, &plain}, {Pattern::lines, nullptr}};
        for (const auto& [pattern, closerThan] : tries) {
            if (!patterns.any()) break;
            Flags fixed = shimmer;
            Indices fixedIndices = ramp;
            patterns.lay(pattern, closerThan, encoded, fixed, fixedIndices);
            const MappingPlan patterned{encoded, fixed, fixedIndices, plan.runWeight, plan.colours, true};
            Mapped tried;
            const bool fitsUnweighted = mapped.lambda == 0 && tryLambda(patterned, 0.0f, tried);
            if (!fitsUnweighted) {
                float high = mapped.lambda > 0 ? mapped.lambda : 1e-2f, low = high / 4;
                while (!tryLambda(patterned, high, tried) && high <= heaviestPatternWeight) {
                    low = high;
                    high *= 4;
                }
                for (int step = 0; tried.found && step < 5; ++step) {
                    const float middle = std::sqrt(low * high);
                    if (tryLambda(patterned, middle, tried))
                        high = middle;
                    else
                        low = middle;
                }
            }
            if (tried.found && tried.error <= mapped.error) {
                mapped = tried;
                break;
            }
        }
    }
    made.indices = mapped.indices;
    made.compressedBytes = mapped.bytes;
    made.colourError = mapped.error;
    made.pcx = formats::encodePcx(made.indices, startupPalette());
    if (made.pcx.size() != formats::pcxHeaderBytes + made.compressedBytes + formats::pcxTrailerBytes)
        formats::fail<std::logic_error>("the PCX encoder and the byte count disagree");
    made.rampPixels = static_cast<size_t>(std::count(shimmer.begin(), shimmer.end(), 1));
    return made;
}

double colourError(const Indices& indices, const ScreenImage& source, Area area) {
    const Palette8 palette = startupPalette();
    constexpr int block = 4;
    const auto firstBlock = [](int from) { return (from + block - 1) / block * block; };
    double total = 0;
    int blocks = 0;
    for (int by = firstBlock(area.top); by + block <= area.bottom(); by += block)
        for (int bx = firstBlock(area.left); bx + block <= area.right(); bx += block) {
            float shown[3] = {0, 0, 0}, wanted[3] = {0, 0, 0};
            for (int y = by; y < by + block; ++y)
                for (int x = bx; x < bx + block; ++x) {
                    const size_t i = static_cast<size_t>(y) * screenWidth + x;
                    for (int c = 0; c < 3; ++c) {
                        shown[c] += palette[indices[i] * 3 + c];
                        wanted[c] += toSrgb(source.at(i)[c]);
                    }
                }
            for (int c = 0; c < 3; ++c) total += std::fabs(shown[c] - wanted[c]) / (block * block);
            ++blocks;
        }
    return blocks == 0 ? 0.0 : total / (3.0 * blocks);
}

size_t compressedBytes(const Indices& indices) {
    size_t bytes = 0;
    for (int y = 0; y < screenHeight; ++y)
        bytes += formats::encodedLineBytes(&indices[static_cast<size_t>(y) * screenWidth], screenWidth);
    return bytes;
}

}   // namespace maker
