// The picture as a PNG, each pixel drawn 2 x 2, in the given palette.
#pragma once

#include "formats/bytes.h"
#include "formats/pcx.h"

namespace picture {

formats::Bytes encodePreviewPng(const formats::PicturePixels& pixels, const formats::Palette8& palette);

}   // namespace picture
