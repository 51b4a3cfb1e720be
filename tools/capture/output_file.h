// The capture's output files, written through formats::AtomicFile: a file
// appears under its name only once it is complete, never over the
// capture's input or anything that is not a regular file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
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

// What the outputs of one capture may hold together (--max-size): their
// bytes are counted as they are written, and past the limit the capture
// stops, its files not written.
// "1 GB", "1,500,000 bytes": a size as messages show it.
std::string formatSize(uint64_t bytes);

class SizeLimit {
public:
    explicit SizeLimit(uint64_t maxBytes = UINT64_MAX) : maxBytes_(maxBytes) {}
    // Counts `bytes` more, going to `target`; throws CaptureError (status 1)
    // naming it and the limit once the outputs would hold more.
    void charge(const std::filesystem::path& target, uint64_t bytes);
    // With `done` (0..1) of the output's stretch behind, `doneSeconds` of the
    // PC's time: throws CaptureError as charge() does, early, once the rate
    // so far would end at more than twice the limit. Only after half a minute
    // of it: the first seconds draw the picture, at a rate of their own.
    void foresee(double done, double doneSeconds);

private:
    [[noreturn]] void refuse(const std::string& what) const;
    uint64_t maxBytes_;
    uint64_t total_ = 0;
    std::filesystem::path lastTarget_;
};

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
