// torpak-pack: turns the linked program and a PCX picture into the
// self-displaying file, with the picture's offset and compressed length
// written into the program.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/pack/elf_pack.h"
#include "tools/pack/error.h"
#include "tools/pack/files.h"
#include "tools/pack/layout.h"
#include "tools/pack/mz.h"
#include "tools/pack/pcx_check.h"
#include "torpak/version.h"

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// Which kind of program the packer writes.
enum class OutputFormat { linuxElf, dosMz };

struct Options {
    OutputFormat format = OutputFormat::linuxElf;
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
            options.format = OutputFormat::dosMz;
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
    pack::PackInput in;
    in.executablePath = options.executable;
    in.picturePath = options.picture;
    in.executable = pack::readWholeFile(options.executable);
    in.picture = pack::readWholeFile(options.picture);
    in.pictureLayout = pack::checkPicture(in.picture);
    if (!in.pictureLayout.ok) throw pack::PackError(options.picture + ": " + in.pictureLayout.problem);

    pack::PackedFile out;
    switch (options.format) {
        case OutputFormat::linuxElf:
            out = pack::packElf(in);
            break;
        case OutputFormat::dosMz:
            out = pack::packMz(in);
            break;
    }
    pack::writeFileAtomically(options.output, out.bytes, 0755);
    if (!options.quiet) pack::printLayout(stdout, options.output, out);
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
    } catch (const pack::PackError& e) {
        std::fprintf(stderr, "torpak-pack: %s\n", e.what());
        return exitFailure;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "torpak-pack: out of memory\n");
        return exitFailure;
    }
}
