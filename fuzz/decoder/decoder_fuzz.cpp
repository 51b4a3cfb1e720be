// libFuzzer target: arbitrary bytes as the picture part of the program's own
// file, decoded by loadPicture on the virtual PC. Every input must end, take
// at most the budget plus two bytes, and write nowhere but the frame window
// (AddressSanitizer watches the rest).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/launch.h"
#include "picture/picture.h"

namespace {

const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "torpak-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = scratch() / "torpak!.exe";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) std::abort();
    static const std::string executable(pictureOffset, '\x90');
    std::fwrite(executable.data(), 1, executable.size(), out);
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    vpc::VirtualPc pc;
    pc.setCurrentDirectory(scratch());
    // The picture is decoded by the first keystroke check.
    if (!torpak::runUntilFirstKeyCheck(pc).atFirstCheck) std::abort();
    const uint64_t budget = static_cast<uint64_t>(decodeBudget);
    if (pc.readCalls() < budget + 1 || pc.readCalls() > budget + 2) std::abort();
    return 0;
}
