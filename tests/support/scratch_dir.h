// A fresh directory for one test, removed with everything in it at the end of its scope.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class ScratchDir {
public:
    // Under the system's temporary directory, named torpak-TAG-XXXXXX by mkdtemp: unique
    // however many test processes run at once.
    explicit ScratchDir(const std::string& tag = "test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::vector<std::string> names() const;   // the entries' names, sorted

private:
    std::filesystem::path path_;
};

}   // namespace testsupport
