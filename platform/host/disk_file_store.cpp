/*
 * Opens a name inside one host directory, refuses what is not a disk file, and hands the caller a
 * C stream wrapped as an OpenFile. Windows and POSIX each have their own open and error table, but
 * both end in the same DiskFile. A failed open gives null and leaves one of four DOS error codes
 * in dosError.
 */
#include "platform/host/disk_file_store.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/host/virtual_pc.h"

namespace vpc {

namespace {

#ifdef _WIN32
uint16_t dosErrorFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return dosFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
            return dosPathNotFound;
        case ERROR_TOO_MANY_OPEN_FILES:
            return dosTooManyOpenFiles;
        default:
            return dosAccessDenied;
    }
}
#else
// ENOENT also covers a missing directory on the way to the file, so that case reads as file not
// found (2), not path not found (3).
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
#endif

// Sole owner of the stream: a copy would close it a second time, hence the deleted copy
// operations.
class DiskFile : public OpenFile {
public:
    explicit DiskFile(std::FILE* stream) : stream_(stream) {}
    ~DiskFile() override { std::fclose(stream_); }
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;
    void seek(uint32_t offset) override { fseeko(stream_, static_cast<off_t>(offset), SEEK_SET); }
    // With an element size of 1, fread's result is a byte count, short or 0 at the end.
    size_t read(uint8_t* buffer, size_t count) override { return std::fread(buffer, 1, count, stream_); }

private:
    std::FILE* stream_;
};

}   // namespace

#ifdef _WIN32
// Only a file on a disk is a DOS file: a directory cannot be opened this way,
// and a pipe or a device of that name is refused as unreadable.
std::unique_ptr<OpenFile> DiskFileStore::open(const char* name, uint16_t& dosError) {
    const std::filesystem::path path = directory_ / name;
    // Others may read, rename or delete the file while it is open, but not open it for writing; if
    // someone already has, this open fails and reports access denied.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        dosError = dosErrorFor(GetLastError());
        return nullptr;
    }
    // Ownership moves with each success, from handle to fd and from fd to stream, so a failure
    // closes just the last one obtained.
    const int fd = GetFileType(handle) == FILE_TYPE_DISK
                       ? _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY)
                       : -1;
    std::FILE* stream = fd >= 0 ? _fdopen(fd, "rb") : nullptr;
    if (!stream) {
        if (fd >= 0)
            _close(fd);   // closes the handle too
        else
            CloseHandle(handle);
        dosError = dosAccessDenied;
        return nullptr;
    }
    return std::make_unique<DiskFile>(stream);
}
#else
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
    // The type is checked on the open descriptor, not the path, so the file examined is the one
    // read. Setting the flags to 0 removes O_NONBLOCK again, which was needed for the open alone.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, 0) == 0) stream = fdopen(fd, "rb");
    if (!stream) {
        ::close(fd);
        dosError = dosAccessDenied;
        return nullptr;
    }
    return std::make_unique<DiskFile>(stream);
}
#endif

// The path stays relative, so each open follows the process's current directory of that moment.
std::shared_ptr<FileStore> defaultFileStore() {
    return std::make_shared<DiskFileStore>(".");
}

// A DiskFile opened earlier has its own stream and is untouched by the new store.
void VirtualPc::setCurrentDirectory(std::filesystem::path dir) {
    fileStore_ = std::make_shared<DiskFileStore>(std::move(dir));
}

}   // namespace vpc
