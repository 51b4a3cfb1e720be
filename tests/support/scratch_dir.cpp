/*
 * Creates a uniquely named directory, lists its direct entries and deletes the whole tree on
 * destruction, with path_ as the one piece of state shared between these steps.
 */
#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testsupport {

ScratchDir::ScratchDir(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("torpak-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch directory " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Both filesystem calls below report into this instead of throwing, since an exception leaving
    // a destructor would end the test process.
    std::error_code ignored;
    // A test may have taken its own write permission away to see a write fail.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}   // namespace testsupport
