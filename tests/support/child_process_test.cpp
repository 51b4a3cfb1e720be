// The tests' child runner: status, signal, output, and the time limit that also reaches what the
// child started.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/scratch_dir.h"

namespace {

using testsupport::runChild;

// One row of the table below: a command line with its time limit, then the values the ChildResult
// must hold. A row ended by a signal expects exitCode -1, the field's untouched default.
struct Case {
    const char* what;
    std::vector<std::string> argv;
    int limitSeconds;
    int exitCode;
    int signal;
    bool timedOut;
    std::string out;
    std::string err;
};

TEST(ChildProcess, ReportsHowTheChildEnded) {
    // A program that cannot be found gives 127, not an exception: the fork has succeeded by then,
    // and the child exits with 127 when execvp returns. In the row killed at the limit, exec puts
    // sleep in the shell's place, and "started" survives the kill because output goes to a file.
    const Case cases[] = {
        {"exit status and both streams",
         {"sh", "-c", "echo out; echo err >&2; exit 3"},
         10,
         3,
         0,
         false,
         "out\n",
         "err\n"},
        {"no input", {"sh", "-c", "cat; echo done"}, 10, 0, 0, false, "done\n", ""},
        {"environment added", {"sh", "-c", "echo $TORPAK_CHILD_TEST"}, 10, 0, 0, false, "set\n", ""},
        {"ended by a signal", {"sh", "-c", "kill -TERM $$"}, 10, -1, SIGTERM, false, "", ""},
        {"killed at the limit", {"sh", "-c", "echo started; exec sleep 60"}, 1, -1, SIGKILL, true, "started\n", ""},
        {"not there", {"/nonexistent/torpak-tool"}, 10, 127, 0, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r =
            runChild(c.argv, {.cwd = ".", .limitSeconds = c.limitSeconds, .extraEnv = {"TORPAK_CHILD_TEST=set"}});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_EQ(r.timedOut, c.timedOut);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(ChildProcess, RunsInTheGivenDirectory) {
    testsupport::ScratchDir dir("child-test");
    const auto r = runChild({"pwd", "-P"}, {.cwd = dir.path(), .limitSeconds = 10, .extraEnv = {}});
    // pwd -P prints the path with symbolic links resolved, so the expected path is made canonical
    // too.
    EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\n");
}

bool alive(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string field, state;
    // The first two fields, the pid and the command name in parentheses, are read and dropped; the
    // third is the state. This holds for a name without spaces, such as (sleep). A process already
    // reaped has no stat file, so the read fails.
    if (!(stat >> field >> field >> state)) return false;
    return state != "Z";   // a zombie waits only for its reaper
}

TEST(ChildProcess, WhatTheChildLeftRunningGoesWithIt) {
    // The grandchild outlives its parent; the runner's kill of the group must reach it.
    const auto r = runChild({"sh", "-c", "sleep 60 & echo $!"}, {.cwd = ".", .limitSeconds = 10, .extraEnv = {}});
    ASSERT_EQ(r.exitCode, 0);
    const std::string pid = r.out.substr(0, r.out.find('\n'));
    ASSERT_FALSE(pid.empty());
    // The runner reaps only its direct child, so the killed sleep may linger briefly; hence the
    // polling.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (alive(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(alive(pid)) << "sleep " << pid << " still running";
}

TEST(ScratchDir, IsFreshAndGoesWithEverythingInIt) {
    std::filesystem::path where;
    {
        testsupport::ScratchDir a("scratch-test"), b("scratch-test");
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(a.names().empty());
        std::filesystem::create_directories(a / "sub");
        std::ofstream(a / "b.txt") << "x";
        std::ofstream(a / "sub" / "c") << "y";
        // Only the top level is listed: sub appears, but not the file c inside it.
        EXPECT_EQ(a.names(), (std::vector<std::string>{"b.txt", "sub"}));
        // Without write permission on the directory, an ordinary user cannot delete its entries,
        // so the cleanup at the end of the scope has to cope with that.
        std::filesystem::permissions(a.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        where = a.path();
    }
    EXPECT_FALSE(std::filesystem::exists(where)) << "also when the test took its write permission away";
}

}   // namespace
