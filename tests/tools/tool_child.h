// A tool run as a user's shell runs it in a pipeline: standard output and
// error are pipes read to their end, standard input /dev/null, its own
// process group; it can be caught stopped, signalled and resumed. Every
// wait has a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tooltest {

struct Finished {
    int exitCode = -1;   // -1 when a signal ended it or the deadline passed
    int signal = 0;
    bool timedOut = false;
    std::string out, err;
};

class ToolChild {
public:
    // env: NAME=VALUE over the test's own environment.
    explicit ToolChild(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~ToolChild();   // kills the process group if it still runs
    ToolChild(const ToolChild&) = delete;
    ToolChild& operator=(const ToolChild&) = delete;

    // Polls until the child has stopped itself (SIGSTOP), or has ended, or `limit` has passed.
    bool waitUntilStopped(std::chrono::milliseconds limit);
    void signal(int number);   // to the child alone
    // Reads both pipes to their end and reaps the child, killing it at `limit`.
    Finished finish(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Runs argv to its end.
Finished runTool(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}   // namespace tooltest
