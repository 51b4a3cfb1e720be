// torpak-make-figures: what the maker reaches on generated pictures, beside
// the plain mappings it improves on, measured in one run, with --layout full
// (the whole screen, as the error goals are stated).
//   picture   mapping   bytes   error   error with averages in linear light   time
// "nearest" maps every pixel to its nearest colour, "every pixel" dithers
// every pixel; both ignore the 32,766-byte budget. "greedy" is the earlier
// mapping (one colour at a time, error diffusion, a bisection on the byte
// weight); "diffusion everywhere" the rate-distortion search along each row
// with its error diffusion alone (--dither diffusion); "torpak-make" the
// same with the flat parts in a regular pattern where that fits and misses
// no more (the default).
// Then the curve of error against bytes: each mapping held to a budget.
// Then the below layout, the default, for the same pictures.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "bench/make/greedy_mapping.h"
#include "maker/make.h"
#include "tests/make/pictures.h"

namespace {

// The colour error with the blocks' averages taken in linear light, as
// light mixes, rather than over the 0..255 values.
double linearAveragedError(const maker::MadePicture& made) {
    const maker::Palette8 palette = maker::startupPalette();
    const maker::Area& area = made.errorArea;
    double total = 0;
    int blocks = 0;
    for (int by = (area.top + 3) / 4 * 4; by + 4 <= area.bottom(); by += 4)
        for (int bx = (area.left + 3) / 4 * 4; bx + 4 <= area.right(); bx += 4) {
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
    return blocks ? total / (3.0 * blocks) : 0.0;
}

struct Measured {
    maker::MadePicture made;
    double ms;
};

// Made by the trellis, or with `greedy` by the greedy mapping.
Measured measure(const formats::Image& image, const maker::MakeOptions& options, bool greedy = false) {
    const auto start = std::chrono::steady_clock::now();
    Measured m{
        greedy ? maker::makePicture(image, options, benchmake::greedyMapper) : maker::makePicture(image, options), 0};
    m.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return m;
}

void row(const char* picture, const char* mapping, const Measured& m) {
    std::printf("%-30s %-22s %7zu %7.2f %7.2f %8.0f ms\n", picture, mapping, m.made.compressedBytes, m.made.colourError,
                linearAveragedError(m.made), m.ms);
}

// Through JPEG at quality 92 and back, as a camera's picture comes.
formats::Image asJpeg(const formats::Image& image) {
    return maker::decodePicture(maketest::encodeJpeg(image));
}

uint8_t clampByte(double v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Pixel (x, y) of `im`, opaque: r, g and b, each with a draw of the sensor's noise added.
void setNoisy(formats::Image& im, int x, int y, double r, double g, double b, std::normal_distribution<double>& noise,
              std::mt19937& random) {
    uint8_t* p = im.pixel(x, y);
    p[0] = clampByte(r + noise(random));
    p[1] = clampByte(g + noise(random));
    p[2] = clampByte(b + noise(random));
    p[3] = 255;
}

// A phone photograph of a circuit board: green solder mask lit from one
// side, copper traces and pads, black chips with light lettering, a
// shallow depth of field at the edges and the sensor's noise.
formats::Image circuitBoard(int width, int height) {
    formats::Image im(width, height, formats::Image::rgba);
    std::mt19937 random(91);
    std::normal_distribution<double> noise(0.0, 6.0);
    const auto trace = [&](int x, int y) {
        const int gx = x * 320 / width, gy = y * 240 / height;
        const bool horizontal = (gy % 18 == 3 || gy % 18 == 4) && (gx / 40) % 3 != 1;
        const bool vertical = (gx % 26 == 7 || gx % 26 == 8) && (gy / 30) % 2 == 0;
        const bool pad = (gx % 26 >= 5 && gx % 26 <= 10) && (gy % 18 >= 1 && gy % 18 <= 6);
        return horizontal || vertical || pad;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            const double light = 0.55 + 0.45 * (1 - u) * (1 - 0.5 * v);   // a window on the left
            double r = 20, g = 95, b = 45;                                // solder mask
            if (trace(x, y)) {
                r = 190;
                g = 130;
                b = 60;   // copper under the mask
            }
            const bool chip = u > 0.30 && u < 0.62 && v > 0.35 && v < 0.68;
            if (chip) {
                r = g = b = 28;
                const int cx = static_cast<int>((u - 0.30) / 0.32 * 60), cy = static_cast<int>((v - 0.35) / 0.33 * 40);
                if (cy >= 16 && cy <= 22 && cx >= 8 && cx <= 52 && (cx * 7 + cy * 3) % 5 < 2) r = g = b = 200;
            }
            const bool pin = !chip && u > 0.28 && u < 0.64 && v > 0.33 && v < 0.70 &&
                             (static_cast<int>(u * width) / std::max(1, width / 160)) % 2 == 0;
            if (pin) r = g = b = 170;
            const double blur = std::min(1.0, std::max(std::fabs(u - 0.45) - 0.35, 0.0) * 6);   // out of focus
            const double mix = 1 - 0.5 * blur;
            setNoisy(im, x, y, (r * mix + 40 * (1 - mix)) * light, (g * mix + 80 * (1 - mix)) * light,
                     (b * mix + 50 * (1 - mix)) * light, noise, random);
        }
    return asJpeg(im);
}

// A dark screenshot of a game at night: a deep blue sky with stars, a lit
// window and a street lamp's glow, the rest near black, a little noise
// from the capture's compression.
formats::Image darkScene(int width, int height) {
    formats::Image im(width, height, formats::Image::rgba);
    std::mt19937 random(1991);
    std::normal_distribution<double> noise(0.0, 2.5);
    std::uniform_real_distribution<double> star(0.0, 1.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            double r = 6 + 10 * (1 - v), g = 8 + 14 * (1 - v), b = 22 + 40 * (1 - v);
            if (v < 0.5 && star(random) < 0.0015) r = g = b = 200;
            const double roof = 0.55 + 0.08 * std::sin(u * 9);
            if (v > roof) r = g = b = 9;                          // houses
            if (u > 0.20 && u < 0.27 && v > 0.66 && v < 0.76) {   // a lit window
                r = 230;
                g = 170;
                b = 70;
            }
            const double lamp = std::hypot((u - 0.72) * width / height, v - 0.62);
            const double glow = std::exp(-lamp * lamp / 0.004);
            r += 200 * glow;
            g += 150 * glow;
            b += 60 * glow;
            if (v > 0.88) {   // the street, wet, with the lamp mirrored
                const double mirror = std::exp(-std::pow((u - 0.72) * 12, 2)) * (1 - (v - 0.88) * 5);
                r = 12 + 120 * mirror;
                g = 12 + 90 * mirror;
                b = 16 + 40 * mirror;
            }
            setNoisy(im, x, y, r, g, b, noise, random);
        }
    return asJpeg(im);
}

// A flat grey wall, as a phone photographs it: grey 128 with the sensor's noise.
formats::Image flatGrey(int width, int height) {
    formats::Image im(width, height, formats::Image::rgba);
    std::mt19937 random(128);
    std::normal_distribution<double> noise(0.0, 1.5);
    for (size_t i = 0; i < im.pixels.size(); i += 4) {
        const uint8_t v = clampByte(128 + noise(random));
        im.pixels[i] = im.pixels[i + 1] = im.pixels[i + 2] = v;
        im.pixels[i + 3] = 255;
    }
    return asJpeg(im);
}

// A clear sky: deep blue at the top to a pale haze at the horizon, with a
// little noise.
formats::Image sky(int width, int height) {
    formats::Image im(width, height, formats::Image::rgba);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = static_cast<double>(y) / height;
            setNoisy(im, x, y, 60 + 150 * v, 110 + 120 * v, 200 + 45 * v, noise, random);
        }
    return asJpeg(im);
}

}   // namespace

int main() {
    struct Picture {
        const char* name;
        formats::Image image;
        const char* title;
    };
    const Picture pictures[] = {
        {"colour gradient 800x600", maketest::colourGradient(800, 600), "Hello 1991"},
        {"photo-like 960x720", maketest::photoLike(960, 720), ""},
        {"grey gradient 640x480", maketest::greyGradient(640, 480), ""},
        {"circuit board JPEG 1600x1200", circuitBoard(1600, 1200), ""},
        {"dark screenshot JPEG 1280x960", darkScene(1280, 960), ""},
        {"flat grey JPEG 1600x1200", flatGrey(1600, 1200), ""},
        {"sky JPEG 1600x1200", sky(1600, 1200), ""},
    };
    const auto optionsFor = [](const Picture& p, maker::Layout layout) {
        maker::MakeOptions options;
        options.layout = layout;
        options.title = p.title;
        return options;
    };

    std::printf("--layout full, at most 32,766 bytes\n");
    std::printf("%-30s %-22s %7s %7s %7s %11s\n", "picture", "mapping", "bytes", "error", "(light)", "time");
    for (const Picture& p : pictures) {
        const maker::MakeOptions options = optionsFor(p, maker::Layout::full);
        maker::MakeOptions nearest = options, everyPixel = options, greedy = options;
        nearest.dither = maker::Dither::none;
        everyPixel.dither = greedy.dither = maker::Dither::diffusion;
        nearest.budget = everyPixel.budget = 1 << 20;
        row(p.name, "nearest", measure(p.image, nearest));
        row(p.name, "every pixel dithered", measure(p.image, everyPixel));
        maker::MakeOptions diffused = options;
        diffused.dither = maker::Dither::diffusion;
        const Measured before = measure(p.image, greedy, true), after = measure(p.image, options);
        row(p.name, "greedy (before)", before);
        row(p.name, "diffusion everywhere", measure(p.image, diffused));
        row(p.name, "torpak-make (after)", after);
        std::printf("%-30s %-22s %7s %6.0f%%\n", "", "error after/before", "",
                    100.0 * after.made.colourError / before.made.colourError);
    }

    std::printf("\nerror against bytes, --layout full: greedy / torpak-make at each budget\n");
    const size_t budgets[] = {8000, 12000, 16000, 20000, 24000, 28000, 32766};
    std::printf("%-30s", "picture");
    for (size_t b : budgets) std::printf(" %11zu", b);
    std::printf("\n");
    for (const Picture& p : pictures) {
        std::printf("%-30s", p.name);
        for (size_t b : budgets) {
            maker::MakeOptions options = optionsFor(p, maker::Layout::full), greedy = options;
            options.budget = greedy.budget = b;
            greedy.dither = maker::Dither::diffusion;
            std::printf(" %5.2f/%5.2f", maker::makePicture(p.image, greedy, benchmake::greedyMapper).colourError,
                        maker::makePicture(p.image, options).colourError);
        }
        std::printf("\n");
    }

    // A phone's 12-megapixel photograph, from its JPEG bytes: decoded and made, on this one thread.
    {
        const std::vector<uint8_t> jpeg = maketest::encodeJpeg(circuitBoard(4000, 3000));
        std::printf("\n12-megapixel JPEG (4000x3000, %zu bytes), decoded and made:\n", jpeg.size());
        for (maker::Layout layout : {maker::Layout::full, maker::Layout::below}) {
            const auto start = std::chrono::steady_clock::now();
            const formats::Image image = maker::decodePicture(jpeg);
            maker::MakeOptions options;
            options.layout = layout;
            const maker::MadePicture made = maker::makePicture(image, options);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::printf("  --layout %-6s %7zu bytes, error %.2f, %6.0f ms\n",
                        layout == maker::Layout::full ? "full" : "below", made.compressedBytes, made.colourError, ms);
        }
    }

    std::printf("\n--layout below (the default), at most 32,766 bytes\n");
    for (const Picture& p : pictures) {
        maker::MakeOptions options = optionsFor(p, maker::Layout::below), greedy = options, diffused = options;
        greedy.dither = diffused.dither = maker::Dither::diffusion;
        row(p.name, "greedy (before)", measure(p.image, greedy, true));
        row(p.name, "diffusion everywhere", measure(p.image, diffused));
        row(p.name, "torpak-make (after)", measure(p.image, options));
    }

    // A phone's portrait photograph (9:16) under the default layout: the
    // pixels of it that stay on the screen, in rows 66..199 and in the
    // screen's whole height (less the band's).
    {
        const formats::Image portrait = maketest::photoLike(720, 1280);
        const maker::Area below = maker::layoutArea(maker::Layout::below);
        maker::Area placed;
        maker::fitToArea(portrait, maker::Fit::letterbox, {}, below, &placed);
        maker::MakeOptions options;
        const Measured tall = measure(portrait, options);
        const maker::Area& a = tall.made.pictureArea;
        std::printf(
            "\nportrait 720x1280, --layout below: rows 66..199 %d x %d (%d pixels shown); "
            "the whole height %d x %d (%d shown outside the band), error %.2f\n",
            placed.width, placed.height, placed.width * placed.height, a.width, a.height,
            a.width * tall.made.errorArea.height + a.width * 17, tall.made.colourError);
    }
    return 0;
}
