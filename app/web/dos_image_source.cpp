// A build step of the page's maker: the DOS link's load image, laid out
// from its ELF as the packer lays it out (formats::readDosLoadImage), written
// as C++ for the maker's module. The maker then packs pictures behind it,
// byte for byte as torpak-make --dos does, and carries no ELF reader.
//
// usage: torpak-dos-image-source DOS_ELF OUTPUT.cpp
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "formats/error.h"
#include "formats/files.h"
#include "formats/mz.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: torpak-dos-image-source DOS_ELF OUTPUT.cpp\n");
        return 2;
    }
    try {
        const formats::Bytes elf = formats::readWholeFile(argv[1], formats::maxExecutableBytes);
        const formats::DosLoadImage load = formats::readDosLoadImage(elf, argv[1]);
        const std::string name = std::filesystem::path(argv[1]).filename().string();
        std::string text = "// The DOS link's load image, made from " + formats::escapedName(name) +
                           " by torpak-dos-image-source.\n"
                           "#include \"app/web/dos_image.h\"\n\n"
                           "namespace {\n\nalignas(4) const unsigned char image[] = {";
        for (size_t i = 0; i < load.image.size(); ++i)
            text += (i % 16 ? " " : "\n    ") + std::to_string(load.image[i]) + ",";
        text += "\n};\n\n}   // namespace\n\nconst torpak::web::DosImage torpak::web::dosImage = {image, " +
                std::to_string(load.image.size()) + ", " + std::to_string(load.pictureOffsetAt) + ", " +
                std::to_string(load.decodeBudgetAt) + "};\n";
        formats::writeFileAtomically(argv[2], formats::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                     {.mode = 0644, .inputs = {argv[1]}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torpak-dos-image-source: %s\n", e.what());
        return 2;
    }
    return 0;
}
