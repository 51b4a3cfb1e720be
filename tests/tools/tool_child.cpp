/*
 * Forks a program with its output and error on pipes, watches it with waitpid, and collects what
 * it wrote and how it ended. The constructor starts the child, waitUntilStopped and signal can
 * then act on it, and finish drains the pipes and reaps it. reaped_ and status_ carry an end
 * already seen by waitUntilStopped over to finish, and tell the destructor whether a child is left
 * to kill.
 */
#include "tests/tools/tool_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tooltest {

namespace {

using Clock = std::chrono::steady_clock;

// The interval between two looks at a child: polling, with a deadline.
constexpr auto pollEvery = std::chrono::milliseconds(2);

}   // namespace

ToolChild::ToolChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    if (argv.empty()) throw std::runtime_error("ToolChild: no program");
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> extra = env;   // copied before fork: the child only calls putenv
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // Parent and child both call setpgid, so the group exists whichever of them runs first; the
    // later kill(-pid_) needs it.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(126);
        for (std::string& e : extra) ::putenv(e.data());
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

ToolChild::~ToolChild() {
    if (!reaped_ && pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

bool ToolChild::waitUntilStopped(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        int status = 0;
        // WUNTRACED makes a stop visible here. Reporting a stop does not reap the child, so finish
        // can still wait for it; an end does, so its status is kept below.
        const pid_t got = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
        if (got == pid_) {
            if (WIFSTOPPED(status)) return true;
            reaped_ = true;   // it ended without stopping
            status_ = status;
            return false;
        }
        std::this_thread::sleep_for(pollEvery);
    }
    return false;
}

void ToolChild::signal(int number) {
    ::kill(pid_, number);
}

Finished ToolChild::finish(std::chrono::milliseconds limit) {
    Finished result;
    const auto deadline = Clock::now() + limit;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    int open = 2;
    // Both pipes are drained in turn as data arrives. Reading one to its end first could hang,
    // with the child blocked writing to the other once that is full.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // poll skips negative descriptors. out_ and err_ keep the real numbers for the
                // destructor to close.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (result.timedOut) ::kill(-pid_, SIGKILL);
    if (!reaped_) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
        reaped_ = true;
    }
    // An exit with 2 gives exitCode 2 and signal 0; a death by SIGKILL gives signal 9 and leaves
    // exitCode at -1.
    if (WIFEXITED(status_)) result.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
    if (result.timedOut) result.exitCode = -1;
    return result;
}

Finished runTool(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    ToolChild child(argv, env);
    return child.finish();
}

}   // namespace tooltest
