/*
 * Gives the capture tests their paths, set by the build, and runs the capture tool as a child
 * process.
 */
#include "tests/capture/support.h"

#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace capture_test {

fs::path input() {
    return TORPAK_CAPTURE_TEST_INPUT;
}
fs::path tool() {
    return TORPAK_CAPTURE_TOOL;
}
fs::path goldenDirectory() {
    return TORPAK_CAPTURE_GOLDEN_DIR;
}
fs::path actualDirectory() {
    return TORPAK_CAPTURE_ACTUAL_DIR;
}

ToolRun runTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{tool().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ChildResult r = testsupport::runChild(argv);
    // A signal is reported the shell's way, 128 plus its number: signal 11 gives 139.
    return {r.signal ? 128 + r.signal : r.exitCode, r.out, r.err};
}

}   // namespace capture_test
