// torpak-render: runs a packed torpak!.exe (the Linux build) headless on the
// virtual PC, with the build constants the packer wrote into it, until the
// picture has been decoded, and writes what the adapter holds then.
//
//   torpak-render FILE --indices OUT   64000 frame-window bytes, then the
//                                      768-byte DAC (6-bit R, G, B)
//   torpak-render FILE --ppm OUT       the 320 x 200 screen as a PPM image
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/files.h"
#include "platform/host/launch.h"
#include "torpak/version.h"

namespace {

constexpr int screenBytes = 320 * 200;

int fail(const std::string& message) {
    std::fprintf(stderr, "torpak-render: %s\n", message.c_str());
    return 1;
}

void printUsage(std::FILE* stream) {
    std::fputs(
        "usage: torpak-render FILE (--indices | --ppm) OUT\n"
        "Runs FILE, a packed torpak!.exe (the Linux build), headless until the picture\n"
        "is decoded, and writes what the display adapter holds then to OUT:\n"
        "  --indices   64000 frame-window bytes, then the 768-byte DAC (6-bit R, G, B)\n"
        "  --ppm       the 320x200 screen as a PPM image\n"
        "  -h, --help  show this help\n"
        "  --version   show the version\n",
        stream);
}

}   // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        printUsage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::printf("torpak-render %s\n", TORPAK_VERSION) < 0;
    if (argc != 4 || (std::strcmp(argv[2], "--indices") != 0 && std::strcmp(argv[2], "--ppm") != 0)) {
        printUsage(stderr);
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const std::string output = argv[3];

    const formats::WriteOptions write{.inputs = {file.string()}};
    vpc::VirtualPc pc;
    torpak::BuildConstants constants;
    try {
        formats::checkWriteTarget(output, write);   // before the run, not after it
        constants = torpak::loadProgram(pc, std::make_shared<const formats::Bytes>(formats::readWholeFile(
                                                file.string(), formats::maxExecutableBytes)),
                                        file.string());
    } catch (const formats::FormatError& e) {
        return fail(e.what());
    }
    // Start-up is complete at the first keystroke check.
    const torpak::StartUp startUp = torpak::runUntilFirstKeyCheck(pc, constants);
    const vpc::ProcessEnd& end = startUp.end;
    const std::optional<vpc::AdapterSnapshot>& shot = startUp.atFirstCheck;
    if (!shot)
        return fail(file.string() + ": the program ended with code " + std::to_string(end.returnCode) +
                    " before showing a picture: " + pc.standardOutput());
    const std::vector<uint8_t> screen(shot->screen.begin(), shot->screen.begin() + screenBytes);
    const vpc::DacLevels& dac = shot->dac;

    formats::Bytes bytes;
    if (std::strcmp(argv[2], "--indices") == 0) {
        bytes.assign(screen.begin(), screen.end());
        bytes.insert(bytes.end(), dac.begin(), dac.end());
    } else {
        const std::string header = "P6\n320 200\n255\n";
        bytes.assign(header.begin(), header.end());
        for (uint8_t index : screen)
            for (int c = 0; c < 3; ++c) bytes.push_back(vpc::dacLevelTo8Bit(dac[index * 3 + c]));
    }
    try {
        formats::writeFileAtomically(output, bytes, write);
    } catch (const formats::FormatError& e) {
        return fail(e.what());
    }
    return 0;
}
