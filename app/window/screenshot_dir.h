// Where PrintScreen saves: the directory torpak was started from when it can
// write there, else the XDG pictures directory. The launcher of an installed
// torpak runs the program from its own (read-only) directory and names the
// starting one in TORPAK_START_DIR.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torpak::window {

struct ScreenshotPlaces {
    // TORPAK_START_DIR; unset: the current directory; empty: the launcher could not tell.
    std::optional<std::string> startDirectory;
    std::string home;         // HOME
    std::string configHome;   // XDG_CONFIG_HOME; empty: HOME/.config
};

// XDG_PICTURES_DIR from the text of a user-dirs.dirs file: "$HOME/..." or an
// absolute path in double quotes; nullopt when the file does not name one.
std::optional<std::filesystem::path> picturesDirFromUserDirs(std::string_view text, const std::filesystem::path& home);

// The start directory when `writable` says so, else XDG_PICTURES_DIR from
// user-dirs.dirs, else HOME/Pictures; with no HOME, the start directory, or
// the current one when there is none.
std::filesystem::path chooseScreenshotDirectory(const ScreenshotPlaces& places,
                                                const std::function<bool(const std::filesystem::path&)>& writable);

// The choice for this process, from its environment; a pictures directory that
// does not exist yet is made.
std::filesystem::path screenshotDirectory();

}   // namespace torpak::window
