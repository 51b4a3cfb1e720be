#include "maker/make.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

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
// much, the weights of one screen pixel summing to 1 (area averaging).
using AxisWeights = std::vector<std::vector<std::pair<int, float>>>;

AxisWeights axisWeights(double sourceStart, double sourceLength, int screenLength, int sourceSize) {
    AxisWeights weights(screenLength);
    const double step = sourceLength / screenLength;
    for (int j = 0; j < screenLength; ++j) {
        const double a = sourceStart + j * step, b = a + step;
        double total = 0;
        for (int i = std::max(0, static_cast<int>(std::floor(a))); i < sourceSize && i < b; ++i) {
            const double overlap = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
            if (overlap <= 0) continue;
            weights[j].push_back({i, static_cast<float>(overlap)});
            total += overlap;
        }
        for (auto& w : weights[j]) w.second = static_cast<float>(w.second / total);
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

struct Candidate {
    uint8_t index;
    float rgb[3];
    float startCost;   // bytes a run of it starts with, on average
};

// The colours the picture may use, each colour once (the cheapest index).
std::vector<Candidate> candidates() {
    const Palette8 palette = startupPalette();
    std::vector<Candidate> list;
    for (int i = 0; i < 256; ++i) {
        const uint8_t index = static_cast<uint8_t>(i);
        if (!isPlainColour(index)) continue;
        const uint8_t* p = &palette[i * 3];
        bool seen = false;
        for (const Candidate& c : list) {
            const uint8_t* q = &palette[c.index * 3];
            seen = seen || (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]);
        }
        if (seen) continue;
        // A lone value below C0h is one byte, a run two.
        list.push_back({index, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f}, i < contract::runMark ? 1.5f : 2.0f});
    }
    return list;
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
            float d = 0;
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= screenWidth || ny >= screenHeight) continue;
                d = std::max(d, std::fabs(srgb[i] - srgb[static_cast<size_t>(ny) * screenWidth + nx]));
            }
            detail[i] = d;
        }
    return detail;
}

// Where the ramp and the rest have been decided: the fixed inputs of one
// mapping pass.
struct Plan {
    const ScreenImage& source;
    const std::vector<bool>& shimmer;
    const Indices& rampIndices;
    std::vector<float> runWeight;   // per pixel: how strongly runs are kept
    std::vector<Candidate> colours;
    bool diffuse = true;
};

// One pass of the mapping: serpentine error diffusion (Floyd-Steinberg
// weights, over 0..1 sRGB values, as the colour error averages them) where each pixel takes the colour that costs
// least in squared error plus `lambda` times the bytes it adds to the
// run-length data. lambda 0 dithers every pixel; larger keeps longer runs.
void mapColours(const Plan& plan, float lambda, Indices& out) {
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

}   // namespace

float toLinear(uint8_t value) {
    return linearTable()[value];
}

float toSrgb(float linear) {
    const double l = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<float>(s * 255.0);
}

ScreenImage fitToScreen(const RgbaImage& picture, Fit fit, Rgb8 background) {
    // The screen is 4:3 to the eye; the picture's pixels are square.
    const double aspect = static_cast<double>(picture.width) / picture.height;
    const double screenAspect = 4.0 / 3.0;
    double srcX = 0, srcY = 0, srcW = picture.width, srcH = picture.height;
    int dstW = screenWidth, dstH = screenHeight;
    if (fit == Fit::crop) {
        if (aspect > screenAspect) {
            srcW = picture.height * screenAspect;
            srcX = (picture.width - srcW) / 2;
        } else {
            srcH = picture.width / screenAspect;
            srcY = (picture.height - srcH) / 2;
        }
    } else if (aspect > screenAspect) {
        dstH = std::max(1, static_cast<int>(std::lround(screenHeight * screenAspect / aspect)));
    } else {
        dstW = std::max(1, static_cast<int>(std::lround(screenWidth * aspect / screenAspect)));
    }
    const int left = (screenWidth - dstW) / 2, top = (screenHeight - dstH) / 2;
    const AxisWeights columns = axisWeights(srcX, srcW, dstW, picture.width);
    const AxisWeights rows = axisWeights(srcY, srcH, dstH, picture.height);

    // Which screen rows each source row feeds, so that the source is read once.
    std::vector<std::vector<std::pair<int, float>>> feeds(picture.height);
    for (int j = 0; j < dstH; ++j)
        for (auto [y, w] : rows[j]) feeds[y].push_back({j, w});

    // Premultiplied linear R, G, B and coverage A per screen pixel.
    std::vector<float> sum(static_cast<size_t>(dstW) * dstH * 4, 0.0f);
    std::vector<float> line(static_cast<size_t>(picture.width) * 4);
    std::vector<float> reduced(static_cast<size_t>(dstW) * 4);
    const auto& lin = linearTable();
    for (int y = 0; y < picture.height; ++y) {
        if (feeds[y].empty()) continue;
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.pixel(x, y);
            const float a = p[3] / 255.0f;
            for (int c = 0; c < 3; ++c) line[x * 4 + c] = lin[p[c]] * a;
            line[x * 4 + 3] = a;
        }
        for (int j = 0; j < dstW; ++j) {
            float acc[4] = {0, 0, 0, 0};
            for (auto [x, w] : columns[j])
                for (int c = 0; c < 4; ++c) acc[c] += line[x * 4 + c] * w;
            for (int c = 0; c < 4; ++c) reduced[j * 4 + c] = acc[c];
        }
        for (auto [j, w] : feeds[y])
            for (size_t k = 0; k < reduced.size(); ++k) sum[static_cast<size_t>(j) * dstW * 4 + k] += reduced[k] * w;
    }

    const float bg[3] = {lin[background.r], lin[background.g], lin[background.b]};
    ScreenImage out;
    for (size_t i = 0; i < screenPixels; ++i)
        for (int c = 0; c < 3; ++c) out.linear[i * 3 + c] = bg[c];
    for (int j = 0; j < dstH; ++j)
        for (int k = 0; k < dstW; ++k) {
            const float* s = &sum[(static_cast<size_t>(j) * dstW + k) * 4];
            float* o = &out.linear[(static_cast<size_t>(top + j) * screenWidth + left + k) * 3];
            for (int c = 0; c < 3; ++c) o[c] = std::clamp(s[c] + bg[c] * (1 - s[3]), 0.0f, 1.0f);
        }
    return out;
}

std::vector<bool> shimmerPixels(const ScreenImage& source, const RgbaImage& picture, const MakeOptions& options) {
    std::vector<bool> shimmer(screenPixels, false);
    if (options.shimmerMask) {
        const RgbaImage& mask = *options.shimmerMask;
        ScreenImage onScreen;
        if (mask.width == screenWidth && mask.height == screenHeight) {
            for (size_t i = 0; i < screenPixels; ++i)
                for (int c = 0; c < 3; ++c) onScreen.linear[i * 3 + c] = toLinear(mask.rgba[i * 4 + c]);
        } else if (mask.width == picture.width && mask.height == picture.height) {
            onScreen = fitToScreen(mask, options.fit, Rgb8{});
        } else {
            throw MaskProblem("the mask is " + std::to_string(mask.width) + " x " + std::to_string(mask.height) +
                              ", needs the picture's size (" + std::to_string(picture.width) + " x " +
                              std::to_string(picture.height) + ") or 320 x 200");
        }
        for (int y = contract::firstBandRow; y <= contract::lastBandRow; ++y)
            for (int x = 0; x < screenWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * screenWidth + x;
                shimmer[i] = luma(onScreen.at(i)) >= 128;
            }
    } else if (options.thresholdShimmer) {
        for (int y = contract::firstBandRow; y <= contract::lastBandRow; ++y)
            for (int x = 0; x < screenWidth; ++x) {
                const size_t i = static_cast<size_t>(y) * screenWidth + x;
                shimmer[i] = luma(source.at(i)) > options.threshold;
            }
    }
    return shimmer;
}

MadePicture makePicture(const RgbaImage& picture, const MakeOptions& options) {
    MadePicture made;
    if (options.progress) options.progress("fitting", 0);
    made.source = fitToScreen(picture, options.fit, options.background);
    std::vector<bool> shimmer = shimmerPixels(made.source, picture, options);

    Indices ramp{};
    for (size_t i = 0; i < screenPixels; ++i)
        if (shimmer[i]) ramp[i] = rampEntryFor(luma(made.source.at(i)), options.threshold);

    if (!options.title.empty()) {
        // The largest lettering that fits the band, centred in it.
        const int bandRows = contract::lastBandRow - contract::firstBandRow + 1;
        const int widestTitle = screenWidth - 8;   // a margin of 4 on either side
        Mask text;
        int scale = 3;
        for (; scale >= 1; --scale) {
            try {
                text = renderText(options.title, scale, scale);
            } catch (const std::invalid_argument& e) {
                throw TitleProblem(e.what());
            }
            if (text.width <= widestTitle && text.height <= bandRows) break;
        }
        if (scale == 0)
            throw TitleProblem("the title is " + std::to_string(text.width) +
                               " pixels wide even in the smallest lettering; at most " + std::to_string(widestTitle) +
                               " fit the screen");
        const int left = (screenWidth - text.width) / 2, top = contract::firstBandRow + (bandRows - text.height) / 2;
        for (int y = 0; y < text.height; ++y)
            for (int x = 0; x < text.width; ++x) {
                if (!text.at(x, y)) continue;
                const size_t i = static_cast<size_t>(top + y) * screenWidth + left + x;
                shimmer[i] = true;
                // Bands three columns wide that the turning ramp moves to the right.
                ramp[i] = static_cast<uint8_t>(contract::lastRampColour - ((left + x) / 3) % 16);
            }
    }

    // Colours are mixed by the error diffusion as 0..1 sRGB values.
    ScreenImage encoded;
    for (size_t i = 0; i < encoded.linear.size(); ++i) encoded.linear[i] = toSrgb(made.source.linear[i]) / 255.0f;
    Plan plan{encoded, shimmer, ramp, {}, candidates(), options.dither == Dither::diffusion};
    // Runs cost error where the picture is busy: keep them longer where it is flat.
    const std::vector<float> detail = detailMap(made.source);
    plan.runWeight.resize(screenPixels);
    for (size_t i = 0; i < screenPixels; ++i) plan.runWeight[i] = 1.0f / (1.0f + 8.0f * detail[i]);

    // The smallest run weight whose data fits the budget, by bisection on a
    // log scale; the best fitting pass is kept.
    Indices trial{};
    double bestError = 1e30;
    bool found = false;
    int passes = 0;
    auto tryLambda = [&](float lambda) {
        if (options.progress) options.progress("mapping", ++passes);
        mapColours(plan, lambda, trial);
        const size_t bytes = compressedBytes(trial);
        if (bytes > options.budget) return false;
        const double err = colourError(trial, made.source);
        if (!found || err < bestError) {
            found = true;
            bestError = err;
            made.indices = trial;
            made.compressedBytes = bytes;
        }
        return true;
    };
    if (!tryLambda(0.0f)) {
        float low = 1e-5f, high = 1e-2f;
        while (!tryLambda(high)) {
            low = high;
            high *= 4;
            if (high > 1e6f) throw std::logic_error("no run weight fits the budget");
        }
        for (int step = 0; step < 14; ++step) {
            const float middle = std::sqrt(low * high);
            if (tryLambda(middle))
                high = middle;
            else
                low = middle;
        }
    }
    made.colourError = bestError;
    formats::PicturePixels pixels;
    std::copy(made.indices.begin(), made.indices.end(), pixels.begin());
    made.pcx = formats::encodePcx(pixels, startupPalette());
    if (made.pcx.size() != formats::pcxHeaderBytes + made.compressedBytes + formats::pcxTrailerBytes)
        throw std::logic_error("the PCX encoder and the byte count disagree");
    made.rampPixels = static_cast<size_t>(std::count(shimmer.begin(), shimmer.end(), true));
    return made;
}

double colourError(const Indices& indices, const ScreenImage& source) {
    const Palette8 palette = startupPalette();
    constexpr int block = 4, firstRow = (contract::lastBandRow / block + 1) * block;
    double total = 0;
    int blocks = 0;
    for (int by = firstRow; by + block <= screenHeight; by += block)
        for (int bx = 0; bx + block <= screenWidth; bx += block) {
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
    return total / (3.0 * blocks);
}

size_t compressedBytes(const Indices& indices) {
    size_t bytes = 0;
    for (int y = 0; y < screenHeight; ++y)
        bytes += formats::encodedLineBytes(&indices[static_cast<size_t>(y) * screenWidth], screenWidth);
    return bytes;
}

}   // namespace maker
