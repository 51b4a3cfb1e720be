#include "tests/capture/support.h"

#include "formats/files.h"
#include "formats/png.h"
#include "platform/host/launch.h"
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

pc::BuildConstants loadInput(vpc::VirtualPc& pc, const fs::path& path) {
    return torpak::loadProgram(
        pc, std::make_shared<const formats::Bytes>(formats::readWholeFile(path.string(), formats::maxExecutableBytes)),
        path.string());
}

formats::Image readPng(const fs::path& path) {
    // Room for the largest image the capture makes, even stored uncompressed.
    constexpr size_t maxPngBytes = size_t{64} << 20;
    const formats::Bytes bytes = formats::readWholeFile(path.string(), maxPngBytes);
    return formats::decodePng(bytes, path.string(), vpc::maxImageSide);
}

ToolRun runTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{tool().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The limit only stops a hang: under the sanitizers, on a busy machine,
    // the longest captures (the hour's GIF told from its rate) take about a
    // minute.
    const testsupport::ChildResult r = testsupport::runChild(argv, {.cwd = ".", .limitSeconds = 300, .extraEnv = {}});
    return {r.signal ? 128 + r.signal : r.exitCode, r.out, r.err};
}

}   // namespace capture_test
