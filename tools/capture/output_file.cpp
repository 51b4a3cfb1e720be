/*
 * Opens, writes and commits capture outputs so that a target appears complete or not at all. The
 * input list is shared by the whole process and copied into the options of an output as it is
 * checked or opened, so it has to be set before either. Format errors leave as the command line's
 * cannot-write failure.
 */
#include "tools/capture/output_file.h"

#include <string>

#include "tools/capture/error.h"
#include "formats/error.h"

namespace capture {

namespace {
std::vector<std::string>& captureInputs() {
    static std::vector<std::string> inputs;
    return inputs;
}
}   // namespace

void setCaptureInputs(std::vector<std::filesystem::path> inputs) {
    // Replaces the earlier list; outputs already opened keep the options they were given.
    captureInputs().assign(inputs.begin(), inputs.end());
}

formats::WriteOptions outputOptions() {
    return {.mode = 0666, .inputs = captureInputs()};
}

void checkOutput(const std::filesystem::path& target) {
    cli::checkOutput("--output", target.string(), outputOptions());
}

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    try {
        file_ = std::make_unique<formats::AtomicFile>(target_.string(), outputOptions());
    } catch (const formats::FormatError&) {
        cli::rethrowAs(cli::exitCannotWrite);
    }
}

OutputFile::~OutputFile() = default;

void OutputFile::write(const std::vector<uint8_t>& bytes) {
    try {
        file_->write(bytes);
    } catch (const formats::FormatError&) {
        cli::rethrowAs(cli::exitCannotWrite);
    }
}

void OutputFile::commit() {
    try {
        file_->commit();
    } catch (const formats::FormatError&) {
        cli::rethrowAs(cli::exitCannotWrite);
    }
}

void writeFileAtomically(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) {
    // If the write throws, the destructor runs without a commit and removes the temporary.
    OutputFile file(target);
    file.write(bytes);
    file.commit();
}

}   // namespace capture
