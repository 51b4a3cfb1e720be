// Helpers for the packer's tests: temporary directories, whole files and
// child processes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace packtest {

// A fresh directory, removed with everything in it at the end of the scope.
struct TempDir : testsupport::ScratchDir {
    TempDir() : ScratchDir("pack-test") {}
};

formats::Bytes readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, formats::ByteView bytes);

struct Finished {
    int exitCode = -1;   // -1: killed or did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` with working directory `cwd` and no input; a child still
// running after `limitSeconds` is killed (a hang must not hang the tests).
Finished runProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd = ".",
                    int limitSeconds = 60);

}   // namespace packtest
