// torpak-picture: draws the delivered picture and writes it as a PCX file,
// optionally with a PNG preview in the colours the program starts with.
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "formats/files.h"
#include "formats/pcx.h"
#include "tools/picture/artwork.h"
#include "tools/picture/png_preview.h"
#include "torpak/version.h"

namespace {

void printUsage(std::FILE* stream) {
    std::fputs(
        "usage: torpak-picture [--preview PNG] OUTPUT.pcx\n"
        "Draws the picture torpak carries and writes it as a 320x200 8-bit PCX file.\n"
        "  --preview PNG   also write a 640x400 preview in the start-up colours\n",
        stream);
}

}   // namespace

int main(int argc, char** argv) {
    std::string preview, output;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc) {
            preview = argv[++i];
        } else if (std::strcmp(argv[i], "--version") == 0) {
            return std::printf("torpak-picture %s\n", TORPAK_VERSION) < 0;
        } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            printUsage(stdout);
            return 0;
        } else {
            printUsage(stderr);
            return 2;
        }
    }
    if (argc - i != 1) {
        printUsage(stderr);
        return 2;
    }
    output = argv[i];
    try {
        const formats::PicturePixels pixels = picture::drawArtwork();
        const picture::Palette8 palette = picture::startupPalette();
        const formats::Bytes pcx = formats::encodePcx(pixels, palette);
        const formats::PcxLayout layout = formats::checkPicture(pcx);
        if (!layout.ok) throw std::logic_error("the drawn picture fails its own check: " + layout.problem);
        // The preview must not land on the picture, under whatever name.
        formats::checkWriteTarget(output, {});
        if (!preview.empty()) formats::checkWriteTarget(preview, {.inputs = {output}});
        formats::writeFileAtomically(output, pcx, {});
        std::printf("torpak-picture: wrote %s (%zu bytes, %zu of compressed data)\n", output.c_str(), pcx.size(),
                    layout.compressedBytes);
        if (!preview.empty()) {
            formats::writeFileAtomically(preview, picture::encodePreviewPng(pixels, palette), {.inputs = {output}});
            std::printf("torpak-picture: wrote %s\n", preview.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torpak-picture: %s\n", e.what());
        return 1;
    }
    return 0;
}
