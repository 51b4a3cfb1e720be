#include "tools/make/own_files.h"

#include <system_error>

#include "formats/error.h"

namespace ownfiles {

namespace {

// Where `file` is: in a build tree, from its top; in an installation, from the tool's folder.
struct Paths {
    const char* built;
    const char* installed;
};
Paths pathsOf(File file) {
    switch (file) {
        case File::linuxProgram:
            return {TORPAK_MAKE_BUILT_LINUX_PROGRAM, TORPAK_MAKE_INSTALLED_LINUX_PROGRAM};
        case File::dosProgram:
            return {TORPAK_MAKE_BUILT_DOS_PROGRAM, TORPAK_MAKE_INSTALLED_DOS_PROGRAM};
        case File::windowsProgram:
            return {TORPAK_MAKE_BUILT_WINDOWS_PROGRAM, TORPAK_MAKE_INSTALLED_WINDOWS_PROGRAM};
        case File::player:
            return {TORPAK_MAKE_BUILT_PLAYER, TORPAK_MAKE_INSTALLED_PLAYER};
    }
    return {"", ""};
}

// In a build tree the tool is BUILD/TORPAK_MAKE_BUILD_DIR/torpak-make, and
// BUILD holds CMakeCache.txt; an installation inside a build tree (a prefix
// under build/, say) is still an installation.
Place placeFor(const std::filesystem::path& self, File file) {
    const std::filesystem::path toolDir = self.parent_path(), inBuild = TORPAK_MAKE_BUILD_DIR;
    std::filesystem::path buildTop = toolDir;
    for (auto part = inBuild.begin(); part != inBuild.end(); ++part) buildTop = buildTop.parent_path();
    std::error_code error;
    if (buildTop / inBuild == toolDir && std::filesystem::is_regular_file(buildTop / "CMakeCache.txt", error))
        return {buildTop / pathsOf(file).built, true};
    return {(toolDir / pathsOf(file).installed).lexically_normal(), false};
}

}   // namespace

Place place(File file) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        throw formats::Refusal("/proc/self/exe: cannot tell where torpak-make is installed (" + error.message() + ")",
                               formats::Refusal::Of::input);
    return placeFor(self, file);
}

}   // namespace ownfiles
