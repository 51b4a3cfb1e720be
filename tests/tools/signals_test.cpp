// Signals end a tool with nothing left behind and 128 + the signal as its
// status. torpak-make is all or nothing: a signal at any stage, or a
// preview that cannot be written, leaves no program, no preview, no
// temporary file and no temporary folder.
//
// The test hook: with TORPAK_MAKE_TEST_STOP_AT set to a stage, torpak-make
// stops itself (SIGSTOP) on reaching it, so the test can act at that stage
// exactly, without timing. The stages:
//   reading   the picture's bytes read, not yet decoded
//   mapping   the picture decoded, the program to pack read; before the mapping
//   packing   the program packed and written to its temporary, not renamed
//   preview   the preview's temporary made too, before the preview's run
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "tests/support/scratch_dir.h"
#include "tests/tools/tool_child.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using tooltest::Finished;
using tooltest::ToolChild;

constexpr auto stageDeadline = std::chrono::seconds(30);

// The temporaries of an unfinished output in `dir`.
int temporaries(const ScratchDir& dir) {
    int n = 0;
    for (const std::string& name : dir.names()) n += name.starts_with(".torpak-");
    return n;
}

struct Stage {
    const char* name;
    int temporaries;   // how many the tool holds when it is stopped there
};

TEST(MakeSignals, NothingIsLeftBehindAtAnyStage) {
    const Stage stages[] = {{"reading", 0}, {"mapping", 0}, {"packing", 1}, {"preview", 2}};
    const struct {
        int number;
        const char* name;
    } signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const Stage& stage : stages) {
        for (const auto& sig : signals) {
            SCOPED_TRACE(std::string(stage.name) + " " + sig.name);
            ScratchDir dir("make-signal");
            ScratchDir tmp("make-signal-tmp");   // the tool's temporary folders go here
            fs::copy_file(TORPAK_PICTURE, dir / "in.pcx");
            ToolChild make({TORPAK_MAKE_TOOL, (dir / "in.pcx").string(), "-o", (dir / "torpak!.exe").string(),
                            "--preview", (dir / "p.gif").string()},
                           {std::string("TORPAK_MAKE_TEST_STOP_AT=") + stage.name, "TMPDIR=" + tmp.path().string()});
            ASSERT_TRUE(make.waitUntilStopped(stageDeadline)) << "never reached the stage";
            // The hook is where the stage says: its temporaries are there.
            EXPECT_EQ(temporaries(dir), stage.temporaries);
            make.signal(sig.number);
            make.signal(SIGCONT);
            const Finished run = make.finish();
            EXPECT_EQ(run.exitCode, 128 + sig.number);
            EXPECT_EQ(run.err, std::string("torpak-make: interrupted by ") + sig.name + "; nothing written\n");
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(dir.names(), std::vector<std::string>{"in.pcx"});
            EXPECT_EQ(tmp.names(), std::vector<std::string>{});
        }
    }
}

// A preview that cannot be written leaves no program: its folder goes
// away while the program is written, so it fails after the checks.
TEST(MakeSignals, AFailedPreviewLeavesNoProgram) {
    ScratchDir dir("make-preview");
    fs::copy_file(TORPAK_PICTURE, dir / "in.pcx");
    fs::create_directory(dir / "previews");
    ToolChild make({TORPAK_MAKE_TOOL, (dir / "in.pcx").string(), "-o", (dir / "torpak!.exe").string(), "--preview",
                    (dir / "previews" / "p.gif").string()},
                   {"TORPAK_MAKE_TEST_STOP_AT=packing"});
    ASSERT_TRUE(make.waitUntilStopped(stageDeadline));
    fs::remove(dir / "previews");
    make.signal(SIGCONT);
    const Finished run = make.finish();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "torpak-make: " + (dir / "previews" / "p.gif").string() + ": cannot create: No such file or directory\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"in.pcx"});
}

// Both, when nothing goes wrong: the program and the preview appear together.
TEST(MakeSignals, BothAreWrittenWhenNothingGoesWrong) {
    ScratchDir dir("make-both");
    fs::copy_file(TORPAK_PICTURE, dir / "in.pcx");
    const Finished run = tooltest::runTool({TORPAK_MAKE_TOOL, "-q", (dir / "in.pcx").string(), "-o",
                                            (dir / "torpak!.exe").string(), "--preview", (dir / "p.png").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.pcx", "p.png", "torpak!.exe"}));
}

// The capture ends its run in order at the first signal, its animation unwritten.
TEST(CaptureSignals, EndTheRunWithNothingWritten) {
    for (const auto& [number, name] :
         {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        ScratchDir dir("capture-signal");
        ToolChild capture(
            {TORPAK_CAPTURE_TOOL, TORPAK_DELIVERED, "--to", "3600s", "-q", "-o", (dir / "hour.gif").string()});
        // Under way once its temporary GIF is there.
        const auto deadline = std::chrono::steady_clock::now() + stageDeadline;
        while (temporaries(dir) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(temporaries(dir), 1);
        capture.signal(number);
        const Finished run = capture.finish();
        EXPECT_EQ(run.exitCode, 128 + number);
        EXPECT_EQ(run.err, std::string("torpak-capture: interrupted by ") + name + "; nothing written\n");
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
    }
}

}   // namespace
