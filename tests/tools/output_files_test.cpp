// The one atomic writer's refusals and its all-or-nothing: outputs named by
// what they are, several files committed as one, and the list of
// temporaries a signal handler empties.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "formats/error.h"
#include "formats/files.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

// Runs the atomic writer on real files in a scratch directory, from the check of a target to
// commit and cleanup. The checks of what a target is go through this helper, which turns a Refusal
// into its message and a pass into "accepted", so one string comparison covers both outcomes. The
// other tests hold AtomicFile objects, whose temporaries exist from construction, and judge the
// result by the directory's listing.
std::string refusal(const std::string& target, const formats::WriteOptions& options = {}) {
    try {
        formats::checkWriteTarget(target, options);
        return "accepted";
    } catch (const formats::Refusal& e) {
        return e.what();
    }
}

TEST(OutputFiles, WhatIsNotARegularFileIsNamedAsWhatItIs) {
    ScratchDir dir("files");
    // A pseudo-terminal supplies a terminal even where the test runs without one; O_NOCTTY keeps
    // it from becoming the process's controlling terminal.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string pts = ::ptsname(terminal);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // An anonymous pipe has no path of its own, so Linux's /proc entry for the descriptor names
    // it, for as long as the descriptor stays open.
    const std::string pipeName = "/proc/self/fd/" + std::to_string(pipe[1]);
    ::mkfifo((dir / "fifo").c_str(), 0600);
    fs::create_symlink(pts, dir / "link");
    EXPECT_EQ(refusal(pts), pts + ": is a terminal, not a regular file: not written");
    EXPECT_EQ(refusal((dir / "link").string()), (dir / "link").string() + ": is a terminal (the symlink's target " +
                                                    pts + "), not a regular file: not written");
    EXPECT_EQ(refusal(pipeName), pipeName + ": is a pipe, not a regular file: not written");
    EXPECT_EQ(refusal((dir / "fifo").string()),
              (dir / "fifo").string() + ": is a FIFO, not a regular file: not written");
    EXPECT_EQ(refusal("/dev/null"), "/dev/null: is a character device, not a regular file: not written");
    EXPECT_EQ(refusal(dir.path().string()), dir.path().string() + ": is a directory, not a regular file: not written");
    EXPECT_EQ(refusal((dir / "none" / "x").string()),
              (dir / "none" / "x").string() + ": cannot create: No such file or directory");
    // A parent that exists but is no directory gives ENOTDIR, where the missing parent above gives
    // ENOENT.
    EXPECT_EQ(refusal((dir / "fifo" / "x").string()),
              (dir / "fifo" / "x").string() + ": cannot create: Not a directory");
    EXPECT_EQ(refusal((dir / "two\nlines").string()), "accepted");
    ::close(terminal);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// A file that fails its last check keeps the whole group from appearing.
TEST(OutputFiles, CommittedTogetherOrNotAtAll) {
    ScratchDir dir("files");
    {
        formats::AtomicFile first((dir / "a").string(), {});
        formats::AtomicFile second((dir / "b").string(), {});
        first.write(formats::Bytes{'a'});
        second.write(formats::Bytes{'b'});
        // Made only after both constructors accepted their targets, so the clash is left for
        // commitTogether to find. As b comes second, renaming a before checking b would leave a
        // behind.
        fs::create_directory(dir / "b");   // the second's target is taken meanwhile
        EXPECT_THROW(formats::commitTogether({&first, &second}), formats::Refusal);
    }
    // Listed after the scope closes, when the destructors have run: only the directory b remains,
    // neither a nor a temporary.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"b"});
    fs::remove(dir / "b");
    {
        formats::AtomicFile first((dir / "a").string(), {});
        formats::AtomicFile second((dir / "b").string(), {});
        first.write(formats::Bytes{'a'});
        second.write(formats::Bytes{'b'});
        formats::commitTogether({&first, &second});
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "b"}));
}

// What a signal handler calls: every temporary not yet committed goes, a
// committed file stays.
TEST(OutputFiles, TheHandlersListHoldsEveryUncommittedTemporary) {
    ScratchDir dir("files");
    formats::writeFileAtomically((dir / "kept").string(), formats::Bytes{'k'}, {});
    formats::AtomicFile open1((dir / "one").string(), {});
    formats::AtomicFile open2((dir / "two").string(), {});
    EXPECT_EQ(dir.names().size(), 3u);   // kept and two temporaries
    // Called while both objects are still alive, so their destructors later run with the
    // temporaries already gone.
    formats::removeTemporaries();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"kept"});
}

}   // namespace
