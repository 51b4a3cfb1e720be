// torpak-dos-image-source, a step of the web build: the DOS link's load
// image, laid out from its ELF as the packer lays it out
// (formats::readDosLoadImage), written as C++ for the page's maker module.
// The maker then packs pictures behind it, byte for byte as torpak-make
// --dos does, and carries no ELF reader.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/files.h"
#include "formats/mz.h"
#include "tools/common/cli.h"

namespace {

constexpr const char* toolName = "torpak-dos-image-source";

struct Options {
    std::string elf, output;
};

constexpr const char* usageText =
    "usage: torpak-dos-image-source DOS-ELF OUTPUT.cpp\n"
    "Writes OUTPUT.cpp: the load image of DOS-ELF (the ELF of the DOS link) as\n"
    "C++, with the places of the picture's offset and decoding budget in it,\n"
    "for the web page's maker.\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n"
    "Exit status: 0 done; 1 OUTPUT could not be written; 2 bad usage, or an input\n"
    "that cannot be read or is not a DOS link; 130, 143 or 129 after SIGINT,\n"
    "SIGTERM or SIGHUP.\n";

const cli::Command command{toolName, usageText};

std::optional<Options> parseOptions(const std::vector<std::string>& args) {
    const cli::Parsed parsed = cli::parse(command, args, {});
    if (cli::printHelpOrVersion(command, parsed)) return std::nullopt;
    const std::vector<std::string>& paths = cli::paths(parsed, "DOS-ELF OUTPUT.cpp");
    return Options{paths[0], paths[1]};
}

// The load image as a C++ source that defines torpak::web::dosImage (app/web/dos_image.h).
std::string imageSource(const formats::DosLoadImage& load, const std::string& elf) {
    const std::string name = std::filesystem::path(elf).filename().string();
    std::string text = "// The DOS link's load image, made from " + formats::escapedName(name) +
                       " by torpak-dos-image-source.\n"
                       "#include \"app/web/dos_image.h\"\n\n"
                       "namespace {\n\nalignas(4) const unsigned char image[] = {";
    for (size_t i = 0; i < load.image.size(); ++i)
        text += (i % 16 ? " " : "\n    ") + std::to_string(load.image[i]) + ",";
    text += "\n};\n\n}   // namespace\n\nconst torpak::web::DosImage torpak::web::dosImage = {image, " +
            std::to_string(load.image.size()) + ", " + std::to_string(load.pictureOffsetAt) + ", " +
            std::to_string(load.decodeBudgetAt) + "};\n";
    return text;
}

int run(const Options& o) {
    const formats::WriteOptions write{.mode = 0644, .inputs = {o.elf}};
    cli::checkInput(o.elf);
    cli::checkOutput("OUTPUT", o.output, write);
    const std::string text = cli::asInput([&] {
        const formats::Bytes elf = cli::readInput(o.elf, formats::maxExecutableBytes);
        return imageSource(formats::readDosLoadImage(elf, o.elf), o.elf);
    });
    cli::asOutput([&] {
        formats::writeFileAtomically(
            o.output, formats::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), write);
    });
    return cli::exitDone;
}

}   // namespace

int main(int argc, char** argv) {
    return cli::toolMain(toolName, argc, argv, parseOptions, run);
}
