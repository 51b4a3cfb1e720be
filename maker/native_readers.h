// The picture readers that need libraries the web page does without (it
// decodes these formats in the browser): WebP through libwebp, AVIF and HEIC
// through libheif. Library torpak_maker_native.
#pragma once

#include <string>

#include "maker/image.h"

namespace maker {

// Any picture the maker reads: WebP (the first frame of an animated one),
// AVIF and HEIC here, the rest through decodePicture. False with `problem`
// as decodePicture gives it.
bool readPicture(ByteView file, RgbaImage& out, std::string& problem);

bool decodeWebp(ByteView file, RgbaImage& out, std::string& problem);
bool decodeHeif(ByteView file, const char* format, RgbaImage& out, std::string& problem);

}   // namespace maker
