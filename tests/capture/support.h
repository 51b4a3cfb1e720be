// What the capture tests share: the input they run, the tool, scratch space.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace capture_test {

// The program file the tests capture (see CMakeLists.txt).
std::filesystem::path input();
std::filesystem::path tool();
std::filesystem::path goldenDirectory();
std::filesystem::path actualDirectory();   // in the build tree

// A fresh directory, removed with everything in it at the end of the test.
struct ScratchDirectory : testsupport::ScratchDir {
    ScratchDirectory() : ScratchDir("capture-test") {}
};

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};
// Runs torpak-capture with `args`, standard output and error captured.
ToolRun runTool(const std::vector<std::string>& args);

}   // namespace capture_test
