// The DOS link's load image, which the page's maker packs pictures behind
// (made at build time by torpak-dos-image-source from the link's ELF).
#pragma once

#include <cstddef>

#include "formats/mz.h"

namespace torpak::web {

struct DosImage {
    const unsigned char* bytes;
    size_t size;
    size_t pictureOffsetAt;
    size_t decodeBudgetAt;

    formats::DosLoadImage load() const {
        return {formats::Bytes(bytes, bytes + size), pictureOffsetAt, decodeBudgetAt};
    }
};

extern const DosImage dosImage;

}   // namespace torpak::web
