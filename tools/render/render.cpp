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
#include <fstream>
#include <string>
#include <vector>

#include "app/packed_file.h"

namespace {

constexpr int screenBytes = 320 * 200;

int fail(const std::string& message) {
    std::fprintf(stderr, "torpak-render: %s\n", message.c_str());
    return 1;
}

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "--indices") != 0 && std::strcmp(argv[2], "--ppm") != 0)) {
        std::fprintf(stderr, "usage: torpak-render FILE (--indices | --ppm) OUT\n");
        return 2;
    }
    const std::filesystem::path file = argv[1];
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return fail(file.string() + ": no such file");
    if (file.filename() != "torpak!.exe") return fail(file.string() + ": the program only finds itself as torpak!.exe");

    torpak::BuildConstants constants;
    std::string problem;
    if (!torpak::readBuildConstants(file, constants, problem)) return fail(problem);

    vpc::VirtualPc pc;
    pc.setCurrentDirectory(file.parent_path().empty() ? "." : file.parent_path());
    const torpak::StartUp run = torpak::runUntilFirstKeyCheck(pc, constants);
    if (!run.atFirstCheck)
        return fail(file.string() + ": the program ended with code " + std::to_string(run.end.returnCode) +
                    " before showing a picture: " + pc.standardOutput());
    const std::vector<uint8_t> screen(run.atFirstCheck->screen.begin(), run.atFirstCheck->screen.begin() + screenBytes);
    const vpc::DacLevels& dac = run.atFirstCheck->dac;

    std::string bytes;
    if (std::strcmp(argv[2], "--indices") == 0) {
        bytes.assign(screen.begin(), screen.end());
        bytes.append(dac.begin(), dac.end());
    } else {
        bytes = "P6\n320 200\n255\n";
        for (uint8_t index : screen)
            for (int c = 0; c < 3; ++c) bytes.push_back(static_cast<char>(vpc::dacLevelTo8Bit(dac[index * 3 + c])));
    }
    if (!writeFile(argv[3], bytes)) return fail(std::string(argv[3]) + ": cannot write");
    return 0;
}
