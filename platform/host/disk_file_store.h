// The files of a directory on the host's disk, as DOS's current directory.
#pragma once

#include <filesystem>

#include "platform/host/file_store.h"

namespace vpc {

class DiskFileStore : public FileStore {
public:
    explicit DiskFileStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
    // Regular files only: anything else is refused with "access denied".
    std::unique_ptr<OpenFile> open(const char* name, uint16_t& dosError) override;

private:
    std::filesystem::path directory_;
};

}   // namespace vpc
