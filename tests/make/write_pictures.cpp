// Writes the maker's generated test pictures as PNG files into a folder:
// torpak-make-pictures DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/make/pictures.h"

// Draws five fixed test pictures in memory, encodes each as PNG and writes it under its table name
// into the folder given as the only argument; a wrong argument count ends with status 2, a failed
// write with 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: torpak-make-pictures DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const struct {
        const char* name;
        formats::Image image;
    } pictures[] = {
        {"photo-like.png", maketest::photoLike(960, 720)},
        {"photo-like-640.png", maketest::photoLike(640, 480)},         // the README's "before"
        {"photo-like-portrait.png", maketest::photoLike(720, 1280)},   // a phone's portrait photo
        {"colour-gradient.png", maketest::colourGradient(800, 600)},
        {"grey-gradient.png", maketest::greyGradient(640, 480)},
    };
    for (const auto& p : pictures) {
        const std::vector<uint8_t> png = maketest::encodePng(p.image);
        // An ofstream creates the file but not the folder, so DIR must exist already; a file of
        // the same name is truncated.
        std::ofstream out(dir + "/" + p.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        if (!out) {
            std::fprintf(stderr, "torpak-make-pictures: %s/%s: cannot write\n", dir.c_str(), p.name);
            return 1;
        }
    }
    return 0;
}
