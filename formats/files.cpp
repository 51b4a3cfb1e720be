#include "formats/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/error.h"

namespace formats {

namespace {

[[noreturn]] void failWith(const std::string& path, const std::string& what, int error) {
    throw FormatError(path + ": " + what + ": " + std::strerror(error));
}

// Closes a descriptor at the end of the scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The name that writing to `path` replaces: `path` itself, or the file its
// chain of symlinks ends at (which need not exist yet).
std::string followLinks(const std::string& path) {
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT) return at;
            failWith(path, "cannot write", errno);
        }
        if (!S_ISLNK(info.st_mode)) return at;
        if (hops == 40) failWith(path, "cannot write", ELOOP);
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
        if (length < 0) failWith(path, "cannot write", errno);
        link.resize(static_cast<size_t>(length));
        at = link.front() == '/' ? link : directoryOf(at) + "/" + link;
    }
}

// Refuses what may not be replaced; `resolved` is followLinks(target).
void checkResolved(const std::string& target, const std::string& resolved, const WriteOptions& options) {
    const std::string through = resolved == target ? "" : " (the symlink's target " + resolved + ")";
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) {
        if (errno == ENOENT) return;   // a new file
        failWith(target, "cannot write", errno);
    }
    if (!S_ISREG(info.st_mode))
        throw FormatError(target + ": is " + kindOf(info.st_mode) + through + ", not a regular file: not written");
    for (const std::string& input : options.inputs) {
        struct stat in {};
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == info.st_dev && in.st_ino == info.st_ino)
            throw FormatError(target + ": is the input " + input + through + ": not written over");
    }
    if (options.exclusive) throw FormatError(target + ": exists" + through + ": not written over");
}

mode_t lessUmask(mode_t mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask & 07777;
}

}   // namespace

Bytes readWholeFile(const std::string& path, size_t limit) {
    // Non-blocking, so that a FIFO without a writer does not hold the open.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) failWith(path, "cannot read", errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) failWith(path, "cannot read", errno);
    if (S_ISDIR(info.st_mode)) failWith(path, "cannot read", EISDIR);
    const std::string limitText = "the limit of " + std::to_string(limit) + " bytes";
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit)
        throw FormatError(path + ": is " + std::to_string(info.st_size) + " bytes, more than " + limitText);
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) failWith(path, "cannot read", errno);

    // A regular file is read at its size (and one byte to see its end);
    // anything else to one byte past the limit.
    Bytes bytes(S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) + 1 : 0);
    // Room for the limit at once, so that growing never copies: only the pages
    // read into are ever touched, and no more than the limit is held.
    if (!S_ISREG(info.st_mode)) bytes.reserve(limit + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > limit) throw FormatError(path + ": is longer than " + limitText);
            bytes.resize(std::min(limit + 1, std::max<size_t>(bytes.size() * 2, 65536)));
        }
        const ssize_t got = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            failWith(path, "cannot read", errno);
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

void checkWriteTarget(const std::string& target, const WriteOptions& options) {
    checkResolved(target, followLinks(target), options);
}

AtomicFile::AtomicFile(std::string target, WriteOptions options)
    : target_(std::move(target)), options_(std::move(options)) {
    resolved_ = followLinks(target_);
    checkResolved(target_, resolved_, options_);
    const std::string dir = directoryOf(resolved_);
    std::string pattern = dir + "/.torpak-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) failWith(target_, "cannot create", errno);
    temporary_ = pattern;
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        failWith(target_, "cannot write", error);
    }
}

AtomicFile::~AtomicFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::write(ByteView bytes) {
    if (!stream_) throw FormatError(target_ + ": written to after commit");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
        failWith(target_, "cannot write", errno);
}

void AtomicFile::commit() {
    if (!stream_) throw FormatError(target_ + ": committed twice");
    errno = 0;
    const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int error = errno;
    if (flushed && ::fchmod(::fileno(stream_), lessUmask(options_.mode)) != 0) error = errno;
    const bool closed = std::fclose(stream_) == 0;
    if (!closed && error == 0) error = errno;
    stream_ = nullptr;
    if (!flushed || !closed || error != 0) failWith(target_, "cannot write", error ? error : EIO);
    // The target may have changed while the file was written.
    checkResolved(target_, resolved_, options_);
    if (options_.exclusive) {
        // link() fails if the name exists: no window in which another file could be replaced.
        if (::link(temporary_.c_str(), resolved_.c_str()) == 0) {
            ::unlink(temporary_.c_str());
        } else {
            error = errno;
            if (error == EEXIST) throw FormatError(target_ + ": exists: not written over");
            // A file system without hard links: the check above has to do.
            if (error != EPERM && error != EOPNOTSUPP) failWith(target_, "cannot write", error);
            if (::rename(temporary_.c_str(), resolved_.c_str()) != 0) failWith(target_, "cannot write", errno);
        }
    } else if (::rename(temporary_.c_str(), resolved_.c_str()) != 0) {
        failWith(target_, "cannot replace", errno);
    }
    committed_ = true;
}

void writeFileAtomically(const std::string& target, ByteView bytes, const WriteOptions& options) {
    AtomicFile file(target, options);
    file.write(bytes);
    file.commit();
}

}   // namespace formats
