/*
 * Identifies a picture's format from its bytes and passes the whole file to the matching decoder.
 */
#include "maker/native_readers.h"

namespace maker {

formats::Image readPicture(ByteView file) {
    const PictureFormat format = identifyPicture(file).format;
    switch (format) {
        case PictureFormat::png:
            return decodePng(file);
        case PictureFormat::jpeg:
            return decodeJpeg(file);
        case PictureFormat::webp:
            return decodeWebp(file);
        case PictureFormat::avif:
        case PictureFormat::heic:
            // One decoder takes both formats, so it is told which was identified.
            return decodeHeif(file, format);
        default:
            return decodePicture(file);
    }
}

}   // namespace maker
