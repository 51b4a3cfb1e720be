// torpak-make-figures: what the maker reaches on generated pictures, beside
// the two plain mappings it improves on, measured in one run.
//   picture   mapping   bytes   error   error with averages in linear light   time
// "nearest" maps every pixel to its nearest colour, "every pixel" dithers
// every pixel by error diffusion; both ignore the 32,767-byte budget.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "maker/make.h"
#include "tests/make/pictures.h"

namespace {

// The colour error with the blocks' averages taken in linear light, as
// light mixes, rather than over the 0..255 values.
double linearAveragedError(const maker::MadePicture& made) {
    const maker::Palette8 palette = maker::startupPalette();
    double total = 0;
    int blocks = 0;
    for (int by = 68; by + 4 <= 200; by += 4)
        for (int bx = 0; bx < 320; bx += 4) {
            double shown[3] = {0, 0, 0}, wanted[3] = {0, 0, 0};
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    const size_t i = static_cast<size_t>(y) * 320 + x;
                    for (int c = 0; c < 3; ++c) {
                        shown[c] += maker::toLinear(palette[made.indices[i] * 3 + c]);
                        wanted[c] += made.source.at(i)[c];
                    }
                }
            for (int c = 0; c < 3; ++c)
                total += std::fabs(maker::toSrgb(static_cast<float>(shown[c] / 16)) -
                                   maker::toSrgb(static_cast<float>(wanted[c] / 16)));
            ++blocks;
        }
    return total / (3.0 * blocks);
}

void row(const char* picture, const char* mapping, const maker::RgbaImage& image, maker::MakeOptions options) {
    const auto start = std::chrono::steady_clock::now();
    const maker::MadePicture made = maker::makePicture(image, options);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-26s %-22s %7zu %7.2f %7.2f %8.0f ms\n", picture, mapping, made.compressedBytes, made.colourError,
                linearAveragedError(made), ms);
}

}   // namespace

int main() {
    std::printf("%-26s %-22s %7s %7s %7s %11s\n", "picture", "mapping", "bytes", "error", "(light)", "time");
    const struct {
        const char* name;
        maker::RgbaImage image;
        const char* title;
    } pictures[] = {
        {"colour gradient 800x600", maketest::colourGradient(800, 600), "Hello 1991"},
        {"photo-like 960x720", maketest::photoLike(960, 720), ""},
        {"grey gradient 640x480", maketest::greyGradient(640, 480), ""},
    };
    for (const auto& p : pictures) {
        maker::MakeOptions options;
        options.layout = maker::Layout::full;
        options.title = p.title;
        options.thresholdShimmer = options.title.empty();
        maker::MakeOptions nearest = options, everyPixel = options;
        nearest.dither = maker::Dither::none;
        nearest.budget = everyPixel.budget = 1 << 20;
        row(p.name, "nearest", p.image, nearest);
        row(p.name, "every pixel dithered", p.image, everyPixel);
        maker::MakeOptions greedy = options;
        greedy.search = maker::Search::greedy;
        row(p.name, "greedy", p.image, greedy);
        row(p.name, "torpak-make", p.image, options);
    }
    return 0;
}
