// torpak-make finds what it packs and the web player beside itself: copied
// into an installed layout (PREFIX/bin, PREFIX/lib/torpak,
// PREFIX/share/torpak/web), even one inside a build tree, it takes them from
// there and from nowhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/make/pictures.h"
#include "tests/pack/support.h"
#include "tools/make/html_page.h"

namespace {

using packtest::Finished;
using packtest::readBytes;
using packtest::runProcess;
using packtest::TempDir;
using packtest::writeBytes;

namespace fs = std::filesystem;

constexpr const char* player = "<p>@PROGRAM@</p>\n";

// PREFIX with the tool and the three files it looks for.
void install(const fs::path& prefix) {
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib/torpak");
    fs::create_directories(prefix / "share/torpak/web");
    fs::copy_file(TORPAK_MAKE_TOOL, prefix / "bin/torpak-make");
    fs::copy_file(TORPAK_LINUX_PROGRAM, prefix / "lib/torpak/torpak-bin");
    fs::copy_file(TORPAK_DOS_PROGRAM, prefix / "lib/torpak/torpak-dos.elf");
    const std::string text = player;
    writeBytes(prefix / "share/torpak/web/torpak-player.html", formats::Bytes(text.begin(), text.end()));
}

TEST(OwnFiles, InstalledToolTakesEachFileFromBesideItself) {
    struct Case {
        const char* name;
        std::vector<std::string> options;   // OUT: the output
        const char* file;                   // what it needs, under the prefix
    } cases[] = {
        {"linux", {"-o", "OUT/torpak!.exe"}, "lib/torpak/torpak-bin"},
        {"dos", {"--dos", "-o", "OUT/torpak!.exe"}, "lib/torpak/torpak-dos.elf"},
        {"html", {"--html", "OUT/mine.html"}, "share/torpak/web/torpak-player.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path prefix = dir / "prefix", out = dir / "out";
        install(prefix);
        // A prefix inside a build tree is an installation all the same.
        writeBytes(dir / "CMakeCache.txt", {});
        fs::create_directories(out);
        writeBytes(dir / "in.png", maketest::encodePng(maketest::greyGradient(64, 48)));
        std::vector<std::string> argv = {(prefix / "bin/torpak-make").string(), "-q", (dir / "in.png").string()};
        for (std::string o : c.options) argv.push_back(o.starts_with("OUT/") ? (out / o.substr(4)).string() : o);
        const std::string written = argv.back();

        Finished run = runProcess(argv);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        if (std::string(c.name) == "html") {
            // The page holds the very program --dos makes from the same files.
            const Finished dos = runProcess({argv[0], "-q", "--dos", argv[2], "-o", (out / "torpak!.exe").string()});
            ASSERT_EQ(dos.exitCode, 0) << dos.err;
            const formats::Bytes page = readBytes(written);
            EXPECT_EQ(std::string(page.begin(), page.end()),
                      htmlpage::pageWith(player, readBytes(out / "torpak!.exe")));
        }
        fs::remove_all(out);
        fs::create_directories(out);

        // Without it the tool refuses in one line naming where it looked, and writes nothing.
        fs::remove(prefix / c.file);
        run = runProcess(argv);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find((prefix / c.file).string()), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(out));
    }
}

}   // namespace
