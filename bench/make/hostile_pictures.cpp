// torpak-make-hostile DIR: writes the hostile pictures the memory figures
// are measured on, and large honest ones beside them, as files in DIR.
// Each file's name says what its header declares: NAME.WxH.EXT.
#include <cstdio>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/files.h"
#include "tests/make/pictures.h"

// Builds every picture in memory first, then writes them in table order. Exits with 2 on wrong
// usage, 1 when a write is refused and 0 when all are written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: torpak-make-hostile DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Made once and encoded twice below, so the honest JPEG and PNG show the same picture.
    const formats::Image photo = maketest::photoLike(6000, 4000);
    const std::vector<uint8_t> photoJpeg = maketest::encodeJpeg(photo);
    // Keeps the first half of the bytes, rounded down, with nothing in them changed.
    std::vector<uint8_t> cutJpeg(photoJpeg.begin(), photoJpeg.begin() + photoJpeg.size() / 2);
    std::vector<uint8_t> bmp = maketest::encodeBmp(maketest::photoLike(2000, 1500));
    // Drops only the last byte; the header stays as encoded for 2000x1500.
    bmp.resize(bmp.size() - 1);
    // The sizes in the names are typed by hand, so change them along with the arguments. They give
    // the declared size: the 6000x6000 JPEG is encoded from a 600x600 picture.
    const struct {
        const char* name;
        // Held by value: photoJpeg is copied here and stays usable for the entry cut from it.
        std::vector<uint8_t> bytes;
    } files[] = {
        {"png-bomb-2GiB.100x100.png", maketest::pngBomb(100, 100, uint64_t{2} << 30)},
        {"png-200MB-comment.320x200.png",
         maketest::withPngComment(maketest::encodePng(maketest::photoLike(320, 200)), size_t{200} << 20)},
        {"bmp-header-only.2000x20000.bmp", maketest::bmpHeaderOnly()},
        {"gif-frame-header-only.20000x2000.gif", maketest::gifFrameHeaderOnly()},
        {"jpeg-no-scan.6000x4000.jpg", maketest::jpegNoScan()},
        {"pcx-header-only.20000x2000.pcx", maketest::pcxHeaderOnly()},
        {"rle-bmp-cut.20000x2000.bmp", maketest::rleBmpCut()},
        {"png-chunk-past-end.5x4.png", maketest::pngChunkPastTheEnd()},
        {"png-header-20000.20000x20000.png", maketest::pngHeaderOnly(20000, 20000)},
        {"webp-lying-canvas.10000x10000.webp", maketest::webpLyingCanvas()},
        {"jpeg-cut-in-half.6000x4000.jpg", cutJpeg},
        {"bmp-one-byte-short.2000x1500.bmp", bmp},
        {"jpeg-cut-with-end-marker.6000x4000.jpg", maketest::jpegCutWithEnd(photoJpeg, 0.5)},
        {"jpeg-frame-claiming-more.6000x6000.jpg",
         maketest::jpegClaiming(maketest::encodeJpeg(maketest::photoLike(600, 600)), 6000, 6000)},
        {"jpeg-many-scans.7000x5000.jpg", maketest::jpegManyScans(7000, 5000)},
        {"honest-small.320x200.png", maketest::encodePng(maketest::photoLike(320, 200))},
        {"honest-photo.6000x4000.jpg", photoJpeg},
        {"honest-photo.6000x4000.png", maketest::encodePng(photo)},
        {"honest-photo-40mp.7740x5160.png", maketest::encodePng(maketest::photoLike(7740, 5160))},
    };
    try {
        // The first refusal ends the loop, leaving the files already written in DIR.
        for (const auto& f : files) formats::writeFileAtomically(dir + "/" + f.name, f.bytes, {});
    } catch (const formats::Refusal& refusal) {
        std::fprintf(stderr, "torpak-make-hostile: %s\n", refusal.what());
        return 1;
    }
    return 0;
}
