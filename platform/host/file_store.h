// Where DOS finds the files the program opens by name: the host's disk, or
// files held in memory (the web page, which has no disk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vpc {

// DOS error codes an open can give.
inline constexpr uint16_t dosFileNotFound = 2;
inline constexpr uint16_t dosPathNotFound = 3;
inline constexpr uint16_t dosTooManyOpenFiles = 4;
inline constexpr uint16_t dosAccessDenied = 5;

// One file opened for reading, with its own file pointer.
class OpenFile {
public:
    virtual ~OpenFile() = default;
    virtual void seek(uint32_t offset) = 0;
    // Up to `count` bytes from the file pointer on; fewer at the end.
    virtual size_t read(uint8_t* buffer, size_t count) = 0;
};

class MemoryFileStore;

class FileStore {
public:
    virtual ~FileStore() = default;
    // This store when it holds its files in memory, else null.
    virtual MemoryFileStore* inMemory() { return nullptr; }
    // `name` in the current directory, opened for reading; null and a DOS error code when it cannot be.
    virtual std::unique_ptr<OpenFile> open(const char* name, uint16_t& dosError) = 0;
};

// The store a virtual PC starts with: the host process's current directory
// on Linux, an empty memory store in the web page. Chosen when linking.
std::shared_ptr<FileStore> defaultFileStore();

// Files held in memory under DOS names, which match whatever their case.
// Open files keep their bytes even when the store drops or replaces them.
class MemoryFileStore : public FileStore {
public:
    using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
    void put(const char* name, Bytes bytes);
    void remove(const char* name);
    Bytes find(const char* name) const;
    std::unique_ptr<OpenFile> open(const char* name, uint16_t& dosError) override;
    MemoryFileStore* inMemory() override { return this; }

private:
    struct File {
        std::string name;   // as put; found whatever its case
        Bytes bytes;
    };
    std::vector<File> files_;   // a directory holds few
};

}   // namespace vpc
