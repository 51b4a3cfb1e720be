// The picture as a PNG, each pixel drawn 2 x 2, in the given palette.
#pragma once

#include "tools/pack/bytes.h"
#include "tools/pack/pcx_check.h"
#include "tools/picture/pcx_writer.h"

namespace picture {

pack::Bytes encodePreviewPng(const pack::PicturePixels& pixels, const Palette8& palette);

}   // namespace picture
