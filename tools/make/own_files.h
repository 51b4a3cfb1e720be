// Where torpak-make finds the files it builds on: the bare programs it packs
// and the web player --html fills. It looks beside its own executable: in the
// build tree that made it (whose top holds CMakeCache.txt), where the build
// writes them, else where an installation puts them. Both layouts are paths
// relative to the executable that the build compiles in, so the tool carries
// no path of the machine that built it.
#pragma once

#include <filesystem>

namespace ownfiles {

enum class File { linuxProgram, dosProgram, windowsProgram, player };

struct Place {
    std::filesystem::path path;
    bool inBuildTree = false;
};

// Where `file` is for this process's executable (/proc/self/exe); throws
// formats::Refusal of the input (the files the tool reads) when the system
// does not say where that is.
Place place(File file);

}   // namespace ownfiles
