// Any picture into the 320 x 200 screen the program carries: fitted to the
// 4:3 screen below the band (or, full, the whole of it), what shimmers in the
// ramp, the rest in the default palette, dithered as finely as the decoder's
// byte budget allows. Pure computation: the command-line tool and the web
// page both call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "maker/font.h"
#include "maker/image.h"
#include "maker/screen.h"

namespace maker {

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
};

enum class Fit { letterbox, crop };
// Where the picture goes. below: the whole picture in the screen below the
// band (rows 66..199), the band holding the title and the bar; a portrait
// picture, which stands in a narrow column there, takes the screen's whole
// height instead when that shows more of its pixels (portraitArea). full: the
// whole screen, the band's bright pixels shimmering and the rest of it lost
// to the bar.
enum class Layout { below, full };

// A rectangle of the screen, in pixels.
struct Area {
    int left = 0, top = 0, width = screenWidth, height = screenHeight;
    int right() const { return left + width; }    // one past
    int bottom() const { return top + height; }   // one past
};
// ordered: flat parts of the picture in a regular pattern of colours (a
// Bayer matrix over a mix of the palette's colours), the rest by error
// diffusion, the pattern as fine as the budget allows and kept only where it
// does not raise the colour error (see makePicture); diffusion: error
// diffusion everywhere; none: each pixel its nearest colour.
enum class Dither { ordered, diffusion, none };

inline constexpr int defaultThreshold = 192;

struct MakeOptions {
    Layout layout = Layout::below;
    Fit fit = Fit::letterbox;
    // The letterbox, the rows outside the picture, and what transparent pixels
    // stand on, shown as the nearest plain colour of the palette; none: black,
    // or for a picture with transparent pixels what shows it (backgroundFor).
    std::optional<Rgb8> background;
    Dither dither = Dither::ordered;
    // Pixels of the picture in the band brighter than this (luma, 0..255)
    // shimmer, its letterbox never (full, or a portrait picture below: else
    // none of the picture stands in the band). None: defaultThreshold, and
    // with a title only the title shimmers.
    std::optional<int> threshold;
    // White (luma 128 or more) = shimmer, in the band: 320 x 200, or (full
    // only) the picture's size.
    const formats::Image* shimmerMask = nullptr;
    std::string maskName;   // the mask's name in a refusal of it
    std::string title;      // set in the band in the delivered picture's font; shimmers
    // What a refusal of the title calls it ("--title"); none: the refusal is its line alone.
    std::string titleName;
    size_t budget = maxCompressedBytes;
    // Told of each stage as it starts: "fitting", "mapping" (once a pass,
    // counting from 1), "packing"; the web page shows it while it makes.
    void (*progress)(const char* stage, int pass) = nullptr;
};

// The source as it would look on the screen, each screen pixel the average
// of the source area under it, in linear light: R, G, B in 0..1.
struct ScreenImage {
    std::vector<float> linear = std::vector<float>(screenPixels * 3);
    const float* at(size_t pixel) const { return &linear[pixel * 3]; }
};

struct MadePicture {
    Indices indices{};
    formats::Bytes pcx;           // the picture as the program carries it
    size_t compressedBytes = 0;   // its run-length data
    double colourError = 0;       // see colourError, over errorArea
    Area pictureArea;             // where the picture stands, letterbox excluded
    Area errorArea;               // what of it the program shows for good: outside the band
    size_t rampPixels = 0;
    ScreenImage source;   // what the indices stand for
};

// `picture` and the mask are RGB or RGBA (an RGB one opaque). Refuses a
// title the font or the band cannot hold (named options.titleName), a mask
// of another size (named options.maskName), and a budget that no mapping
// of the screen fits.
MadePicture makePicture(const formats::Image& picture, const MakeOptions& options);

// The picture fitted into `area` of the screen (by default the whole of
// it), `background` around it: letterboxed or cropped to the area's shape as
// the VGA shows 320 x 200 (each pixel 1.2 times taller than wide). `placed`
// gets the rectangle it covers.
ScreenImage fitToArea(const formats::Image& picture, Fit fit, Rgb8 background, Area area = {}, Area* placed = nullptr);

// The part of the screen a layout gives the picture.
Area layoutArea(Layout layout);

// The part of the screen makePicture gives `picture`: layoutArea, except that
// below, a portrait picture (taller than wide) takes the whole screen when
// more of its pixels stand outside the band there than below it. Its rows in
// the band then stand behind the title and the bar, as with --layout full.
Area pictureAreaFor(const formats::Image& picture, Layout layout, Fit fit);

// What a picture with transparent pixels stands on when no background is
// given: white when its opaque pixels, on average, show against white with
// more contrast than against black (their mean relative luminance under
// 0.179, where the two contrast ratios (L + 0.05) / 0.05 and 1.05 / (L + 0.05)
// meet), else black. Black for an opaque picture.
Rgb8 backgroundFor(const formats::Image& picture);

// The plain colour of the palette nearest to `colour`, as the screen shows it.
Rgb8 nearestPlainColour(Rgb8 colour);

// Which pixels go to the ramp: those of the band the options pick (1, else 0).
using Flags = std::vector<uint8_t>;
Flags shimmerPixels(const ScreenImage& source, const formats::Image& picture, const MakeOptions& options);

// The mean over the 4 x 4 blocks of the screen's block grid that lie inside
// `area` of the absolute difference per channel, 0..255, between the block's
// average colour as the program shows it and in `source`, the averages taken
// over the 0..255 values. 0 for an area that holds no whole block.
double colourError(const Indices& indices, const ScreenImage& source, Area area);

// Bytes of the run-length data the PCX encoder writes for `indices`, counted
// without writing them (the budget search counts every pass).
size_t compressedBytes(const Indices& indices);

// 8-bit sRGB to linear light and back.
float toLinear(uint8_t value);
float toSrgb(float linear);   // 0..255

}   // namespace maker
