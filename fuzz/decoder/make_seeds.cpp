// Writes the seed corpus of the decoder fuzz targets from the shipped picture
// and a few small streams. Usage: torpak-fuzz-decoder-seeds PICTURE DIRECTORY
// (makes pc/ and plain/). A pc/ seed is the own file from pictureOffset on;
// a plain/ seed is the decode budget (two bytes, little-endian) and then that.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "formats/error.h"
#include "formats/files.h"
#include "formats/pcx.h"

namespace {

using formats::Bytes;

struct Seed {
    const char* name;
    Bytes stream;    // the own file from pictureOffset on
    size_t budget;   // the consumed bytes allowed past the first: the stream's length less 1
};

// Runs of 63 until the window has wrapped once: offsets past 65535.
Bytes wrappingRuns() {
    Bytes out;
    for (int i = 0; i < 65536 / 63 + 2; ++i) out.insert(out.end(), {0xFF, static_cast<uint8_t>(i)});
    return out;
}

void write(const std::string& path, const Bytes& bytes) {
    formats::writeFileAtomically(path, bytes, {});
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: torpak-fuzz-decoder-seeds PICTURE DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[2];
    try {
        const Bytes picture = formats::readWholeFile(argv[1], formats::maxPcxInputBytes);
        const formats::PcxLayout layout = formats::checkPicture(picture, argv[1]);

        const Bytes wrap = wrappingRuns();
        const Seed seeds[] = {
            {"torpak", Bytes(picture.begin() + layout.compressedOffset, picture.end()), layout.compressedBytes - 1},
            {"literals", {0x01, 0x02, 0xBF, 0x00}, 3},
            {"runs", {0xC5, 0x07, 0xC0, 0x09, 0xC1, 0xC1}, 5},   // a run of 5, an empty run, a run of C1h
            {"run-cut-short", {0x01, 0xC3}, 1},                  // the run's value is past the end
            {"past-the-end", {}, 4},                             // every byte read is 00h
            {"wrap", wrap, wrap.size() - 1},
        };
        for (const char* sub : {"", "/pc", "/plain"}) ::mkdir((dir + sub).c_str(), 0755);
        for (const Seed& seed : seeds) {
            write(dir + "/pc/" + seed.name, seed.stream);
            Bytes plain = {static_cast<uint8_t>(seed.budget), static_cast<uint8_t>(seed.budget >> 8)};
            plain.insert(plain.end(), seed.stream.begin(), seed.stream.end());
            write(dir + "/plain/" + seed.name, plain);
        }
    } catch (const formats::Refusal& e) {
        std::fprintf(stderr, "torpak-fuzz-decoder-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
