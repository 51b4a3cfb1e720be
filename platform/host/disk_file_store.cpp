/*
 * Serves the program's file opens from a directory on the host's disk. An open joins the name to
 * the directory, turns the descriptor into a C stream and hands that over in an OpenFile with its
 * own position; a failure comes back as null plus a DOS error code. Linking this code also makes
 * the host's working directory the default store.
 */
#include "platform/host/disk_file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/host/virtual_pc.h"

namespace vpc {

namespace {

// Errors with no closer DOS code, such as EACCES, all become access denied (5).
uint16_t dosErrorFor(int error) {
    switch (error) {
        case ENOENT:
            return dosFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return dosPathNotFound;
        case EMFILE:
        case ENFILE:
            return dosTooManyOpenFiles;
        default:
            return dosAccessDenied;
    }
}

class DiskFile : public OpenFile {
public:
    explicit DiskFile(std::FILE* stream) : stream_(stream) {}
    ~DiskFile() override { std::fclose(stream_); }
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    void seek(uint32_t offset) override { fseeko(stream_, static_cast<off_t>(offset), SEEK_SET); }
    size_t read(uint8_t* buffer, size_t count) override { return std::fread(buffer, 1, count, stream_); }

private:
    std::FILE* stream_;
};

}   // namespace

std::unique_ptr<OpenFile> DiskFileStore::open(const char* name, uint16_t& dosError) {
    const std::filesystem::path path = directory_ / name;
    // Non-blocking, so a FIFO of that name cannot hold the open; only a
    // regular file is a DOS file, anything else is refused as unreadable.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        dosError = dosErrorFor(errno);
        return nullptr;
    }
    struct stat info {};
    std::FILE* stream = nullptr;
    // F_SETFL with 0 drops O_NONBLOCK again, which only the open needed. Once fdopen succeeds the
    // stream owns the descriptor, so only the failure path closes it by hand.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, 0) == 0) stream = fdopen(fd, "rb");
    if (!stream) {
        ::close(fd);
        dosError = dosAccessDenied;
        return nullptr;
    }
    return std::make_unique<DiskFile>(stream);
}

std::shared_ptr<FileStore> defaultFileStore() {
    return std::make_shared<DiskFileStore>(".");
}

void VirtualPc::setCurrentDirectory(std::filesystem::path dir) {
    fileStore_ = std::make_shared<DiskFileStore>(std::move(dir));
}

}   // namespace vpc
