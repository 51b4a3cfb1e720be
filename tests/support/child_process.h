// Runs a program as the tests do: no input, its output captured, a time limit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ChildRun {
    std::filesystem::path cwd = ".";
    int limitSeconds = 60;               // then the child's whole process group is killed
    std::vector<std::string> extraEnv;   // NAME=VALUE, over the test's own environment
};

struct ChildResult {
    int exitCode = -1;       // the status it exited with; -1 when a signal ended it
    int signal = 0;          // the signal that ended it, else 0
    bool timedOut = false;   // killed at the time limit
    std::string out;
    std::string err;
    long peakKilobytes = 0;   // the child's peak resident memory (getrusage's ru_maxrss)
};

// Runs argv (argv[0] a path, or a name looked up in PATH) in a process group of its own, with
// standard input from /dev/null; a child, or anything it started, still running after
// limitSeconds is killed, so a hang fails the test instead of hanging the suite. Throws
// std::runtime_error when it cannot be started at all.
ChildResult runChild(const std::vector<std::string>& argv, const ChildRun& how = {});

}   // namespace testsupport
