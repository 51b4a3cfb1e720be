// Writes the seed corpus of the pack fuzz targets: small well-formed files
// of each kind the readers take, so that fuzzing starts from the paths that
// accept. Usage: torpak-fuzz-pack-seeds DIRECTORY (makes pcx/, elf/, dos/, windows/).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "formats/error.h"
#include "formats/files.h"
#include "formats/packed_file.h"
#include "formats/pcx.h"
#include "tests/dos/test_elf.h"
#include "tests/windows/test_pe.h"

namespace {

using formats::Bytes;

// A picture of stripes, some runs and some single bytes.
Bytes stripes() {
    formats::PicturePixels pixels{};
    // The row modulo 7, times 40, gives stripes of 0 to 240, and each 97th pixel is one higher to
    // break the run: pixel 970, in row 3, becomes 121. The largest value, 241, still fits a byte.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i / 320 % 7 * 40 + (i % 97 == 0));
    formats::Palette8 palette{};
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i);
    return formats::encodePcx(pixels, palette);
}

void write(const std::string& path, const Bytes& bytes) {
    formats::writeFileAtomically(path, bytes, {});
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: torpak-fuzz-pack-seeds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        // The empty name comes first, since mkdir makes no parents. Its results are ignored, so
        // directories left by an earlier run do not stop this one.
        for (const char* sub : {"", "/pcx", "/elf", "/dos", "/windows"}) ::mkdir((dir + sub).c_str(), 0755);
        // One input serves all three packers: the picture, its path and its layout stay as set
        // here, while the executable and its path are replaced before each call.
        formats::PackInput in;
        in.picture = stripes();
        in.picturePath = "stripes.pcx";
        in.pictureLayout = formats::checkPicture(in.picture, in.picturePath);
        write(dir + "/pcx/stripes.pcx", in.picture);
        write(dir + "/pcx/blank.pcx", formats::encodePcx(formats::PicturePixels{}, formats::Palette8{}));

        in.executable = testelf::TestElf{.is64 = true}.build();
        in.executablePath = "tiny64.elf";
        write(dir + "/elf/tiny64.elf", in.executable);
        write(dir + "/elf/packed64", formats::packElf(in).bytes);

        in.executable = testelf::TestElf{}.build();
        in.executablePath = "tiny32.elf";
        write(dir + "/dos/tiny32.elf", in.executable);
        write(dir + "/dos/packed.exe", formats::packMz(in).bytes);

        // The 32-bit ELF just packed for DOS is also the Windows file's DOS link, so it must be
        // copied before the next line replaces it.
        in.dosLink = in.executable;
        in.dosLinkPath = in.executablePath;
        in.executable = testpe::TestPe{}.build();
        in.executablePath = "tiny.exe";
        write(dir + "/windows/tiny.exe", in.executable);
        // Written as a seed only: `in` still holds tiny.exe, which is what packWindows takes
        // below.
        write(dir + "/windows/tiny32.exe", testpe::TestPe{.pe32Plus = false}.build());
        write(dir + "/windows/packed.exe", formats::packWindows(in).bytes);
    } catch (const formats::Refusal& e) {
        // Seeds written before the refusal stay on disk; status 1 tells this from a usage error's
        // 2.
        std::fprintf(stderr, "torpak-fuzz-pack-seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
