#include "formats/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/error.h"

namespace formats {

namespace {

[[noreturn]] void failWith(const std::string& path, const char* what, int error) {
    refuse({escapedName(path), ": ", what, ": ", std::strerror(error)});
}

// --- the temporaries a signal handler removes -------------------------------

// A fixed table, so that the handler needs no allocation and no lock: a
// slot is taken (1), filled, then marked ready (2) for removal; the handler
// unlinks the ready ones.
constexpr int temporarySlots = 32;
struct TemporarySlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
TemporarySlot temporaries[temporarySlots];
std::atomic<int> publishedFiles{0};
static_assert(std::atomic<int>::is_always_lock_free);

int listTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < temporarySlots; ++i) {
        int expected = 0;
        if (temporaries[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
            temporaries[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void unlistTemporary(int slot) {
    if (slot >= 0) temporaries[slot].state.store(0);
}

// Holds off SIGINT, SIGTERM and SIGHUP for its scope: between making a
// temporary file and listing it, and while outputs are renamed.
class SignalsHeld {
public:
    SignalsHeld() {
        sigemptyset(&held_);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held_, s);
        active_ = ::sigprocmask(SIG_BLOCK, &held_, &before_) == 0;
    }
    ~SignalsHeld() {
        if (active_) ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    // One of them has come while held (and was not held before).
    bool waiting() const {
        sigset_t pending;
        sigemptyset(&pending);
        if (!active_ || ::sigpending(&pending) != 0) return false;
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            if (sigismember(&pending, s) && !sigismember(&before_, s)) return true;
        return false;
    }

private:
    sigset_t held_, before_;
    bool active_ = false;
};

// Closes a descriptor at the end of the scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens `path` to read, without waiting for a writer at a FIFO, and refuses
// what cannot be read: it fills `info` and leaves the descriptor in `file`.
void openToRead(const std::string& path, Descriptor& file, struct stat& info) {
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) failWith(path, "cannot read", errno);
    if (S_ISDIR(info.st_mode)) failWith(path, "cannot read", EISDIR);
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The name that writing to `path` replaces: `path` itself, or the file its
// chain of symlinks ends at (which need not exist yet). It stops at a name
// that cannot be looked at, which the target's stat() then refuses.
std::string followLinks(const std::string& path) {
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        if (hops == 40) failWith(path, "cannot write", ELOOP);
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
        if (length <= 0) return at;
        link.resize(static_cast<size_t>(length));
        at = link.front() == '/' ? link : directoryOf(at) + "/" + link;
    }
}

// What `path` (which stat() found to be `mode`) is, for a message: "a
// directory", "a terminal", "a pipe", "a FIFO", "a character device", ...
std::string fileKind(const std::string& path, mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        const bool terminal = fd >= 0 && ::isatty(fd);
        if (fd >= 0) ::close(fd);
        return terminal ? "a terminal" : "a character device";
    }
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) {
        // A pipe has no name: /dev/stdout and /proc/self/fd/N link to "pipe:[inode]".
        const std::string end = followLinks(path);
        return end.substr(end.find_last_of('/') + 1).starts_with("pipe:") ? "a pipe" : "a FIFO";
    }
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// `path` with its directory made absolute and free of symlinks, when the
// directory exists: two names of one place compare equal.
std::string placeOf(const std::string& path) {
    char real[PATH_MAX];
    if (!::realpath(directoryOf(path).c_str(), real)) return path;
    const size_t slash = path.find_last_of('/');
    return std::string(real) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

// Refuses what may not be replaced; `resolved` is followLinks(target).
void checkResolved(const std::string& target, const std::string& resolved, const WriteOptions& options) {
    const std::string name = escapedName(target);
    if (target.empty()) throw Refusal("an empty file name: not written");
    struct stat info {};
    // stat() on the name as given too: /dev/stdout ends at a pipe that no
    // name in the chain of links reaches.
    const bool atResolved = ::stat(resolved.c_str(), &info) == 0;
    const bool exists = atResolved || ::stat(target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT && errno != ENOTDIR) failWith(target, "cannot write", errno);
    const std::string through = resolved == target || (!atResolved && exists)
                                    ? std::string()
                                    : message({" (the symlink's target ", escapedName(resolved), ")"});
    if (exists && !S_ISREG(info.st_mode))
        refuse({name, ": is ", fileKind(target, info.st_mode), through, ", not a regular file: not written"});
    if (exists) {
        for (const std::string& input : options.inputs) {
            struct stat in {};
            if (::stat(input.c_str(), &in) == 0 && in.st_dev == info.st_dev && in.st_ino == info.st_ino)
                // A clash of names the user gave, not a failure to write.
                throw Refusal(message({name, ": is the input ", escapedName(input), through, ": not written over"}),
                              Refusal::Of::input);
        }
    }
    for (const std::string& other : options.outputs) {
        struct stat out {};
        const std::string otherResolved = followLinks(other);
        const bool same =
            placeOf(otherResolved) == placeOf(resolved) || (exists && ::stat(otherResolved.c_str(), &out) == 0 &&
                                                            out.st_dev == info.st_dev && out.st_ino == info.st_ino);
        if (same)
            throw Refusal(message({name, ": is the output ", escapedName(other), through, " as well: not written"}),
                          Refusal::Of::input);
    }
    if (exists && options.exclusive) refuse({name, ": exists", through, ": not written over"});
    // The file is made in its directory, which must be there and take it.
    const std::string dir = directoryOf(resolved);
    struct stat place {};
    if (::stat(dir.c_str(), &place) != 0) failWith(target, "cannot create", errno);
    if (!S_ISDIR(place.st_mode)) failWith(target, "cannot create", ENOTDIR);
    if (::access(dir.c_str(), W_OK | X_OK) != 0) failWith(target, "cannot create", errno);
}

mode_t lessUmask(mode_t mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask & 07777;
}

}   // namespace

void checkRegularFile(const std::string& path) {
    Descriptor file;
    struct stat info {};
    openToRead(path, file, info);
    if (!S_ISREG(info.st_mode))
        refuse({escapedName(path), ": is ", fileKind(path, info.st_mode), ", not a regular file"});
}

Bytes readWholeFile(const std::string& path, size_t limit) {
    Descriptor file;
    struct stat info {};
    openToRead(path, file, info);
    if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limit)
        refuse({escapedName(path), ": is ", info.st_size, " bytes, more than the limit of ", limit, " bytes"});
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
            if (bytes.size() > limit) refuse({escapedName(path), ": is longer than the limit of ", limit, " bytes"});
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
    int fd;
    {
        // Listed as soon as it exists: a signal cannot come in between.
        const SignalsHeld held;
        fd = ::mkstemp(pattern.data());
        if (fd < 0) failWith(target_, "cannot create", errno);
        slot_ = listTemporary(pattern);
        if (slot_ < 0) {
            ::close(fd);
            ::unlink(pattern.c_str());
            refuse({escapedName(target_), ": cannot write: too many files written at once"});
        }
    }
    temporary_ = pattern;
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        unlistTemporary(slot_);
        slot_ = -1;
        failWith(target_, "cannot write", error);
    }
}

AtomicFile::~AtomicFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    unlistTemporary(slot_);
}

void AtomicFile::write(ByteView bytes) {
    if (!stream_) refuse({escapedName(target_), ": written to after commit"});
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
        failWith(target_, "cannot write", errno);
}

void AtomicFile::finish() {
    if (!stream_) refuse({escapedName(target_), ": committed twice"});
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
}

void AtomicFile::publish() {
    int error;
    if (options_.exclusive) {
        // link() fails if the name exists: no window in which another file could be replaced.
        if (::link(temporary_.c_str(), resolved_.c_str()) == 0) {
            ::unlink(temporary_.c_str());
        } else {
            error = errno;
            if (error == EEXIST) refuse({escapedName(target_), ": exists: not written over"});
            // A file system without hard links: the check above has to do.
            if (error != EPERM && error != EOPNOTSUPP) failWith(target_, "cannot write", error);
            if (::rename(temporary_.c_str(), resolved_.c_str()) != 0) failWith(target_, "cannot write", errno);
        }
    } else if (::rename(temporary_.c_str(), resolved_.c_str()) != 0) {
        failWith(target_, "cannot replace", errno);
    }
    committed_ = true;
    publishedFiles.fetch_add(1);
    unlistTemporary(slot_);
    slot_ = -1;
}

void AtomicFile::commit() {
    commitTogether({this});
}

namespace {

// An exclusive flock on each directory of a group of files, taken in one
// order (by device and inode) so that two groups never wait on each other,
// and released when it goes. Nothing is made on disk for it. Where a file
// system cannot lock a directory, the renames go on without it.
class DirectoriesLocked {
public:
    explicit DirectoriesLocked(const std::vector<std::string>& directories) {
        std::vector<std::pair<std::pair<dev_t, ino_t>, int>> held;
        for (const std::string& dir : directories) {
            const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat info {};
            if (fd < 0) continue;
            if (::fstat(fd, &info) != 0) {
                ::close(fd);
                continue;
            }
            const auto key = std::pair{info.st_dev, info.st_ino};
            if (std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.first == key; })) {
                ::close(fd);
                continue;
            }
            held.emplace_back(key, fd);
        }
        std::sort(held.begin(), held.end());
        for (const auto& [key, fd] : held) {
            fds_.push_back(fd);
            // A signal's handler ends the tool; a restarted wait goes on waiting.
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
        }
    }
    ~DirectoriesLocked() {
        for (int fd : fds_) ::close(fd);   // closing the last descriptor releases its lock
    }
    DirectoriesLocked(const DirectoriesLocked&) = delete;
    DirectoriesLocked& operator=(const DirectoriesLocked&) = delete;

private:
    std::vector<int> fds_;
};

}   // namespace

void commitTogether(std::initializer_list<AtomicFile*> files) {
    for (AtomicFile* file : files) file->finish();
    // Two runs committing the same group at once must not interleave their
    // renames, which would leave one run's program beside the other's preview.
    std::vector<std::string> directories;
    if (files.size() > 1)
        for (AtomicFile* file : files) directories.push_back(directoryOf(file->resolved_));
    const DirectoriesLocked locked(directories);
    // Whether each target exists, seen under the lock: what a failed group removes again.
    for (AtomicFile* file : files) {
        struct stat info {};
        file->replaced_ = ::lstat(file->resolved_.c_str(), &info) == 0;
    }
    bool interrupted;
    {
        // A signal that has come is served as soon as they are let through
        // again, with every temporary still on the list: nothing appears.
        const SignalsHeld held;
        interrupted = held.waiting();
        std::vector<AtomicFile*> published;
        try {
            for (AtomicFile* file : files) {
                if (interrupted) break;
                file->publish();
                published.push_back(file);
            }
        } catch (const Refusal&) {
            // A rename refused after all checked out: what this group made
            // new goes again; a file it replaced cannot come back.
            for (AtomicFile* done : published)
                if (!done->replaced_) ::unlink(done->resolved_.c_str());
            throw;
        }
    }
    // Reached only when the handler lets the process go on.
    if (interrupted && files.size() > 0)
        refuse({escapedName((*files.begin())->target()), ": not written: interrupted"});
}

bool anyFileCommitted() noexcept {
    return publishedFiles.load() > 0;
}

void removeTemporaries() noexcept {
    for (TemporarySlot& slot : temporaries)
        if (slot.state.load() == 2) ::unlink(slot.path);
}

void writeFileAtomically(const std::string& target, ByteView bytes, const WriteOptions& options) {
    AtomicFile file(target, options);
    file.write(bytes);
    file.commit();
}

}   // namespace formats
