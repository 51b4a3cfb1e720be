// torpak-pack: turns the linked program and a PCX picture into the
// self-displaying file, with the picture's offset and compressed length
// written into the program.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/files.h"
#include "formats/packed_file.h"
#include "tools/common/cli.h"

namespace {

constexpr const char* toolName = "torpak-pack";

struct Options {
    formats::PackFormat format = formats::PackFormat::linuxElf;
    bool quiet = false;
    std::string executable, picture, output;
};

constexpr const char* usageText =
    "usage: torpak-pack [OPTIONS] EXECUTABLE PICTURE OUTPUT\n"
    "Writes OUTPUT: EXECUTABLE with PICTURE (a 320x200 8-bit PCX file) appended,\n"
    "and the picture's offset and compressed length patched into the executable.\n"
    "  --dos         EXECUTABLE is the ELF of the DOS link; write a DOS MZ program\n"
    "  -q, --quiet   do not print the layout table\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n"
    "Exit status: 0 done; 1 OUTPUT could not be written; 2 bad usage, or an input\n"
    "that cannot be read or packed; 130, 143 or 129 after SIGINT, SIGTERM or SIGHUP.\n";

const cli::Command command{toolName, usageText};

// An empty result means that help or version text was printed and there is nothing to pack.
std::optional<Options> parseOptions(const std::vector<std::string>& args) {
    Options o;
    // The handlers hold o by reference, so o has to exist before this table and is filled in while
    // cli::parse runs.
    const std::vector<cli::Option> options = {
        {"dos", 0, false, [&](const std::string&, const std::string&) { o.format = formats::PackFormat::dosMz; }},
        {"quiet", 'q', false, [&](const std::string&, const std::string&) { o.quiet = true; }},
    };
    const cli::Parsed parsed = cli::parse(command, args, options);
    if (cli::printHelpOrVersion(command, parsed)) return std::nullopt;
    // Counted only after the help check, so --help works without any paths.
    if (parsed.operands.size() != 3)
        throw cli::usageError("needs 3 paths (EXECUTABLE PICTURE OUTPUT), got " +
                              std::to_string(parsed.operands.size()) + " (see --help)");
    o.executable = parsed.operands[0];
    o.picture = parsed.operands[1];
    o.output = parsed.operands[2];
    return o;
}

int run(const Options& o) {
    // Everything checked before reading: both inputs there, the output none of them.
    cli::checkInput(o.executable);
    cli::checkInput(o.picture);
    // Mode 0755 lets the result be run directly; naming both inputs here gives the output check
    // and the write the paths that OUTPUT must not replace.
    const formats::WriteOptions write{.mode = 0755, .inputs = {o.executable, o.picture}};
    cli::checkOutput("OUTPUT", o.output, write);
    // Reading and packing count as input work and the write below as output work, which separates
    // exit status 2 from 1 in the usage text. Packing finishes in memory first, so an input that
    // cannot be packed never reaches the write.
    const formats::PackedFile out = cli::asInput([&] {
        const formats::PackInput in = formats::readPackInput(o.executable, o.picture);
        return formats::pack(in, o.format);
    });
    // The table is printed after this write, so a failed write leaves no layout on stdout that
    // describes a file which was not made.
    cli::asOutput([&] { formats::writeFileAtomically(o.output, out.bytes, write); });
    if (!o.quiet) formats::printLayout(stdout, toolName, o.output, out);
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    return cli::toolMain(toolName, argc, argv, parseOptions, run);
}
