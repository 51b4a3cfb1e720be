// The picture readers that need libraries the web page does without: WebP
// through libwebp, AVIF and HEIC through libheif (the page decodes these in
// the browser), PNG and JPEG through libpng and libjpeg-turbo (the page keeps
// stb_image's), which decode row by row into the picture.
// Library torpak_maker_native.
#pragma once

#include <string>

#include "maker/image.h"

namespace maker {

// Any picture the maker reads: PNG, JPEG, WebP (the first frame of an animated
// one), AVIF and HEIC here, the rest through decodePicture. False with `problem`
// as decodePicture gives it.
bool readPicture(ByteView file, formats::Image& out, std::string& problem);

bool decodePng(ByteView file, formats::Image& out, std::string& problem);
bool decodeJpeg(ByteView file, formats::Image& out, std::string& problem);
bool decodeWebp(ByteView file, formats::Image& out, std::string& problem);
bool decodeHeif(ByteView file, const char* format, formats::Image& out, std::string& problem);

}   // namespace maker
