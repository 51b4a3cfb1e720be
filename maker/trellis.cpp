#include "maker/trellis.h"

#include <array>
#include <functional>
#include <utility>

namespace maker {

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

constexpr int live = 8;   // states kept a step
constexpr int block = errorBlock;
constexpr int width = screenWidth;

// A path's end at one pixel of the row.
struct State {
    float cost;
    float missed[3];   // along the block's row so far, wanted less shown
    int16_t colour;    // candidate number, or -1 - index for a ramp pixel
    uint8_t run;       // pixels of the run under way, 1..63
    int16_t from;      // its state at the previous step
};

// Bytes as the encoder counts them: a run starts as a code of one pixel,
// and a lone value below C0h grows by a byte into a run of two.
inline float codeStart(uint8_t index) {
    return static_cast<float>(formats::codeBytes(1, index));
}
inline float grows(uint8_t index, uint8_t run) {
    return run == 1 ? static_cast<float>(formats::codeBytes(2, index) - formats::codeBytes(1, index)) : 0.0f;
}

// The search over the screen, row after row, the states of the row under
// way kept for each of its pixels.
class Trellis {
public:
    Trellis(const MappingPlan& plan, const NearestColours& nearest, float lambda)
        : plan_(plan),
          nearest_(nearest),
          lambda_(lambda),
          states_(static_cast<size_t>(width) * live),
          blockError_(width / block * 3),
          wanted_(width * 3) {}

    void mapRow(int y, Indices& out) {
        const bool leftToRight = (y & 1) == 0;
        shareBlockError(y);
        for (int k = 0; k < width; ++k) {
            const int x = leftToRight ? k : width - 1 - k;
            const size_t i = static_cast<size_t>(y) * width + x;
            Step at;
            at.k = k;
            at.before = k > 0 ? &states_[static_cast<size_t>(k - 1) * live] : nullptr;
            at.previous = k > 0 ? count_[k - 1] : 0;
            at.best = 0;
            for (int s = 1; s < at.previous; ++s)
                if (at.before[s].cost < at.before[at.best].cost) at.best = s;
            static constexpr State origin{0, {0, 0, 0}, 0, 0, 0};
            at.from = k > 0 ? &at.before[at.best] : &origin;
            at.weight = lambda_ * plan_.runWeight[i];
            at.toCome = leftToRight ? block - x % block : x % block + 1;
            at.want = &wanted_[x * 3];
            State* here = &states_[static_cast<size_t>(k) * live];
            if (plan_.shimmer[i])
                count_[k] = stepRamp(at, plan_.rampIndices[i], here);
            else
                count_[k] = stepColour(at, here);
        }
        traceBack(y, leftToRight, out);
    }

private:
    // One pixel of the row as its step sees it.
    struct Step {
        int k;                 // its place along the row, in the order the search walks it
        const State* before;   // the states at the step before, `previous` of them
        int previous;
        int best;            // the cheapest of them: where a new run starts from
        const State* from;   // that state (or, first in the row, the start)
        float weight;        // lambda times the pixel's run weight
        int toCome;          // in the block's row, this one included
        const float* want;   // what it should show
    };

    // What each pixel of row y should show: the source less its block's
    // error so far, shared out over the block's rows still to come.
    void shareBlockError(int y) {
        const int rowsLeft = block - y % block;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                wanted_[x * 3 + c] = plan_.source.at(static_cast<size_t>(y) * width + x)[c] -
                                     (plan_.diffuse ? blockError_[x / block * 3 + c] / rowsLeft / block : 0.0f);
    }

    // A ramp pixel: every path takes it, and it counts for nothing in its
    // block. Its one state: the cheapest start of a run, or a run of its
    // index extended. Returns the states kept.
    int stepRamp(const Step& at, uint8_t index, State* here) const {
        const int16_t colour = static_cast<int16_t>(-1 - index);
        State chosen = *at.from;
        chosen.cost += at.weight * codeStart(index);
        chosen.colour = colour;
        chosen.run = 1;
        chosen.from = static_cast<int16_t>(at.best);
        for (int s = 0; s < at.previous; ++s) {
            const State& p = at.before[s];
            if (p.colour != colour || p.run == contract::longestRun) continue;
            if (p.cost + at.weight * grows(index, p.run) < chosen.cost) {
                chosen = p;
                chosen.cost += at.weight * grows(index, p.run);
                chosen.run = static_cast<uint8_t>(p.run + 1);
                chosen.from = static_cast<int16_t>(s);
            }
        }
        if (at.toCome == 1) std::fill(chosen.missed, chosen.missed + 3, 0.0f);
        here[0] = chosen;
        return 1;
    }

    // A pixel the mapping picks a colour for: the runs under way extended,
    // and new runs started from the cheapest state, the cheapest few kept.
    // Returns the states kept.
    int stepColour(const Step& at, State* here) {
        // Runs under way, one pixel longer: each in a colour of its own, as the states before.
        int n = 0;
        for (int s = 0; s < at.previous; ++s) {
            const State& p = at.before[s];
            if (p.colour < 0) continue;
            float target[3];
            targetOf(p, at, target);
            const uint8_t index = plan_.colours[p.colour].index;
            if (p.run == contract::longestRun)
                steps_[n++] = moved(p, at, target, p.colour, p.cost + at.weight * codeStart(index), 1, s);
            else
                steps_[n++] = moved(p, at, target, p.colour, p.cost + at.weight * grows(index, p.run),
                                    static_cast<uint8_t>(p.run + 1), s);
        }
        const int extended = n;
        // New runs from the cheapest state, in the colours nearest its target; in the colour of
        // a run under way, the cheaper step of the two (by cost, then the state it comes from).
        const State& from = *at.from;
        float target[3];
        targetOf(from, at, target);
        const uint16_t* near = nearest_.near(target);
        for (int m = 0; m < NearestColours::kept; ++m) {
            const int16_t colour = static_cast<int16_t>(near[m]);
            if (m > 0 && near[m] == near[m - 1]) break;
            if (at.k > 0 && from.colour == colour) continue;   // that is the run extended
            const State st =
                moved(from, at, target, colour, from.cost + at.weight * plan_.colours[colour].startCost, 1, at.best);
            int same = 0;
            while (same < extended && steps_[same].colour != colour) ++same;
            if (same == extended)
                steps_[n++] = st;
            else if (st.cost != steps_[same].cost ? st.cost < steps_[same].cost : st.from < steps_[same].from)
                steps_[same] = st;
        }
        // Of those, one a colour, the cheapest few live on.
        int kept = 0;
        for (int c = 0; c < n; ++c)
            keepSmallest(here, kept, live, steps_[c], [](const State& a, const State& b) {
                return a.cost != b.cost ? a.cost < b.cost : a.colour < b.colour;
            });
        return kept;
    }

    // What path `p` asks of the pixel: what it should show, and a share of
    // what the path missed so far along the block's row.
    static void targetOf(const State& p, const Step& at, float* target) {
        for (int c = 0; c < 3; ++c) target[c] = std::clamp(at.want[c] + p.missed[c] / at.toCome, -0.05f, 1.05f);
    }

    // Path `p` (state `s` before) on by one pixel in `colour`, which it aimed
    // at `target` with: `cost` so far, its squared error added.
    State moved(const State& p, const Step& at, const float* target, int16_t colour, float cost, uint8_t run,
                int s) const {
        const float* rgb = plan_.colours[colour].rgb;
        State st{cost, {}, colour, run, static_cast<int16_t>(s)};
        for (int c = 0; c < 3; ++c) {
            const float q = target[c] - rgb[c];
            st.cost += q * q;
            st.missed[c] = at.toCome == 1 || !plan_.diffuse ? 0.0f : p.missed[c] + at.want[c] - rgb[c];
        }
        return st;
    }

    // The cheapest path, traced back into the row; what its blocks missed
    // goes to their rows below.
    void traceBack(int y, bool leftToRight, Indices& out) {
        int s = 0;
        const State* last = &states_[static_cast<size_t>(width - 1) * live];
        for (int t = 1; t < count_[width - 1]; ++t)
            if (last[t].cost < last[s].cost) s = t;
        for (int k = width - 1; k >= 0; --k) {
            const State& st = states_[static_cast<size_t>(k) * live + s];
            const int x = leftToRight ? k : width - 1 - k;
            const size_t i = static_cast<size_t>(y) * width + x;
            if (st.colour < 0) {
                out[i] = static_cast<uint8_t>(-1 - st.colour);
            } else {
                out[i] = plan_.colours[st.colour].index;
                for (int c = 0; c < 3; ++c)
                    blockError_[x / block * 3 + c] += plan_.colours[st.colour].rgb[c] - plan_.source.at(i)[c];
            }
            s = st.from;
        }
    }

    const MappingPlan& plan_;
    const NearestColours& nearest_;
    const float lambda_;
    std::vector<State> states_;
    std::array<int, width> count_{};
    std::array<State, live + NearestColours::kept> steps_;
    // Per block of the row of blocks: shown less wanted, summed over its rows
    // done; per pixel of the row: what it should show, its block's error shared out.
    std::vector<float> blockError_, wanted_;
};

}   // namespace

NearestColours::NearestColours(const std::vector<Candidate>& colours) : lists_(cells * cells * cells * kept) {
    for (int r = 0; r < cells; ++r)
        for (int g = 0; g < cells; ++g)
            for (int b = 0; b < cells; ++b) {
                const float centre[3] = {valueOf(r), valueOf(g), valueOf(b)};
                // By distance, then candidate.
                std::pair<float, uint16_t> nearest[kept];
                int n = 0;
                for (size_t k = 0; k < colours.size(); ++k) {
                    keepSmallest(nearest, n, kept, {squaredDistance(centre, colours[k].rgb), static_cast<uint16_t>(k)},
                                 std::less<>());
                }
                uint16_t* list = &lists_[((static_cast<size_t>(r) * cells + g) * cells + b) * kept];
                for (int k = 0; k < kept; ++k) list[k] = nearest[std::min(k, n - 1)].second;
            }
}

void mapColoursByTrellis(const MappingPlan& plan, const NearestColours& nearest, float lambda, Indices& out) {
    Trellis trellis(plan, nearest, lambda);
    for (int y = 0; y < screenHeight; ++y) trellis.mapRow(y, out);
}

}   // namespace maker
