// Every tool refuses the same mistakes the same way: one line on standard
// error naming what is wrong, the status the conventions give it (2 for bad
// usage and for an input that cannot be read, 1 for an output that cannot
// be written), nothing on standard output, no file left, and the refusal
// made before any work.
//
// "Before any work" shows in the message: each call's other arguments are
// ones the work itself would refuse (a picture that does not decode, a
// program without the packer's constants) or that would make a long run
// (capture's hour, which prints progress after a second). A tool that
// started its work before checking says that instead, or more than one line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_child.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using tooltest::Finished;
using tooltest::runTool;

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One tool: how it is called with an INPUT and an OUTPUT, and what the
// scratch folder holds before the call (inputs whose reading is the work).
struct Tool {
    const char* name;
    // The call, with the tool's own path first; in, out are paths or "".
    std::function<std::vector<std::string>(const std::string& in, const std::string& out)> call;
    std::function<void(const ScratchDir&)> prepare;
    std::string inputName;      // the input the cases replace; "" when it reads none
    std::string outputOption;   // how an empty output name is named
    std::string outputName;     // a fine output, in the folder
    std::string outputToPipe;   // the output name given as the pipe (a symlink to /dev/stdout, or it)
};

std::vector<Tool> tools() {
    const auto nothing = [](const ScratchDir&) {};
    return {
        {"torpak-pack",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{TORPAK_PACK_TOOL, TORPAK_PROGRAM, in, out};
         },
         // A picture the packer refuses only once it reads and checks it.
         [](const ScratchDir& d) { writeFile(d / "in.pcx", std::string(1000, 'x')); }, "in.pcx", "OUTPUT",
         "torpak!.exe", "/dev/stdout"},
        {"torpak-make",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{TORPAK_MAKE_TOOL, in, "-o", out};
         },
         [](const ScratchDir& d) { writeFile(d / "in.png", "not a picture\n"); }, "in.png", "--output", "torpak!.exe",
         "/dev/stdout"},
        {"torpak-capture",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{TORPAK_CAPTURE_TOOL, in, "--to", "3600s", "-o", out};
         },
         // The delivered program: an hour of its run, with progress after a second.
         [](const ScratchDir& d) { fs::copy_file(TORPAK_DELIVERED, d / "torpak!.exe"); }, "torpak!.exe", "--output",
         "out.gif", "pipe.gif"},
        {"torpak-render",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{TORPAK_RENDER_TOOL, in, "--ppm", out};
         },
         // Under its own name, but with no packer's constants to read.
         [](const ScratchDir& d) { writeFile(d / "torpak!.exe", "no program\n"); }, "torpak!.exe", "--ppm", "out.ppm",
         "/dev/stdout"},
        {"torpak-picture",
         [](const std::string&, const std::string& out) {
             return std::vector<std::string>{TORPAK_PICTURE_TOOL, out};
         },
         nothing, "", "OUTPUT", "out.pcx", "/dev/stdout"},
        {"torpak-dos-image-source",
         [](const std::string& in, const std::string& out) {
             return std::vector<std::string>{TORPAK_DOS_IMAGE_TOOL, in, out};
         },
         // A file it refuses only once it reads it: no ELF.
         [](const ScratchDir& d) { writeFile(d / "in.elf", "not an ELF file\n"); }, "in.elf", "OUTPUT", "dos_image.cpp",
         "/dev/stdout"},
    };
}

struct Case {
    const char* name;
    // The input and output to give, and the line wanted, with IN and OUT for
    // their paths; an empty input keeps the tool's own.
    std::function<std::string(const ScratchDir&)> input;
    std::function<std::string(const Tool&, const ScratchDir&)> output;
    std::vector<std::string> extra;   // more arguments
    int status;
    std::string line;
    bool needsInput = true;   // only for tools that read one
};

std::vector<Case> cases() {
    const auto own = [](const ScratchDir&) { return std::string(); };
    const auto fineOutput = [](const Tool& t, const ScratchDir& d) { return (d / t.outputName).string(); };
    return {
        {"MissingInput",
         [](const ScratchDir& d) { return (d / "missing").string(); },
         fineOutput,
         {},
         2,
         "IN: cannot read: No such file or directory"},
        {"DirectoryAsInput",
         [](const ScratchDir& d) {
             fs::create_directory(d / "folder");
             return (d / "folder").string();
         },
         fineOutput,
         {},
         2,
         "IN: cannot read: Is a directory"},
        {"FifoAsInput",
         [](const ScratchDir& d) {
             ::mkfifo((d / "fifo").c_str(), 0600);
             return (d / "fifo").string();
         },
         fineOutput,
         {},
         2,
         "IN: is a FIFO, not a regular file"},
        // Only where permissions hold: root reads anything.
        {"UnreadableInput",
         [](const ScratchDir& d) {
             writeFile(d / "locked", "x");
             fs::permissions(d / "locked", fs::perms::none);
             return (d / "locked").string();
         },
         fineOutput,
         {},
         2,
         "IN: cannot read: Permission denied"},
        {"EmptyOutputName",
         own,
         [](const Tool&, const ScratchDir&) { return std::string(); },
         {},
         2,
         "OPTION: an empty file name",
         false},
        {"OutputIntoAPipe",
         own,
         [](const Tool& t, const ScratchDir& d) {
             if (t.outputToPipe.front() == '/') return t.outputToPipe;
             fs::create_symlink("/dev/stdout", d / t.outputToPipe);
             return (d / t.outputToPipe).string();
         },
         {},
         1,
         "OUT: is a pipe, not a regular file: not written",
         false},
        {"UnknownOption", own, fineOutput, {"--bogus"}, 2, "unknown option '--bogus' (see --help)", false},
    };
}

void replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

TEST(ToolConventions, EveryToolRefusesTheSameMistakesTheSameWay) {
    for (const Tool& tool : tools()) {
        for (const Case& c : cases()) {
            if (c.needsInput && tool.inputName.empty()) continue;
            if (std::string(c.name) == "UnreadableInput" && ::geteuid() == 0) continue;
            SCOPED_TRACE(std::string(tool.name) + " " + c.name);
            ScratchDir dir("conventions");
            tool.prepare(dir);
            const std::string given = c.input(dir);
            const std::string in = given.empty() ? (dir / tool.inputName).string() : given;
            const std::string out = c.output(tool, dir);
            std::vector<std::string> argv = tool.call(in, out);
            argv.insert(argv.end(), c.extra.begin(), c.extra.end());
            std::vector<std::string> made = dir.names();   // with what the case itself made

            const Finished run = runTool(argv);
            std::string line = c.line;
            replace(line, "IN", in);
            replace(line, "OUT", out);
            replace(line, "OPTION", tool.outputOption);
            EXPECT_EQ(run.exitCode, c.status);
            EXPECT_EQ(run.err, std::string(tool.name) + ": " + line + "\n");
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(dir.names(), made) << "a file was left";
        }
    }
}

// An output that is an input or the run's other output, under another
// name, is refused before any work: the program and its preview.
TEST(ToolConventions, ClashesOfNamesAreFoundBeforeAnyWork) {
    ScratchDir dir("conventions");
    writeFile(dir / "in.png", "not a picture\n");
    fs::create_symlink("torpak!.exe", dir / "p.gif");   // to the program, which does not exist yet
    fs::create_symlink("torpak!.exe", dir / "p.png");
    fs::create_hard_link(dir / "in.png", dir / "also.png");
    fs::create_directory(dir / "sub");
    fs::create_symlink("../torpak!.exe", dir / "sub" / "q.gif");
    const std::string in = (dir / "in.png").string(), program = (dir / "torpak!.exe").string();
    const struct {
        std::vector<std::string> argv;
        std::string line;
    } calls[] = {
        {{TORPAK_MAKE_TOOL, in, "-o", program, "--preview", (dir / "p.gif").string()},
         program + ": is the output " + (dir / "p.gif").string() + " as well: not written"},
        {{TORPAK_MAKE_TOOL, in, "-o", (dir / "sub" / ".." / "torpak!.exe").string(), "--preview",
          (dir / "sub" / "q.gif").string()},
         (dir / "sub" / ".." / "torpak!.exe").string() + ": is the output " + (dir / "sub" / "q.gif").string() +
             " as well: not written"},
        {{TORPAK_MAKE_TOOL, in, "-o", (dir / "also.png").string()},
         (dir / "also.png").string() + ": is the input " + in + ": not written over"},
        {{TORPAK_PICTURE_TOOL, "--preview", (dir / "p.png").string(), program},
         program + ": is the output " + (dir / "p.png").string() + " as well: not written"},
    };
    const std::vector<std::string> before = dir.names();
    for (const auto& call : calls) {
        SCOPED_TRACE(call.argv[0] + " " + call.argv[1]);
        const Finished run = runTool(call.argv);
        EXPECT_EQ(run.exitCode, 2);
        const std::string tool = fs::path(call.argv[0]).filename().string();
        EXPECT_EQ(run.err, tool + ": " + call.line + "\n");
        EXPECT_EQ(dir.names(), before);
    }
}

// A picture's name says its format, in every tool and in any case: a name
// whose extension the tool does not write is refused before any work, and
// one it takes holds just that format.
TEST(ToolConventions, APicturesNameSaysItsFormat) {
    ScratchDir dir("conventions");
    const std::string picture = TORPAK_PICTURE, program = (dir / "torpak!.exe").string();
    const auto make = [&](const std::string& preview) {
        return std::vector<std::string>{TORPAK_MAKE_TOOL, picture, "-o", program, "--preview", preview};
    };
    const auto draw = [&](const std::string& preview) {
        return std::vector<std::string>{TORPAK_PICTURE_TOOL, "--preview", preview, (dir / "out.pcx").string()};
    };
    const struct {
        std::vector<std::string> argv;
        std::string refusal;   // empty when taken
        std::string magic;     // what the preview then starts with
    } calls[] = {
        {draw((dir / "p.bmp").string()), "--preview " + (dir / "p.bmp").string() + ": needs a name ending in .png", ""},
        {draw((dir / "p.gif").string()), "--preview " + (dir / "p.gif").string() + ": needs a name ending in .png", ""},
        {make((dir / "p.bmp").string()),
         "--preview " + (dir / "p.bmp").string() + ": needs a name ending in .gif or .png", ""},
        {make((dir / "p.webp").string()),
         "--preview " + (dir / "p.webp").string() + ": needs a name ending in .gif or .png", ""},
        {draw((dir / "P.PNG").string()), "", "\x89PNG"},
        {make((dir / "M.Gif").string()), "", "GIF89a"},
        {make((dir / "M.png").string()), "", "\x89PNG"},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.argv[0] + " " + call.argv.back());
        const std::vector<std::string> before = dir.names();
        const Finished run = runTool(call.argv);
        const std::string tool = fs::path(call.argv[0]).filename().string();
        const std::string preview = call.argv[0] == TORPAK_MAKE_TOOL ? call.argv.back() : call.argv[2];
        if (!call.refusal.empty()) {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.err, tool + ": " + call.refusal + "\n");
            EXPECT_EQ(dir.names(), before);
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::ifstream in(preview, std::ios::binary);
        std::string start(call.magic.size(), '\0');
        in.read(start.data(), static_cast<std::streamsize>(start.size()));
        EXPECT_EQ(start, call.magic);
    }
}

// Names with a newline or a terminal's escape come out escaped: one line.
TEST(ToolConventions, NamesStayOnOneLine) {
    ScratchDir dir("conventions");
    const std::string odd = (dir / "two\nlines\033[31m.png").string();
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{TORPAK_MAKE_TOOL, odd},
          {TORPAK_PACK_TOOL, TORPAK_PROGRAM, odd, "out"},
          {TORPAK_CAPTURE_TOOL, odd, "--at", "1s", "-o", (dir / "a.png").string()}}) {
        const Finished run = runTool(argv);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("two\\nlines\\033[31m.png: cannot read: No such file or directory\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

}   // namespace
