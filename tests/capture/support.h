// What the capture tests share: the input they run, the tool, scratch space.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "pc/program.h"
#include "platform/host/virtual_pc.h"
#include "screen/screen_image.h"
#include "tests/support/scratch_dir.h"

namespace capture_test {

// The program file the tests capture (see CMakeLists.txt).
std::filesystem::path input();
std::filesystem::path tool();
std::filesystem::path goldenDirectory();
std::filesystem::path actualDirectory();   // in the build tree

// The file at `path` loaded into `pc` as the capture loads INPUT
// (torpak::loadProgram), and the constants it carries.
pc::BuildConstants loadInput(vpc::VirtualPc& pc, const std::filesystem::path& path = input());

// Any PNG as 8-bit RGB; throws formats::Refusal naming the file when it is
// not a readable PNG.
formats::Image readPng(const std::filesystem::path& path);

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
