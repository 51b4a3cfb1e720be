/*
 * Whole-file reading and writing and child processes for the tests, with file errors thrown as
 * exceptions so that a broken set-up fails the test at once.
 */
#include "tests/pack/support.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace packtest {

formats::Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Without this check a missing file would read as empty and could pass for an empty one.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return formats::Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& path, formats::ByteView bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Finished runProcess(const std::vector<std::string>& argv, const std::filesystem::path& cwd, int limitSeconds) {
    // The child gets no extra environment variables, and its captured output is moved out of the
    // result.
    testsupport::ChildResult r =
        testsupport::runChild(argv, {.cwd = cwd, .limitSeconds = limitSeconds, .extraEnv = {}});
    return {r.exitCode, std::move(r.out), std::move(r.err)};
}

}   // namespace packtest
