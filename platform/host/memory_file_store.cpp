#include <algorithm>
#include <cstring>

#include "platform/host/file_store.h"

namespace vpc {

namespace {

std::string dosName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

class MemoryFile : public OpenFile {
public:
    explicit MemoryFile(MemoryFileStore::Bytes bytes) : bytes_(std::move(bytes)) {}
    void seek(uint32_t offset) override { position_ = offset; }
    size_t read(uint8_t* buffer, size_t count) override {
        if (position_ >= bytes_->size()) return 0;
        const size_t got = std::min(count, bytes_->size() - static_cast<size_t>(position_));
        std::memcpy(buffer, bytes_->data() + position_, got);
        position_ += got;
        return got;
    }

private:
    MemoryFileStore::Bytes bytes_;
    uint64_t position_ = 0;
};

}   // namespace

void MemoryFileStore::put(const std::string& name, Bytes bytes) {
    remove(name);
    files_.emplace_back(dosName(name), std::move(bytes));
}

void MemoryFileStore::remove(const std::string& name) {
    const std::string key = dosName(name);
    std::erase_if(files_, [&](const auto& f) { return f.first == key; });
}

MemoryFileStore::Bytes MemoryFileStore::find(const std::string& name) const {
    const std::string key = dosName(name);
    for (const auto& f : files_)
        if (f.first == key) return f.second;
    return nullptr;
}

std::unique_ptr<OpenFile> MemoryFileStore::open(const char* name, uint16_t& dosError) {
    Bytes bytes = find(name);
    if (!bytes) {
        dosError = dosFileNotFound;
        return nullptr;
    }
    return std::make_unique<MemoryFile>(std::move(bytes));
}

}   // namespace vpc
