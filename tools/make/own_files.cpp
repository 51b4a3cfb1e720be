#include "tools/make/own_files.h"

#include <system_error>

#include "formats/error.h"

namespace ownfiles {

namespace {

const char* builtPath(File file) {
    switch (file) {
        case File::linuxProgram:
            return TORPAK_MAKE_BUILT_LINUX_PROGRAM;
        case File::dosProgram:
            return TORPAK_MAKE_BUILT_DOS_PROGRAM;
        case File::player:
            return TORPAK_MAKE_BUILT_PLAYER;
    }
    return "";
}

const char* installedPath(File file) {
    switch (file) {
        case File::linuxProgram:
            return TORPAK_MAKE_INSTALLED_LINUX_PROGRAM;
        case File::dosProgram:
            return TORPAK_MAKE_INSTALLED_DOS_PROGRAM;
        case File::player:
            return TORPAK_MAKE_INSTALLED_PLAYER;
    }
    return "";
}

}   // namespace

Place placeFor(const std::filesystem::path& self, File file) {
    const std::filesystem::path buildTop = (self.parent_path() / TORPAK_MAKE_BUILD_TOP).lexically_normal();
    std::error_code error;
    if (std::filesystem::is_regular_file(buildTop / "CMakeCache.txt", error))
        return {(buildTop / builtPath(file)).lexically_normal(), true};
    return {(self.parent_path() / installedPath(file)).lexically_normal(), false};
}

Place place(File file) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        throw formats::FormatError("/proc/self/exe: cannot tell where torpak-make is installed (" + error.message() +
                                   ")");
    return placeFor(self, file);
}

}   // namespace ownfiles
