// Ordered dithering: the flat parts of the picture in a regular pattern of
// two of the palette's colours (a Bayer matrix), laid where the pattern's
// mean comes as near to the block's as error diffusion would.
#pragma once

#include <vector>

#include "maker/mapping.h"

namespace maker {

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

    Patterns(const ScreenImage& encoded, const Flags& shimmer, const std::vector<Candidate>& colours);
    bool any() const { return any_; }

    // Fixes the flat blocks to `pattern`'s colours for them: all, or with
    // `plain`, those where the pattern misses the block's mean by no more
    // than `plain` does.
    void lay(Pattern pattern, const Indices* plain, const ScreenImage& encoded, Flags& fixed, Indices& indices) const;

private:
    Flags flat_;   // pixels of blocks in a pattern
    Indices fine_{}, lines_{};
    bool any_ = false;
};

// The heaviest run weight a pattern's search tries: past it the runs between
// the pattern's pixels are worth more than the pattern.
constexpr float heaviestPatternWeight = 0.64f;

}   // namespace maker
