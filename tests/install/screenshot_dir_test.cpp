// Where PrintScreen saves for an installed torpak: the start directory, the
// XDG pictures directory, ~/Pictures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/window/screenshot_dir.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;
using torpak::window::chooseScreenshotDirectory;
using torpak::window::picturesDirFromUserDirs;
using torpak::window::ScreenshotPlaces;

namespace {

// nullopt in `expected` means the text gives no usable directory; `what` names the row when it
// fails.
struct UserDirsCase {
    const char* what;
    const char* text;
    std::optional<fs::path> expected;
};

TEST(PicturesDirFromUserDirs, ReadsTheLineAsXdgUserDirsWritesIt) {
    // Used only as text to put in for $HOME; the directory need not exist.
    const fs::path home = "/home/ada";
    // "$HOME/" has to lose its slash, because fs::path compares "/home/ada/" and "/home/ada" as
    // different. The refused rows must give nullopt rather than a guess, so that a caller can tell
    // them from a real setting.
    const UserDirsCase cases[] = {
        {"under HOME", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n",
         "/home/ada/Pictures"},
        {"absolute", "XDG_PICTURES_DIR=\"/srv/pics\"", "/srv/pics"},
        {"HOME itself (disabled)", "XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/ada"},
        {"HOME bare", "XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ada"},
        {"indented, CRLF", "  XDG_PICTURES_DIR=\"$HOME/Bilder\"\r\n", "/home/ada/Bilder"},
        {"shell escapes", "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", "/home/ada/My \"Pics\""},
        {"the last line wins", "XDG_PICTURES_DIR=\"$HOME/a\"\nXDG_PICTURES_DIR=\"$HOME/b\"\n", "/home/ada/b"},
        {"commented out", "# XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", std::nullopt},
        {"relative: not allowed", "XDG_PICTURES_DIR=\"Pictures\"\n", std::nullopt},
        {"unquoted", "XDG_PICTURES_DIR=$HOME/Pictures\n", std::nullopt},
        {"another variable", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", std::nullopt},
        {"a longer name", "XDG_PICTURES_DIRS=\"$HOME/x\"\n", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(picturesDirFromUserDirs(c.text, home), c.expected) << c.what;
}

class ScreenshotDirectory : public ::testing::Test {
protected:
    void writeUserDirs(const fs::path& config, const std::string& text) {
        fs::create_directories(config);
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the code under test reads it.
        std::ofstream(config / "user-dirs.dirs") << text;
    }
    // Must stay declared before `root`, which is initialised from it; members are set up in order
    // of declaration.
    testsupport::ScratchDir scratch{"shotdir"};
    const fs::path root = scratch.path();
};

TEST_F(ScreenshotDirectory, StartDirectoryWhenWritableElsePicturesDirectory) {
    const fs::path home = root / "home";
    // This file and the one below name different directories, neither of them ~/Pictures, so the
    // result shows which file was read or that none was.
    writeUserDirs(home / ".config", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    writeUserDirs(root / "xdg", "XDG_PICTURES_DIR=\"/srv/shots\"\n");
    struct Case {
        const char* what;
        ScreenshotPlaces places;
        // Stands in for the file system: only the paths listed here count as writable.
        std::set<fs::path> writable;
        fs::path expected;
    };
    // A start directory of nullopt and an empty one differ. With nullopt the current directory is
    // tried and "." wins; with "" the choice goes to the pictures directory although "." is
    // writable. Only when HOME is empty too does "" end in ".".
    const Case cases[] = {
        {"start directory writable", {"/work/here", home, ""}, {"/work/here"}, "/work/here"},
        {"not started by the launcher: the current directory", {std::nullopt, home, ""}, {"."}, "."},
        {"the launcher could not tell where", {"", home, ""}, {"", "."}, home / "Bilder"},
        {"start not writable: user-dirs.dirs in ~/.config", {"/usr/lib/torpak", home, ""}, {}, home / "Bilder"},
        {"XDG_CONFIG_HOME", {"/usr/lib/torpak", home, (root / "xdg").string()}, {}, "/srv/shots"},
        {"relative XDG_CONFIG_HOME is ignored", {"/usr/lib/torpak", home, "xdg"}, {}, home / "Bilder"},
        {"no user-dirs.dirs: ~/Pictures", {"/usr/lib/torpak", root / "other", ""}, {}, root / "other" / "Pictures"},
        {"no HOME: the start directory all the same", {"/usr/lib/torpak", "", ""}, {}, "/usr/lib/torpak"},
        {"no HOME, no start directory: the current one", {"", "", ""}, {}, "."},
    };
    for (const auto& c : cases) {
        const auto writable = [&](const fs::path& p) { return c.writable.count(p) > 0; };
        EXPECT_EQ(chooseScreenshotDirectory(c.places, writable), c.expected) << c.what;
    }
}

// From the environment, with the file system's own answer: a start directory
// that is not there cannot be written, and the pictures directory is made.
TEST_F(ScreenshotDirectory, FromTheEnvironmentMakesThePicturesDirectory) {
    const fs::path home = root / "home";
    fs::create_directories(home);
    // The environment belongs to the whole test process, so each variable changed below is put
    // back at the end.
    const char* saved[] = {"TORPAK_START_DIR", "HOME", "XDG_CONFIG_HOME"};
    std::vector<std::optional<std::string>> before;
    for (const char* name : saved) {
        const char* v = getenv(name);
        // Copied into a string, since a later setenv may invalidate getenv's pointer. nullopt
        // keeps "not set" apart from "set but empty".
        before.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("HOME", home.c_str(), 1);
    // Leaves ~/.config as the place to look, and the new home has none, so the fallback is
    // ~/Pictures.
    unsetenv("XDG_CONFIG_HOME");

    setenv("TORPAK_START_DIR", root.c_str(), 1);
    EXPECT_EQ(torpak::window::screenshotDirectory(), root);

    setenv("TORPAK_START_DIR", (root / "gone").c_str(), 1);
    EXPECT_EQ(torpak::window::screenshotDirectory(), home / "Pictures");
    EXPECT_TRUE(fs::is_directory(home / "Pictures"));
    // Testing whether the start directory is writable must not create it.
    EXPECT_FALSE(fs::exists(root / "gone"));

    // `before` and `saved` run in parallel. The checks above are EXPECT, not ASSERT, so a failed
    // one still lets the test get here.
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i])
            setenv(saved[i], before[i]->c_str(), 1);
        else
            unsetenv(saved[i]);
    }
}

}   // namespace
