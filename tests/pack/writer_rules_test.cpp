// Every tool that writes a file, against the targets it must not replace:
// its own input under another name, a hard link or a symlink to it, a
// device, a FIFO, a directory; and those it must write: a symlink to
// another file (through it) and a name of the full 255 characters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/pack/support.h"

namespace {

namespace fs = std::filesystem;
using packtest::Finished;
using packtest::readBytes;
using packtest::runProcess;
using packtest::TempDir;
using packtest::writeBytes;

// A tool: the input it is given (copied into the scratch directory under
// `inputName`) and its command line for an output `target`.
struct Tool {
    const char* name;
    std::string inputSource, inputName;
    std::function<std::vector<std::string>(const TempDir&, const std::string& target)> command;
};

const std::vector<Tool>& tools() {
    static const std::vector<Tool> all = {
        {"torpak-pack", TORPAK_PICTURE, "pic.pcx",
         [](const TempDir& dir, const std::string& target) {
             return std::vector<std::string>{TORPAK_PACK_TOOL, "-q", TORPAK_PROGRAM, (dir / "pic.pcx").string(),
                                             target};
         }},
        // The picture tool reads nothing: its preview must not land on the picture it wrote.
        {"torpak-picture", TORPAK_PICTURE, "pic.pcx",
         [](const TempDir& dir, const std::string& target) {
             return std::vector<std::string>{TORPAK_PICTURE_TOOL, "--preview", target, (dir / "pic.pcx").string()};
         }},
        {"torpak-render", TORPAK_DELIVERED, "torpak!.exe",
         [](const TempDir& dir, const std::string& target) {
             return std::vector<std::string>{TORPAK_RENDER_TOOL, (dir / "torpak!.exe").string(), "--ppm", target};
         }},
        {"torpak-capture", TORPAK_DELIVERED, "prog.png",
         [](const TempDir& dir, const std::string& target) {
             return std::vector<std::string>{
                 TORPAK_CAPTURE_TOOL, (dir / "prog.png").string(), "--at", "1", "-o", target, "--quiet"};
         }},
    };
    return all;
}

enum class Expect { refused, written, writtenThrough };

struct Target {
    const char* what;
    // Makes the target in `dir` (whose input is `input`) and returns its name.
    std::function<std::string(const TempDir& dir, const std::string& input)> make;
    Expect expect;
};

std::string fileType(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    if (S_ISLNK(info.st_mode)) return "symlink";
    if (S_ISREG(info.st_mode)) return "file";
    if (S_ISDIR(info.st_mode)) return "directory";
    if (S_ISFIFO(info.st_mode)) return "fifo";
    if (S_ISCHR(info.st_mode)) return "character device";
    return "other";
}

const formats::Bytes old = {'o', 'l', 'd'};

std::vector<Target> targets() {
    std::vector<Target> all = {
        {"the input as ./name",
         [](const TempDir& dir, const std::string& input) { return (dir.path() / "." / input).string(); },
         Expect::refused},
        {"the input through its directory's other name",
         [](const TempDir& dir, const std::string& input) {
             fs::create_directory(dir / "sub");
             return (dir / "sub" / ".." / input).string();
         },
         Expect::refused},
        {"a hard link to the input",
         [](const TempDir& dir, const std::string& input) {
             fs::create_hard_link(dir / input, dir / "hard.png");
             return (dir / "hard.png").string();
         },
         Expect::refused},
        {"a symlink to the input",
         [](const TempDir& dir, const std::string& input) {
             fs::create_symlink(input, dir / "link.png");
             return (dir / "link.png").string();
         },
         Expect::refused},
        {"a FIFO",
         [](const TempDir& dir, const std::string&) {
             const std::string fifo = (dir / "fifo.png").string();
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
             return fifo;
         },
         Expect::refused},
        {"a directory",
         [](const TempDir& dir, const std::string&) {
             fs::create_directory(dir / "dir.png");
             return (dir / "dir.png").string();
         },
         Expect::refused},
        {"a symlink to another file",
         [](const TempDir& dir, const std::string&) {
             writeBytes(dir / "other.png", old);
             fs::create_symlink("other.png", dir / "to-other.png");
             return (dir / "to-other.png").string();
         },
         Expect::writtenThrough},
        {"a name of 255 characters",
         [](const TempDir& dir, const std::string&) { return (dir / (std::string(251, 'n') + ".png")).string(); },
         Expect::written},
    };
    // A real device only as root, and only where the FIFO case runs first.
    if (::geteuid() == 0)
        all.push_back({"/dev/null", [](const TempDir&, const std::string&) { return std::string("/dev/null"); },
                       Expect::refused});
    return all;
}

void checkTool(const Tool& tool) {
    bool fifoRefused = false;
    for (const Target& target : targets()) {
        SCOPED_TRACE(std::string(tool.name) + ", " + target.what);
        // Never risk the machine's own /dev/null with a writer that lets a FIFO through.
        if (std::string(target.what) == "/dev/null" && !fifoRefused) {
            ADD_FAILURE() << "skipped: the FIFO was not refused";
            continue;
        }
        TempDir dir;
        writeBytes(dir / tool.inputName, readBytes(tool.inputSource));
        const formats::Bytes input = readBytes(dir / tool.inputName);
        const std::string name = target.make(dir, tool.inputName);
        const std::string typeBefore = fileType(name);
        const std::vector<std::string> namesBefore = dir.names();

        const Finished run = runProcess(tool.command(dir, name), dir.path(), 120);
        EXPECT_EQ(readBytes(dir / tool.inputName), input) << "the input changed";
        EXPECT_EQ(fileType(name), typeBefore == "missing" ? "file" : typeBefore);
        switch (target.expect) {
            case Expect::refused:
                // 2 where the command line already refuses the name (the capture wants an extension).
                EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 2) << run.exitCode << " " << run.err;
                EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
                EXPECT_NE(run.err.find(name), std::string::npos) << "does not name the target: " << run.err;
                EXPECT_EQ(dir.names(), namesBefore) << "something was left behind or removed";
                if (typeBefore == "fifo")
                    fifoRefused = (run.exitCode == 1 || run.exitCode == 2) && fileType(name) == "fifo";
                break;
            case Expect::written:
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_GT(fs::file_size(name), 0u);
                break;
            case Expect::writtenThrough:
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(fs::read_symlink(name), "other.png") << "the link was replaced";
                EXPECT_NE(readBytes(dir / "other.png"), old) << "not written through the link";
                break;
        }
        if (target.expect != Expect::refused) {
            for (const std::string& n : dir.names())
                EXPECT_NE(n.rfind(".torpak-", 0), 0u) << "temporary file left: " << n;
        }
    }
}

TEST(WriterRules, Pack) {
    checkTool(tools()[0]);
}
TEST(WriterRules, Picture) {
    checkTool(tools()[1]);
}
TEST(WriterRules, Render) {
    checkTool(tools()[2]);
}
TEST(WriterRules, Capture) {
    checkTool(tools()[3]);
}

}   // namespace
