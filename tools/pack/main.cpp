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

// Joins an already linked executable and a ready PCX picture into one file, leaving the patching
// to formats::pack. main passes parseOptions and run to cli::toolMain. parseOptions settles the
// format first, since that decides how many paths are expected and what each one means. run then
// checks the paths, reads and packs in memory, writes the output in one atomic step and prints the
// layout table.
constexpr const char* toolName = "torpak-pack";

struct Options {
    // linuxElf also stands for no format option given, which the check in parseOptions relies on.
    formats::PackFormat format = formats::PackFormat::linuxElf;
    bool quiet = false;
    std::string executable, picture, output;
    std::string dosLink;   // --windows: the DOS link, whose program is the DOS stub
};

constexpr const char* usageText =
    "usage: torpak-pack [OPTIONS] EXECUTABLE PICTURE OUTPUT\n"
    "       torpak-pack --windows [OPTIONS] DOS-LINK EXECUTABLE PICTURE OUTPUT\n"
    "Writes OUTPUT: EXECUTABLE with PICTURE (a 320x200 8-bit PCX file) appended,\n"
    "and the picture's offset and compressed length patched into the executable.\n"
    "  --dos         EXECUTABLE is the ELF of the DOS link; write a DOS MZ program\n"
    "  --windows     EXECUTABLE is the Windows program (PE, with its COFF symbols);\n"
    "                write one file for Windows and DOS: the DOS program of\n"
    "                DOS-LINK (the ELF of the DOS link) as its DOS stub, then the\n"
    "                Windows program, then the picture both of them show\n"
    "  -q, --quiet   do not print the layout table\n"
    "  -h, --help    show this help\n"
    "  --version     show the version\n"
    "Exit status: 0 done; 1 OUTPUT could not be written; 2 bad usage, or an input\n"
    "that cannot be read or packed; 130, 143 or 129 after SIGINT, SIGTERM or SIGHUP.\n";

const cli::Command command{toolName, usageText};

std::optional<Options> parseOptions(const std::vector<std::string>& args) {
    Options o;
    // --dos or --windows, not both.
    const auto format = [&o](formats::PackFormat chosen) {
        // `chosen` is captured by value because it ends when this call returns; `o` is captured by
        // reference and outlives the parse.
        return [&o, chosen](const std::string&, const std::string&) {
            // Repeating the same option passes; a second, different one is refused: after --dos,
            // format is dosMz, so --windows fails.
            if (o.format != formats::PackFormat::linuxElf && o.format != chosen)
                throw cli::usageError("--dos and --windows: one format");
            o.format = chosen;
        };
    };
    const std::vector<cli::Option> options = {
        {"dos", 0, false, format(formats::PackFormat::dosMz)},
        {"windows", 0, false, format(formats::PackFormat::windows)},
        {"quiet", 'q', false, [&](const std::string&, const std::string&) { o.quiet = true; }},
    };
    const cli::Parsed parsed = cli::parse(command, args, options);
    // Before the paths are taken, so that --help works without them.
    if (cli::printHelpOrVersion(command, parsed)) return std::nullopt;
    const bool windows = o.format == formats::PackFormat::windows;
    const std::vector<std::string>& paths =
        cli::paths(parsed, windows ? "DOS-LINK EXECUTABLE PICTURE OUTPUT" : "EXECUTABLE PICTURE OUTPUT");
    // The DOS link shifts the others by one. With --windows the executable, picture and output are
    // paths 1, 2 and 3; otherwise they are 0, 1 and 2. The indexing does no check of its own and
    // relies on cli::paths for the count.
    const size_t first = windows ? 1 : 0;
    if (windows) o.dosLink = paths[0];
    o.executable = paths[first];
    o.picture = paths[first + 1];
    o.output = paths[first + 2];
    return o;
}

int run(const Options& o) {
    // Everything checked before reading: the inputs there, the output none of them.
    if (!o.dosLink.empty()) cli::checkInput(o.dosLink);
    cli::checkInput(o.executable);
    cli::checkInput(o.picture);
    formats::WriteOptions write{.mode = 0755, .inputs = {o.executable, o.picture}};
    // Added before checkOutput, so the output cannot replace the DOS link either.
    if (!o.dosLink.empty()) write.inputs.push_back(o.dosLink);
    cli::checkOutput("OUTPUT", o.output, write);
    // The inputs live only inside the lambda; the packed file is complete in memory before the
    // output is touched, so a refusal while reading or packing leaves an existing output as it
    // was.
    const formats::PackedFile out = cli::asInput([&] {
        const formats::PackInput in = formats::readPackInput(o.executable, o.picture, o.dosLink);
        return formats::pack(in, o.format);
    });
    cli::asOutput([&] { formats::writeFileAtomically(o.output, out.bytes, write); });
    // Printed only after the write has succeeded, so a table on stdout always belongs to a file
    // that exists.
    if (!o.quiet) formats::printLayout(stdout, toolName, o.output, out);
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    return cli::toolMain(toolName, argc, argv, parseOptions, run);
}
