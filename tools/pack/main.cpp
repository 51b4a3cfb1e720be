// torpak-pack: turns the linked program and a PCX picture into the
// self-displaying file, with the picture's offset and compressed length
// written into the program.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/files.h"
#include "formats/packed_file.h"
#include "torpak/version.h"

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

struct Options {
    formats::PackFormat format = formats::PackFormat::linuxElf;
    bool quiet = false;
    std::string executable, picture, output;
};

void printUsage(std::FILE* stream) {
    std::fputs(
        "usage: torpak-pack [OPTIONS] EXECUTABLE PICTURE OUTPUT\n"
        "Writes OUTPUT: EXECUTABLE with PICTURE (a 320x200 8-bit PCX file) appended,\n"
        "and the picture's offset and compressed length patched into the executable.\n"
        "  --dos         EXECUTABLE is the ELF of the DOS link; write a DOS MZ program\n"
        "  -q, --quiet   do not print the layout table\n"
        "  -h, --help    show this help\n",
        stream);
}

// Options come before the three paths; "--" ends them.
bool parseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-h" || arg == "--help") {
            printUsage(stdout);
            std::exit(0);
        }
        if (arg == "--version") {
            std::printf("torpak-pack %s\n", TORPAK_VERSION);
            std::exit(0);
        }
        if (arg == "--dos") {
            options.format = formats::PackFormat::dosMz;
            continue;
        }
        if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
            continue;
        }
        std::fprintf(stderr, "torpak-pack: unknown option %s\n", arg.c_str());
        return false;
    }
    if (argc - i != 3) {
        std::fprintf(stderr, "torpak-pack: needs 3 paths, got %d\n", argc - i);
        return false;
    }
    options.executable = argv[i];
    options.picture = argv[i + 1];
    options.output = argv[i + 2];
    return true;
}

int run(const Options& options) {
    // Neither input may be the output, under whatever name; refused before reading.
    const formats::WriteOptions write{.mode = 0755, .inputs = {options.executable, options.picture}};
    formats::checkWriteTarget(options.output, write);
    const formats::PackInput in = formats::readPackInput(options.executable, options.picture);
    const formats::PackedFile out = formats::pack(in, options.format);
    formats::writeFileAtomically(options.output, out.bytes, write);
    if (!options.quiet) formats::printLayout(stdout, "torpak-pack", options.output, out);
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        printUsage(stderr);
        return exitUsage;
    }
    try {
        return run(options);
    } catch (const formats::FormatError& e) {
        std::fprintf(stderr, "torpak-pack: %s\n", e.what());
        return exitFailure;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "torpak-pack: out of memory\n");
        return exitFailure;
    }
}
