/*
 * Reads whole files up to a size limit and replaces files by way of a temporary one. A write goes
 * to a new file in the target's directory, which is given its mode and closed, and only then
 * renamed over the target. Until the rename succeeds, the TemporaryFile's destructor removes the
 * temporary file on every exit by exception.
 */
#include "tools/pack/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/pack/error.h"

namespace pack {

namespace {

[[noreturn]] void failWith(const std::string& path, const std::string& what, int error) {
    throw PackError(path + ": " + what + ": " + std::strerror(error));
}

// Closes the descriptor and removes the temporary file unless released.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) {
        const std::filesystem::path p(target);
        const std::string dir = p.has_parent_path() ? p.parent_path().string() : std::string(".");
        // The same directory keeps the rename within one file system. For out/a.bin the template
        // is out/.a.bin.XXXXXX, and mkstemp writes the final name into path_ itself.
        path_ = dir + "/." + p.filename().string() + ".XXXXXX";
        fd_ = mkstemp(path_.data());
        if (fd_ < 0) failWith(target, "cannot create a temporary file in " + dir, errno);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    int close() {
        const int result = ::close(fd_);
        // Cleared even when closing fails, so the destructor does not close the same number again.
        fd_ = -1;
        return result;
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

}   // namespace

Bytes readWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failWith(path, "cannot read", errno);
    Bytes bytes;
    uint8_t block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close() may change errno.
            const int error = errno;
            ::close(fd);
            failWith(path, "cannot read", error);
        }
        if (got == 0) break;
        // Checked before the block is added; exactly 1 GiB still passes.
        if (bytes.size() + static_cast<size_t>(got) > maxInputBytes) {
            ::close(fd);
            throw PackError(path + ": cannot read: larger than " + std::to_string(maxInputBytes >> 20) + " MiB");
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    ::close(fd);
    return bytes;
}

void writeFileAtomically(const std::string& path, ByteView bytes, mode_t mode) {
    TemporaryFile temporary(path);
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (done < bytes.size()) {
        const ssize_t put = ::write(temporary.fd(), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            failWith(path, "cannot write", errno);
        }
        done += static_cast<size_t>(put);
    }
    // mkstemp creates the file for its owner only; fchmod sets the requested mode regardless of
    // the umask.
    if (::fchmod(temporary.fd(), mode) != 0) failWith(path, "cannot set the file mode", errno);
    if (temporary.close() != 0) failWith(path, "cannot write", errno);
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) failWith(path, "cannot replace", errno);
    // Only after the rename, when the temporary name no longer exists.
    temporary.keep();
}

}   // namespace pack
