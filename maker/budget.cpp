#include "maker/budget.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "formats/error.h"
#include "maker/dither.h"
#include "maker/trellis.h"

namespace maker {

namespace {

// The passes of one search, each mapped and measured.
class Passes {
public:
    Passes(const std::vector<Candidate>& colours, const ScreenImage& source, Area errorArea, const MakeOptions& options,
           const ToolParts& parts)
        : nearest_(colours), source_(source), errorArea_(errorArea), options_(options), parts_(parts) {}

    // One pass at `lambda`; true when it fits, kept in `best` when it misses less.
    bool fits(const MappingPlan& plan, float lambda, Mapped& best) {
        if (options_.progress) options_.progress("mapping", ++passes_);
        if (options_.search == Search::trellis) {
            mapColoursByTrellis(plan, nearest_, lambda, trial_);
        } else {
            if (!parts_.greedy) throw std::logic_error("a greedy mapping to make with no part to map by");
            parts_.greedy(plan, lambda, trial_);
        }
        const size_t bytes = compressedBytes(trial_);
        if (bytes > options_.budget) return false;
        const double err = colourError(trial_, source_, errorArea_);
        if (!best.found || err < best.error) best = {true, trial_, bytes, err, lambda};
        return true;
    }

private:
    const NearestColours nearest_;
    const ScreenImage& source_;
    const Area errorArea_;
    const MakeOptions& options_;
    const ToolParts& parts_;
    Indices trial_{};
    int passes_ = 0;
};

// The smallest run weight whose data fits the budget, by bisection on a
// log scale; the best fitting pass is kept.
Mapped lightestFitting(Passes& passes, const MappingPlan& plan, Search search) {
    Mapped mapped;
    if (passes.fits(plan, 0.0f, mapped)) return mapped;
    float low = 1e-5f, high = 1e-2f;
    while (!passes.fits(plan, high, mapped)) {
        low = high;
        high *= 4;
        if (high > 1e6f) throw std::logic_error("no run weight fits the budget");
    }
    // The trellis's error falls smoothly with the weight: fewer steps find it.
    const int steps = search == Search::trellis ? 8 : 14;
    for (int step = 0; step < steps; ++step) {
        const float middle = std::sqrt(low * high);
        if (passes.fits(plan, middle, mapped))
            high = middle;
        else
            low = middle;
    }
    return mapped;
}

// `plan` with the flat parts patterned, searched from the weight `plain`
// took without them: the patterned mapping when it fits, else none found.
Mapped patternedFitting(Passes& passes, const MappingPlan& patterned, const Mapped& plain) {
    Mapped tried;
    const bool fitsUnweighted = plain.lambda == 0 && passes.fits(patterned, 0.0f, tried);
    if (fitsUnweighted) return tried;
    float high = plain.lambda > 0 ? plain.lambda : 1e-2f, low = high / 4;
    while (!passes.fits(patterned, high, tried) && high <= heaviestPatternWeight) {
        low = high;
        high *= 4;
    }
    for (int step = 0; tried.found && step < 5; ++step) {
        const float middle = std::sqrt(low * high);
        if (passes.fits(patterned, middle, tried))
            high = middle;
        else
            low = middle;
    }
    return tried;
}

}   // namespace

Mapped mapWithinBudget(const MappingPlan& plan, const ScreenImage& source, Area errorArea, const MakeOptions& options,
                       const ToolParts& parts) {
    Passes passes(plan.colours, source, errorArea, options, parts);
    Mapped mapped = lightestFitting(passes, plan, options.search);
    if (options.dither != Dither::ordered) return mapped;
    // The flat parts in a pattern, the finest that fits and does not raise
    // the error: in every flat block, else (the fine one) in those it
    // misses no more than diffusion does; each searched from the weight
    // the rest took without it.
    const Patterns patterns(plan.source, plan.shimmer, plan.colours);
    const Indices plain = mapped.indices;
    // Lines in some blocks only would streak: by rows, every flat block or none.
    const std::pair<Pattern, const Indices*> tries[] = {
        {Pattern::fine, nullptr}, {Pattern::fine, &plain}, {Pattern::lines, nullptr}};
    for (const auto& [pattern, closerThan] : tries) {
        if (!patterns.any()) break;
        Flags fixed = plan.shimmer;
        Indices fixedIndices = plan.rampIndices;
        patterns.lay(pattern, closerThan, plan.source, fixed, fixedIndices);
        const MappingPlan patterned{plan.source, fixed, fixedIndices, plan.runWeight, plan.colours, true};
        const Mapped tried = patternedFitting(passes, patterned, mapped);
        if (tried.found && tried.error <= mapped.error) {
            mapped = tried;
            break;
        }
    }
    return mapped;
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
