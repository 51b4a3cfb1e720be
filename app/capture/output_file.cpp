/*
 * Builds a file under a hidden temporary name in the target's own directory and renames it into
 * place, so the target's name shows either its old content or the whole new one. The constructor
 * creates the temporary, write() or the raw stream fills it, and commit() must be the last call,
 * since it closes the stream and leaves stream_ null. Destruction without a successful commit
 * deletes the temporary.
 */
#include "app/capture/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/capture/error.h"

namespace capture {

namespace {
std::string failure(const std::filesystem::path& p, const char* what) {
    return p.string() + ": " + what + ": " + std::strerror(errno);
}
}   // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    std::filesystem::path dir = target_.parent_path();
    if (dir.empty()) dir = ".";
    // Same directory because rename() cannot cross file systems. For out/a.png the pattern is
    // out/.a.png.XXXXXX, and mkstemp overwrites the X's in place.
    std::string pattern = (dir / ("." + target_.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw CaptureError(failure(target_, "cannot create"));
    temporary_ = pattern;
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old value goes straight back. A mask of 022
    // gives mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        ::close(fd);
        std::filesystem::remove(temporary_);
        throw CaptureError(failure(target_, "cannot create"));
    }
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_ && !temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void OutputFile::write(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
        throw CaptureError(failure(target_, "cannot write"));
}

void OutputFile::commit() {
    const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    // stream_ is null by now, so after a throw the destructor removes the temporary without
    // closing the stream twice.
    if (!flushed || !closed) throw CaptureError(failure(target_, "cannot write"));
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) throw CaptureError(failure(target_, "cannot write"));
    committed_ = true;
}

void writeFileAtomically(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) {
    OutputFile file(target);
    file.write(bytes);
    file.commit();
}

}   // namespace capture
