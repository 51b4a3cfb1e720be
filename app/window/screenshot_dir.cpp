/*
 * Settles where a screenshot goes and makes that directory if needed. screenshotDirectory gathers
 * the environment and passes it, with canCreateFilesIn as the test, to chooseScreenshotDirectory,
 * which turns to user-dirs.dirs and its parser only when the start directory is ruled out. Nothing
 * is kept between calls, so each one looks at the environment and the disk again.
 */
#include "app/window/screenshot_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace torpak::window {

namespace {

// Keeps unset (nullopt) apart from set but empty (""), a difference chooseScreenshotDirectory
// needs for the start directory.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// A new file in `dir` needs write and search permission on it.
bool canCreateFilesIn(const std::filesystem::path& dir) {
    // With an error_code, is_directory answers false for a path it cannot examine instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_directory(dir, error) && access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string readSmallFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // user-dirs.dirs is a few hundred bytes; a larger one is not read beyond this.
    constexpr std::streamsize limit = 64 * 1024;
    std::string buffer(limit, '\0');
    in.read(buffer.data(), limit);
    // gcount is what the read really delivered: less than the limit for a short file, 0 for one
    // that did not open, which gives an empty string.
    buffer.resize(static_cast<size_t>(in.gcount()));
    return buffer;
}

}   // namespace

std::optional<std::filesystem::path> picturesDirFromUserDirs(std::string_view text, const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    constexpr std::string_view key = "XDG_PICTURES_DIR=";
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and the last line would be read forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        // The size test stops a lone quote from counting as both the opening and the closing one.
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
        std::string value;
        for (size_t i = 1; i + 1 < line.size(); ++i) {
            // The bound keeps the closing quote out of an escape: in "a\" the backslash at i = 2
            // stays a plain character, as 2 + 2 is not below 4.
            if (line[i] == '\\' && i + 2 < line.size()) ++i;   // shell quoting: \" \\ \$ \`
            value += line[i];
        }
        // Only these two forms are allowed in the file; the last line that sets it wins.
        if (value == "$HOME" || value.starts_with("$HOME/")) {
            // "$HOME/Pics" leaves "/Pics"; its slash must go, since home / "/Pics" would discard
            // home. "$HOME" and "$HOME/" both give home itself.
            const std::string rest = value.substr(5);
            found = rest.size() > 1 ? home / rest.substr(1) : home;
        } else if (value.starts_with("/")) {
            found = std::filesystem::path(value);
        }
    }
    return found;
}

std::filesystem::path chooseScreenshotDirectory(const ScreenshotPlaces& places,
                                                const std::function<bool(const std::filesystem::path&)>& writable) {
    const std::filesystem::path start = places.startDirectory.value_or(".");
    // With no home there is nothing to fall back on, so `writable` is not asked.
    if (places.home.empty()) return start.empty() ? "." : start;
    if (!start.empty() && writable(start)) return start;
    const std::filesystem::path home = places.home;
    // XDG: a relative XDG_CONFIG_HOME is invalid and ignored.
    const std::filesystem::path configHome = places.configHome;
    // An empty path is not absolute, so an unset variable also ends up at .config.
    const std::filesystem::path config = configHome.is_absolute() ? configHome : home / ".config";
    if (auto pictures = picturesDirFromUserDirs(readSmallFile(config / "user-dirs.dirs"), home)) return *pictures;
    return home / "Pictures";
}

std::filesystem::path screenshotDirectory() {
    ScreenshotPlaces places;
    places.startDirectory = environment("TORPAK_START_DIR");
    places.home = environment("HOME").value_or("");
    places.configHome = environment("XDG_CONFIG_HOME").value_or("");
    const std::filesystem::path dir = chooseScreenshotDirectory(places, canCreateFilesIn);
    std::error_code error;
    std::filesystem::create_directories(dir, error);   // a failure shows when the file is written
    return dir;
}

}   // namespace torpak::window
