/*
 * Keeps files in memory as a list of names and contents, matched without regard to letter case.
 * Opening a name looks up its contents and gives them to a reader with its own position, so two
 * readers of one file do not move each other.
 */
#include <algorithm>
#include <cstring>

#include "platform/host/file_store.h"

namespace vpc {

namespace {

// The same DOS name, whatever the case of its letters.
bool sameName(const std::string& a, const char* b) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    // Both must end together, so "AB" does not match "ABC".
    return i == a.size() && b[i] == 0;
}

class MemoryFile : public OpenFile {
public:
    explicit MemoryFile(MemoryFileStore::Bytes bytes) : bytes_(std::move(bytes)) {}
    void seek(uint32_t offset) override { position_ = offset; }
    size_t read(uint8_t* buffer, size_t count) override {
        // A seek may go past the end; returning here also keeps the subtraction below from
        // wrapping. With 10 bytes and position 8, a read of 5 gives 2 and the next gives 0.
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

void MemoryFileStore::put(const char* name, Bytes bytes) {
    // Removing first keeps one entry per name: putting "a.txt" replaces "A.TXT".
    remove(name);
    files_.push_back({name, std::move(bytes)});
}

void MemoryFileStore::remove(const char* name) {
    std::erase_if(files_, [&](const File& f) { return sameName(f.name, name); });
}

MemoryFileStore::Bytes MemoryFileStore::find(const char* name) const {
    for (const File& f : files_)
        if (sameName(f.name, name)) return f.bytes;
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
