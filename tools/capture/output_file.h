// The capture's output files, written through formats::AtomicFile: a file
// appears under its name only once it is complete, never over the
// capture's input or anything that is not a regular file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "formats/files.h"

namespace capture {

// The files this run reads: no output may be one of them. Set once, before
// the first output is opened.
void setCaptureInputs(std::vector<std::filesystem::path> inputs);

// The write options every output gets: the inputs above, mode 0666 less the umask.
formats::WriteOptions outputOptions();

// Refuses `target` as an output now, before the work that would fill it.
void checkOutput(const std::filesystem::path& target);   // throws cli::Error

class OutputFile {
public:
    explicit OutputFile(std::filesystem::path target);   // throws cli::Error
    ~OutputFile();                                       // removes the temporary if not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() { return file_->stream(); }
    void write(const std::vector<uint8_t>& bytes);   // throws cli::Error
    void commit();                                   // throws cli::Error naming the target

    const std::filesystem::path& target() const { return target_; }

private:
    std::filesystem::path target_;
    std::unique_ptr<formats::AtomicFile> file_;
};

// Writes `bytes` to `target` through an OutputFile.
void writeFileAtomically(const std::filesystem::path& target, const std::vector<uint8_t>& bytes);

}   // namespace capture
