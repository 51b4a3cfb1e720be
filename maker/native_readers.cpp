#include "maker/native_readers.h"

namespace maker {

bool readPicture(ByteView file, formats::Image& out, std::string& problem) {
    std::string what;
    switch (identifyPicture(file, what)) {
        case PictureFormat::png:
            return decodePng(file, out, problem);
        case PictureFormat::jpeg:
            return decodeJpeg(file, out, problem);
        case PictureFormat::webp:
            return decodeWebp(file, out, problem);
        case PictureFormat::avif:
            return decodeHeif(file, "AVIF", out, problem);
        case PictureFormat::heic:
            return decodeHeif(file, "HEIC", out, problem);
        default:
            return decodePicture(file, out, problem);
    }
}

}   // namespace maker
