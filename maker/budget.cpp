#include "maker/budget.h"

#include <cmath>
#include <utility>

#include "formats/error.h"
#include "maker/dither.h"

namespace maker {

namespace {

// The passes of one search, each mapped and measured.
class Passes {
public:
    Passes(const Mapper& mapper, const std::vector<Candidate>& colours, const ScreenImage& source, Area errorArea,
           const MakeOptions& options)
        : mapper_(mapper), nearest_(colours), source_(source), errorArea_(errorArea), options_(options) {}

    // One pass at `lambda`; true when it fits, kept in `best` when it misses less.
    bool fits(const MappingPlan& plan, float lambda, Mapped& best) {
        if (options_.progress) options_.progress("mapping", ++passes_);
        mapper_.pass(plan, nearest_, lambda, trial_);
        const size_t bytes = compressedBytes(trial_);
        if (bytes > options_.budget) return false;
        const double err = colourError(trial_, source_, errorArea_);
        if (!best.found || err < best.error) best = {true, trial_, bytes, err, lambda};
        return true;
    }

private:
    const Mapper mapper_;
    const NearestColours nearest_;
    const ScreenImage& source_;
    const Area errorArea_;
    const MakeOptions& options_;
    Indices trial_{};
    int passes_ = 0;
};

// The smallest run weight whose data fits the budget, on a log scale: the
// weight raised fourfold from `high` (`low` below it missing) until a pass
// fits, while the weight that missed is at most `heaviest`, then `steps`
// bisections between the heaviest that missed and the lightest that fit.
// The best fitting pass is kept in `best`; false when none fits.
bool lightestFitting(Passes& passes, const MappingPlan& plan, float low, float high, float heaviest, int steps,
                     Mapped& best) {
    while (!passes.fits(plan, high, best)) {
        if (high > heaviest) return false;
        low = high;
        high *= 4;
    }
    for (int step = 0; step < steps; ++step) {
        const float middle = std::sqrt(low * high);
        if (passes.fits(plan, middle, best))
            high = middle;
        else
            low = middle;
    }
    return true;
}

// `plan` with the flat parts patterned, searched from the weight `plain`
// took without them: the patterned mapping when it fits, else none found.
Mapped patternedFitting(Passes& passes, const MappingPlan& patterned, const Mapped& plain) {
    Mapped tried;
    if (plain.lambda == 0 && passes.fits(patterned, 0.0f, tried)) return tried;
    const float high = plain.lambda > 0 ? plain.lambda : 1e-2f;
    lightestFitting(passes, patterned, high / 4, high, heaviestPatternWeight, 5, tried);
    return tried;
}

}   // namespace

Mapped mapWithinBudget(const MappingPlan& plan, const ScreenImage& source, Area errorArea, const MakeOptions& options,
                       const Mapper& mapper) {
    Passes passes(mapper, plan.colours, source, errorArea, options);
    Mapped mapped;
    // The heaviest weight tried is a million, four times the heaviest allowed to miss.
    if (!passes.fits(plan, 0.0f, mapped) && !lightestFitting(passes, plan, 1e-5f, 1e-2f, 2.5e5f, mapper.steps, mapped))
        formats::refuse({"no run weight fits the budget"});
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
    constexpr int block = errorBlock;
    const auto firstBlock = [](int from) { return (from + block - 1) / block * block; };
    double total = 0;
    int blocks = 0;
    for (int by = firstBlock(area.top); by + block <= area.bottom(); by += block)
        for (int bx = firstBlock(area.left); bx + block <= area.right(); bx += block) {
            float shown[3], wanted[3];
            blockSums(
                palette, indices, bx, by, [&](size_t i, int c) { return toSrgb(source.at(i)[c]); }, shown, wanted);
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
