// libFuzzer target: arbitrary bytes as the picture part of the program's own
// file, decoded by loadPicture on the virtual PC. Every input must end, take
// at most the budget plus two bytes, and write nowhere but the frame window
// (AddressSanitizer watches the rest).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/launch.h"
#include "picture/picture.h"

namespace {

// libFuzzer leaves by _Exit on a crash, a timeout or a signal, which runs no
// exit handlers: a watcher process of its own session (out of reach of a
// Ctrl-C to the terminal) removes the scratch directory once this process is
// gone, however it ends. It waits for the end of a pipe only this process holds.
void removeWhenGone(const std::string& dir, const std::string& file) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    const pid_t watcher = fork();
    if (watcher < 0) std::abort();
    if (watcher == 0) {
        close(ends[1]);
        setsid();
        char byte;
        while (read(ends[0], &byte, 1) != 0 && errno == EINTR) {}
        unlink(file.c_str());
        rmdir(dir.c_str());
        _exit(0);
    }
    close(ends[0]);   // ends[1] stays open for the life of this process
}

const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "torpak-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        removeWhenGone(pattern, pattern + "/torpak!.exe");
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
