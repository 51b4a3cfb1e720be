// The picture readers that need libraries the web page does without: WebP
// through libwebp, AVIF and HEIC through libheif (the page decodes these in
// the browser), PNG and JPEG through libpng and libjpeg-turbo (the page keeps
// stb_image's), which decode row by row into the picture.
// Library torpak_maker_native.
#pragma once

#include "maker/image.h"

namespace maker {

// Any picture the maker reads: PNG, JPEG, WebP (the first frame of an animated
// one), AVIF and HEIC here, the rest through decodePicture. Refused as
// decodePicture refuses it.
formats::Image readPicture(ByteView file);

formats::Image decodePng(ByteView file);
formats::Image decodeJpeg(ByteView file);
formats::Image decodeWebp(ByteView file);
formats::Image decodeHeif(ByteView file, PictureFormat format);

}   // namespace maker
