#include "maker/make.h"

#include <algorithm>
#include <cassert>

#include "maker/budget.h"
#include "maker/lettering.h"
#include "maker/mapping.h"
#include "maker/shimmer.h"

namespace maker {

MadePicture makePicture(const formats::Image& picture, const MakeOptions& options) {
    return makePicture(picture, options, trellisMapper);
}

MadePicture makePicture(const formats::Image& picture, const MakeOptions& options, const Mapper& mapper) {
    MadePicture made;
    if (options.progress) options.progress("fitting", 0);
    // The background in one plain colour: the letterbox and the rows around the
    // picture cost a few runs a row and show no dithering.
    const Rgb8 background = nearestPlainColour(options.background.value_or(backgroundFor(picture)));
    made.source = fitToArea(picture, options.fit, background, pictureAreaFor(picture, options.layout, options.fit),
                            &made.pictureArea);
    // The band is the bar's: what the program keeps showing of the picture lies outside it.
    const Area& placed = made.pictureArea;
    const int top = std::clamp(contract::lastBandRow + 1, placed.top, placed.bottom());
    made.errorArea = Area{placed.left, top, placed.width, placed.bottom() - top};
    Flags shimmer = shimmerPixels(made.source, picture, options);
    Indices ramp = rampEntries(made.source, shimmer, options.threshold.value_or(defaultThreshold));
    if (!options.title.empty()) setInBand(titleLettering(options.title, options.titleName), shimmer, ramp);

    // Colours are mixed by the error diffusion as 0..1 sRGB values.
    ScreenImage encoded;
    for (size_t i = 0; i < encoded.linear.size(); ++i) encoded.linear[i] = toSrgb(made.source.linear[i]) / 255.0f;
    const MappingPlan plan{
        encoded, shimmer, ramp, runWeights(made.source), candidates(), options.dither != Dither::none};
    const Mapped mapped = mapWithinBudget(plan, made.source, made.errorArea, options, mapper);

    made.indices = mapped.indices;
    made.compressedBytes = mapped.bytes;
    made.colourError = mapped.error;
    made.pcx = formats::encodePcx(made.indices, startupPalette());
    // The PCX encoder and the byte count agree.
    assert(made.pcx.size() == formats::pcxHeaderBytes + made.compressedBytes + formats::pcxTrailerBytes);
    made.rampPixels = static_cast<size_t>(std::count(shimmer.begin(), shimmer.end(), 1));
    return made;
}

}   // namespace maker
