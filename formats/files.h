// Reading whole files with a stated limit, and the one way any tool writes a
// file: to a temporary name beside it, renamed over it only when complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/error.h"

namespace formats {

// The largest executable, packed or not, that is read (a sanitizer build
// with its debug information stays well inside).
inline constexpr size_t maxExecutableBytes = size_t{16} << 20;

// The whole file at `path`. A regular file larger than `limit` is refused
// before anything is read; anything else that is not a directory (a pipe, a
// device) is read to at most limit + 1 bytes. Opening never blocks on a
// FIFO without a writer. Throws Refusal: "<path>: cannot read: <reason>"
// or "<path>: is N bytes, more than the limit of M bytes".
Bytes readWholeFile(const std::string& path, size_t limit);

// Refuses, before anything is read, what cannot be read as a regular file:
// "<path>: cannot read: <reason>" (missing, not readable, a directory) or
// "<path>: is a FIFO, not a regular file" (a device, a terminal, a pipe, ...).
void checkRegularFile(const std::string& path);

struct WriteOptions {
    mode_t mode = 0644;                   // as open(2) applies it: less the umask
    std::vector<std::string> inputs{};    // files the output must not be, under whatever name
    std::vector<std::string> outputs{};   // the run's other outputs: not this one either, existing or not
    bool exclusive = false;               // never over an existing file
};

// A file that appears under its name only once commit() has succeeded.
//
// Refused with one line naming the target (escaped), before anything is
// written and again just before the rename: a target that is one of the
// inputs (the same file, compared by device and inode: another name, a hard
// link, a symlink to it), one that is where another output goes (the same
// file, or the same name once symlinks are followed, though neither exists
// yet), one that exists and is not a regular file (a directory, a device, a
// terminal, a pipe, a FIFO, a socket, each named as what it is), one whose
// directory is not there or cannot be written, and with `exclusive` one
// that exists at all.
// A symlink is followed: the file it points to is replaced, atomically,
// and the link stays a link. The temporary file is a short hidden name
// in the target's directory, so any name the directory takes can be used.
// On any failure, or without commit(), the temporary file is removed and an
// existing target is left as it was. While it exists the temporary file is
// on a list that removeTemporaries() empties from a signal handler, so a
// tool killed by SIGINT, SIGTERM or SIGHUP leaves none behind either.
class AtomicFile {
public:
    AtomicFile(std::string target, WriteOptions options);   // throws Refusal
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // For encoders that write as they go; valid until commit().
    std::FILE* stream() { return stream_; }
    void write(ByteView bytes);   // throws Refusal
    void commit();                // throws Refusal naming the target

    const std::string& target() const { return target_; }

private:
    friend void commitTogether(std::initializer_list<AtomicFile*> files);
    void finish();            // flushed, closed, its mode set, the target checked again
    void publish();           // renamed over the target
    int slot_ = -1;           // on the list of temporaries
    bool replaced_ = false;   // the target existed when its group was renamed
    std::string target_;      // as given
    std::string resolved_;    // after following symlinks: the name that is replaced
    std::string temporary_;
    WriteOptions options_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

// Commits several files as one: each is first written out and checked, so
// that a failure (a full disk) leaves every target as it was; only then are
// they renamed over their targets, one after the other, with SIGINT,
// SIGTERM and SIGHUP held off, and none is renamed when one of these
// signals is already waiting. While they are renamed, every directory they
// go to is locked (flock), so that two processes committing groups into the
// same place take turns, and each group stands whole: the last to commit
// leaves all its files. (A file system that cannot lock a directory, as
// NFS, renames without it.) Should a rename still fail, the files the
// group had made new are removed again (one it replaced stays replaced).
// Throws Refusal naming the target at fault.
void commitTogether(std::initializer_list<AtomicFile*> files);

// Removes every temporary file of an AtomicFile not yet committed.
// Async-signal-safe: for a signal handler that then ends the process.
void removeTemporaries() noexcept;
// Whether an AtomicFile has been committed in this process (async-signal-safe).
bool anyFileCommitted() noexcept;

// The checks AtomicFile makes, alone: for tools that refuse a bad output
// before they start a long piece of work. Throws Refusal.
void checkWriteTarget(const std::string& target, const WriteOptions& options);

// Writes `bytes` to `target` through an AtomicFile.
void writeFileAtomically(const std::string& target, ByteView bytes, const WriteOptions& options);

}   // namespace formats
