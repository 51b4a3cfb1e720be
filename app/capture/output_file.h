// A file that appears under its name only once it is complete: written to a
// temporary name beside it and renamed over the target by commit().
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace capture {

class OutputFile {
public:
    explicit OutputFile(std::filesystem::path target);   // throws CaptureError
    ~OutputFile();                                       // removes the temporary if not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() { return stream_; }
    void write(const std::vector<uint8_t>& bytes);
    void commit();   // throws CaptureError naming the target

    const std::filesystem::path& target() const { return target_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

// Writes `bytes` to `target` through an OutputFile.
void writeFileAtomically(const std::filesystem::path& target, const std::vector<uint8_t>& bytes);

}   // namespace capture
