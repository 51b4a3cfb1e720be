// torpak-render: runs a packed torpak!.exe (the Linux build) headless on the
// virtual PC, with the build constants the packer wrote into it, until the
// picture has been decoded, and writes what the adapter holds then.
//
//   torpak-render FILE --indices OUT   64000 frame-window bytes, then the
//                                      768-byte DAC (6-bit R, G, B)
//   torpak-render FILE --ppm OUT       the 320 x 200 screen as a PPM image
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/files.h"
#include "pc/geometry.h"
#include "pc/palette.h"
#include "platform/host/launch.h"
#include "tools/common/cli.h"

namespace {

constexpr const char* toolName = "torpak-render";

constexpr const char* usageText =
    "usage: torpak-render FILE (--indices | --ppm) OUT\n"
    "Runs FILE, a packed torpak!.exe (the Linux build), headless until the picture\n"
    "is decoded, and writes what the display adapter holds then to OUT:\n"
    "  --indices   64000 frame-window bytes, then the 768-byte DAC (6-bit R, G, B)\n"
    "  --ppm       the 320x200 screen as a PPM image\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n"
    "Exit status: 0 done; 1 OUT could not be written; 2 bad usage, or FILE cannot\n"
    "be read or shows no picture; 130, 143 or 129 after SIGINT, SIGTERM or SIGHUP,\n"
    "with nothing written.\n";

const cli::Command command{toolName, usageText};

struct Options {
    std::string file;
    std::string form;   // --indices or --ppm
    std::string output;
};

std::optional<Options> parseOptions(const std::vector<std::string>& args) {
    Options o;
    const auto output = [&](const std::string& value, const std::string& name) {
        if (!o.form.empty()) throw cli::usageError(name + ": " + o.form + " is given too; one of them");
        o.form = name;
        o.output = value;
    };
    const std::vector<cli::Option> options = {
        {"indices", 0, true, output},
        {"ppm", 0, true, output},
    };
    const cli::Parsed parsed = cli::parse(command, args, options);
    if (cli::printHelpOrVersion(command, parsed)) return std::nullopt;
    if (parsed.operands.size() != 1)
        throw cli::usageError("needs one FILE, got " + std::to_string(parsed.operands.size()) + " (see --help)");
    if (o.form.empty()) throw cli::usageError("needs --indices OUT or --ppm OUT (see --help)");
    o.file = parsed.operands[0];
    return o;
}

int run(const Options& o) {
    torpak::ProgramBytes program =
        std::make_shared<const formats::Bytes>(cli::readInput(o.file, formats::maxExecutableBytes));
    const formats::WriteOptions write{.inputs = {o.file}};
    cli::checkOutput(o.form, o.output, write);   // before the run, not after it
    vpc::VirtualPc pc;
    const pc::BuildConstants constants =
        cli::asInput([&] { return torpak::loadProgram(pc, std::move(program), cli::shown(o.file)); });
    // Start-up is complete at the first keystroke check.
    const torpak::StartUp startUp = torpak::runUntilFirstKeyCheck(pc, constants);
    if (!startUp.atFirstCheck)
        throw cli::inputError(cli::shown(o.file) + ": the program ended with code " +
                              std::to_string(startUp.end.returnCode) +
                              " before showing a picture: " + pc.standardOutput());
    const auto screen = std::span(startUp.atFirstCheck->screen).first(pc::screenPixels);
    const pc::DacLevels& dac = startUp.atFirstCheck->dac;

    formats::Bytes bytes;
    if (o.form == "--ppm") {
        const std::string header = "P6\n320 200\n255\n";
        bytes.assign(header.begin(), header.end());
        for (uint8_t index : screen)
            for (int c = 0; c < 3; ++c) bytes.push_back(pc::dacLevelTo8Bit(dac[index * 3 + c]));
    } else {
        bytes.assign(screen.begin(), screen.end());
        bytes.insert(bytes.end(), dac.begin(), dac.end());
    }
    cli::asOutput([&] { formats::writeFileAtomically(o.output, bytes, write); });
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    return cli::toolMain(toolName, argc, argv, parseOptions, run);
}
