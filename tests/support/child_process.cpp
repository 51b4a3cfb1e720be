#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/scratch_dir.h"

namespace testsupport {

namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until the child has ended, leaving it unreaped (so its process group id stays its own
// until we have killed what is left in the group); false when the deadline passed first.
bool endsBefore(pid_t child, std::chrono::steady_clock::time_point deadline) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    bool ended = false;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) {
            ended = true;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));   // readable once the child has ended
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));   // kernels before 5.3
        }
    }
    if (pidfd >= 0) close(pidfd);
    return ended;
}

}   // namespace

ChildResult runChild(const std::vector<std::string>& argv, const ChildRun& how) {
    if (argv.empty()) throw std::runtime_error("runChild: no program");
    ScratchDir streams("child");
    const std::string outPath = streams / "out", errPath = streams / "err";
    const std::filesystem::path workDir = std::filesystem::absolute(how.cwd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = how.extraEnv;   // copied before fork: the child only calls putenv

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(workDir.c_str()) != 0)
            _exit(126);
        for (std::string& e : env) putenv(e.data());
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(child, child);   // also here: no window in which the child has not yet made its group

    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(how.limitSeconds);
    result.timedOut = !endsBefore(child, deadline);
    kill(-child, SIGKILL);   // on a timeout the child; always whatever it left running in its group
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {}
    result.peakKilobytes = usage.ru_maxrss;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = readAll(outPath);
    result.err = readAll(errPath);
    return result;
}

}   // namespace testsupport
