/*
 * Runs ImageMagick's convert on bytes saved in a temporary directory and returns the bytes it
 * wrote; a nonzero exit code becomes an exception with convert's error text.
 */
#include "tests/make/magick.h"

#include <stdexcept>

#include "tests/pack/support.h"

namespace maketest {

std::vector<uint8_t> converted(const std::vector<uint8_t>& file, const std::string& format,
                               const std::vector<std::string>& options) {
    packtest::TempDir dir;
    packtest::writeBytes(dir / "in", file);
    std::vector<std::string> argv = {"convert", (dir / "in").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    // The prefix chooses the format, as `out` has no extension.
    argv.push_back(format + ":" + (dir / "out").string());
    const packtest::Finished run = packtest::runProcess(argv);
    if (run.exitCode != 0) throw std::runtime_error("convert to " + format + ": " + run.err);
    return packtest::readBytes(dir / "out");
}

}   // namespace maketest
