#include "platform/host/disk_file_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "platform/host/virtual_pc.h"

namespace vpc {

namespace {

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
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) {
        dosError = dosErrorFor(errno);
        return nullptr;
    }
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(stream);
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
