// The program on the virtual PC, watched the way the PC would show it: the
// frame window, the DAC, the keyboard buffer, standard output, the return code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "pc/geometry.h"
#include "pc/palette.h"
#include "state/state.h"
#include "tests/fixture.h"

using fixture::Directory;
using fixture::ProgramRun;
using fixture::Stream;
using vpc::Service;

namespace {

constexpr int rowBytes = 320;

std::vector<uint8_t> rampRotatedBy(int k) {
    std::vector<uint8_t> levels(16);
    for (int i = 0; i < 16; ++i) levels[i] = fixture::initialRamp[(i + k) % 16];
    return levels;
}

std::vector<uint8_t> dacRamp(const pc::DacLevels& dac) {
    std::vector<uint8_t> levels;
    for (int e = 16; e < 32; ++e) {
        EXPECT_EQ(dac[e * 3], dac[e * 3 + 1]) << "entry " << e << " is not grey";
        EXPECT_EQ(dac[e * 3], dac[e * 3 + 2]) << "entry " << e << " is not grey";
        levels.push_back(dac[e * 3]);
    }
    return levels;
}

bool isRamp(uint8_t v) {
    return v >= 16 && v <= 31;
}

// The bar's first row in a frame window: the only row whose background
// pixels hold 36 is the bar's second row (rows left behind hold 35 or 46).
int barTopIn(const std::vector<uint8_t>& screen) {
    for (int row = 0; row < 200; ++row)
        for (int x = 0; x < rowBytes; ++x)
            if (screen[row * rowBytes + x] == 36) return row - 1;
    return -1;
}

// The banded test picture, encoded row by row, as the program's own file.
const std::vector<uint8_t>& bandedProgram() {
    static const std::vector<uint8_t> file = [] {
        Stream s;
        s.bytes = fixture::encodeRows(fixture::bandedPicture());
        return fixture::programFile(s.padTo(fixture::exactStreamLength).bytes);
    }();
    return file;
}

class ProgramTest : public ::testing::Test {
protected:
    const std::vector<uint8_t>& file() { return bandedProgram(); }
};

}   // namespace

TEST_F(ProgramTest, StartUpRunsInOrderAndDrawsThePicture) {
    ProgramRun run;
    run.keyAtCheck = 1;
    run.on(file());

    // Mode, open, ramp upload, the bar's black edges, the picture, then the loop.
    std::vector<Service> expected{Service::setVideoMode, Service::openFile};
    expected.insert(expected.end(), 18, Service::setDacRegister);
    expected.push_back(Service::moveFilePointer);
    expected.insert(expected.end(), fixture::exactStreamLength, Service::readFile);
    expected.insert(expected.end(), {Service::keystrokeCheck, Service::closeFile, Service::setVideoMode,
                                     Service::displayString, Service::terminate});
    EXPECT_EQ(run.services, expected);

    const auto picture = fixture::bandedPicture();
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), run.atFirstCheck.screen.begin()));
    EXPECT_EQ(dacRamp(run.atFirstCheck.dac), rampRotatedBy(0));
    for (int e : {35, 46})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(run.atFirstCheck.dac[e * 3 + c], 0) << "entry " << e;
    // Every other entry keeps the BIOS default.
    const auto& defaults = pc::vgaDefaultPalette();
    for (int e = 0; e < 256; ++e) {
        if (isRamp(static_cast<uint8_t>(e)) || e == 35 || e == 46) continue;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(run.atFirstCheck.dac[e * 3 + c], defaults[e * 3 + c]) << e;
    }
}

TEST_F(ProgramTest, EndsWithTheSignOffAndReturnCode36LeavingTheKey) {
    struct Case {
        uint16_t key;
        const char* what;
    };
    const Case cases[] = {{0x1E61, "a"},  {0x011B, "Escape"},         {0x1C0D, "Enter"},
                          {0x3B00, "F1"}, {0x48E0, "grey cursor up"}, {0x3920, "Space"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        run.keyAtCheck = 5;
        run.keystroke = c.key;
        run.on(file());
        EXPECT_FALSE(run.end.broken);
        EXPECT_EQ(run.end.returnCode, 36);
        EXPECT_EQ(run.standardOutput, "Quibberstone 91");
        EXPECT_EQ(run.keysLeft, std::vector<uint16_t>{c.key});
        EXPECT_EQ(run.videoModeAtEnd, 0x03);
        EXPECT_EQ(run.filesOpenBeforeExit, 0) << "the exit closes the file";
        EXPECT_EQ(run.keystrokeChecks, 5);
    }
}

TEST_F(ProgramTest, SignOffStandsAtTheTopLeftOfAnEmptyTextScreen) {
    ProgramRun run;
    run.keyAtCheck = 2;
    run.on(file());
    const std::string line = "Quibberstone 91";
    for (int cell = 0; cell < static_cast<int>(pc::textCells); ++cell) {
        const uint8_t ch = run.textScreen[cell] & 0xFF;
        ASSERT_EQ(ch, cell < static_cast<int>(line.size()) ? line[cell] : ' ') << "cell " << cell;
    }
    EXPECT_EQ(run.cursor, std::make_pair(15, 0)) << "no line break after the sign-off";
}

TEST_F(ProgramTest, KeyPressedDuringDecodingEndsTheFirstFrameBeforeAnyBar) {
    ProgramRun run;
    run.keyAtPs = vpc::milliseconds(500);
    run.on(file());
    EXPECT_EQ(run.end.returnCode, 36);
    EXPECT_EQ(run.keystrokeChecks, 1);
    // One rotation was made but never uploaded, and no bar was drawn.
    EXPECT_EQ(std::vector<uint8_t>(state.rampLevels, state.rampLevels + 16), rampRotatedBy(1));
    EXPECT_EQ(dacRamp(run.atFirstCheck.dac), rampRotatedBy(0));
    const auto picture = fixture::bandedPicture();
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), run.screenAtEnd.begin()));
    EXPECT_EQ(run.keysLeft.size(), 1u);
    // The loop was entered with the bar at its start.
    EXPECT_EQ(state.barTop, 18);
    EXPECT_EQ(state.barStep, 1);
}

TEST_F(ProgramTest, RampMovesOneEntryAFrameAndRepeatsEvery16) {
    ProgramRun run;
    run.keyAtCheck = 18;
    run.snapshotEveryCheck = true;
    run.on(file());
    ASSERT_EQ(run.checks.size(), 18u);
    // At check k + 1, frames 1..k have uploaded: entry 16 + i shows level (i + k) mod 16.
    for (int k = 0; k <= 16; ++k) EXPECT_EQ(dacRamp(run.checks[k].dac), rampRotatedBy(k)) << "after " << k;
    EXPECT_EQ(dacRamp(run.checks[8].dac),
              (std::vector<uint8_t>{53, 48, 42, 37, 32, 25, 19, 15, 15, 19, 25, 32, 37, 42, 48, 53}));
    EXPECT_EQ(dacRamp(run.checks[16].dac), rampRotatedBy(0));
    // Nothing but entries 16..31 changes after start-up.
    for (const auto& check : run.checks)
        for (int e = 0; e < 256; ++e)
            for (int c = 0; c < 3 && !isRamp(static_cast<uint8_t>(e)); ++c)
                ASSERT_EQ(check.dac[e * 3 + c], run.checks[0].dac[e * 3 + c]) << e;
}

TEST_F(ProgramTest, BarBouncesBetweenRows17And54) {
    ProgramRun run;
    run.keyAtCheck = 151;
    run.snapshotEveryCheck = true;
    run.on(file());
    // Frame k draws at the row seen at check k + 1.
    std::vector<int> rows;
    for (size_t i = 1; i < run.checks.size(); ++i) rows.push_back(barTopIn(run.checks[i].screen));
    std::vector<int> expected;
    int top = 18, step = 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        expected.push_back(top);
        const int t = top + step;
        if (t > 53) step = -1;
        if (t < 18) step = 1;
        top = t;
    }
    EXPECT_EQ(rows, expected);
    // The turns: 53, 54, 53 at the bottom and 18, 17, 18 at the top; a sweep is 74 frames.
    EXPECT_EQ(std::vector<int>(rows.begin() + 35, rows.begin() + 38), (std::vector<int>{53, 54, 53}));
    EXPECT_EQ(std::vector<int>(rows.begin() + 72, rows.begin() + 75), (std::vector<int>{18, 17, 18}));
    EXPECT_EQ(rows[73 + 74], 17);
    EXPECT_EQ(*std::min_element(rows.begin(), rows.end()), 17);
    EXPECT_EQ(*std::max_element(rows.begin(), rows.end()), 54);
}

TEST_F(ProgramTest, BarPaintsOnlyBehindTheArtworkWithinRows17To65) {
    ProgramRun run;
    run.keyAtCheck = 80;
    run.on(file());
    const auto& before = run.atFirstCheck.screen;
    const auto& after = run.screenAtEnd;
    for (int offset = 0; offset < 65536; ++offset) {
        const int row = offset / rowBytes;
        if (isRamp(before[offset]) || row < 17 || row > 65) {
            ASSERT_EQ(after[offset], before[offset]) << "offset " << offset;
        } else {
            ASSERT_GE(after[offset], 35) << "offset " << offset;
            ASSERT_LE(after[offset], 46) << "offset " << offset;
        }
    }
    // Having swept down and come back up, the rows above and below the bar are black ones.
    const int top = barTopIn(after);
    for (int x = 0; x < rowBytes; ++x) {
        const uint8_t below = after[(top + 12) * rowBytes + x];
        if (!isRamp(below)) {
            ASSERT_EQ(below, 46);
        }
    }
}

TEST_F(ProgramTest, EveryRunStartsFromTheLoadedRecord) {
    ProgramRun first;
    first.keyAtCheck = 30;
    first.on(file());
    ProgramRun second;
    second.keyAtCheck = 30;
    second.on(file());
    EXPECT_EQ(second.screenAtEnd, first.screenAtEnd);
    EXPECT_EQ(second.dacAtEnd, first.dacAtEnd);
    EXPECT_EQ(second.end.atPs, first.end.atPs);
}

TEST_F(ProgramTest, F11AndF12AreDiscardedAndDoNotEndTheProgram) {
    ProgramRun run;
    run.prepare = [](vpc::VirtualPc& pc) {
        for (auto [at, key] :
             {std::pair{2500, vpc::usage::f11}, std::pair{2600, vpc::usage::f12}, std::pair{3000, vpc::usage::a}}) {
            pc.scheduleKey(vpc::milliseconds(at), key, true);
            pc.scheduleKey(vpc::milliseconds(at), key, false);
        }
    };
    run.on(file());
    EXPECT_EQ(run.end.returnCode, 36);
    EXPECT_GE(run.end.atPs, vpc::milliseconds(3000));
    EXPECT_EQ(run.keysLeft, std::vector<uint16_t>{0x1E61});
}

TEST(ProgramWithoutPicture, ReportsAndEndsWithoutTouchingAnInvalidHandle) {
    Directory elsewhere;   // empty: started from the wrong directory
    Directory renamed;
    renamed.writeProgram(Stream().padTo(fixture::exactStreamLength).bytes, "torpak.exe");
    Directory occupied;   // the name is there, but as a directory
    std::filesystem::create_directory(occupied.path() / "torpak!.exe");
    const std::string notFound = "torpak!.exe: picture not found; run torpak!.exe from its own directory\r\n";
    const std::string notOpened = "torpak!.exe: picture cannot be opened\r\n";
    struct Case {
        const Directory* dir;
        int returnCode;   // the DOS error code: 2 file not found, 5 access denied
        const std::string& line;
    };
    for (const Case& c : {Case{&elsewhere, 2, notFound}, Case{&renamed, 2, notFound}, Case{&occupied, 5, notOpened}}) {
        const Directory* d = c.dir;
        ProgramRun run;
        run.in(d->path());
        EXPECT_EQ(run.end.returnCode, c.returnCode);
        EXPECT_EQ(run.standardOutput, c.line);
        EXPECT_EQ(run.services, (std::vector<Service>{Service::setVideoMode, Service::openFile, Service::setVideoMode,
                                                      Service::displayString, Service::terminate}));
        EXPECT_EQ(run.videoModeAtEnd, 0x03);
    }
}

TEST(ProgramFrameRate, DefaultMachineRunsTheLoopAt100To200FramesASecond) {
    ProgramRun run;
    run.keyAtCheck = 201;
    run.snapshotEveryCheck = true;
    run.on(fixture::programFile(fixture::encodeRows(fixture::bandedPicture())));
    const double seconds = static_cast<double>(run.checks[200].atPs - run.checks[0].atPs) / 1e12;
    const double framesPerSecond = 200 / seconds;
    EXPECT_GE(framesPerSecond, 100);
    EXPECT_LE(framesPerSecond, 200);
    // The picture takes long enough to watch it being drawn.
    EXPECT_GT(run.checks[0].atPs, vpc::milliseconds(500));
}

// The real torpak!.exe, started in a directory whose torpak!.exe is no file it
// can read: it must end by itself, at once, with the DOS error code and a line
// that says the file is there; and a Ctrl-C must end it wherever it waits.
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto exitDeadline = std::chrono::seconds(10);
constexpr uid_t nobody = 65534;

struct Started {
    pid_t pid = -1;
    int output = -1;   // the read end of its standard output
};

// Runs `program` (the delivered torpak!.exe, or a path relative to `directory`)
// in `directory`, as `uid` when given, with standard output into `stdoutFd` (a
// new pipe when -1).
Started start(const std::filesystem::path& directory, const char* program, std::optional<uid_t> uid,
              int stdoutFd = -1) {
    int pipeFds[2] = {-1, -1};
    if (stdoutFd < 0) {
        if (pipe(pipeFds) != 0) return {};
        stdoutFd = pipeFds[1];
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0 || dup2(stdoutFd, 1) < 0) _exit(125);
        setenv("SDL_VIDEODRIVER", "dummy", 1);   // a window on no screen: no X server needed
        if (uid && (setgroups(0, nullptr) != 0 || setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(126);
        execl(program, "torpak!.exe", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

// Polls until `done` holds or the deadline passes.
template <class Condition>
bool waitFor(Condition done, Clock::duration deadline = exitDeadline) {
    const auto end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The exit status, or -1 when it has not ended within the deadline (it is then
// sent a Ctrl-C, and killed should that not end it either).
int waitForExit(pid_t pid) {
    int status = 0;
    const auto ended = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
    if (waitFor(ended)) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    kill(pid, SIGINT);
    if (!waitFor(ended)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return -1;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

std::string procField(pid_t pid, const char* file, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return line.substr(field.size());
    return {};
}

// The scratch directory, open to the user the program may run as.
struct OpenDirectory {
    OpenDirectory() { std::filesystem::permissions(dir.path(), std::filesystem::perms::all); }
    Directory dir;
};

}   // namespace

TEST(ProgramOwnFile, ThereButNotReadableEndsAtOnceWithItsOwnNote) {
    const std::string missingLine = "torpak!.exe: picture not found; run torpak!.exe from its own directory\r\n";
    const std::string lockedLine = "torpak!.exe: picture cannot be opened\r\n";
    struct Case {
        const char* what;
        std::function<bool(const std::filesystem::path&)> make;   // false: cannot be made here
        bool asNobody;
        int returnCode;
        std::string line;
    };
    const Case cases[] = {
        {"no torpak!.exe", [](const std::filesystem::path&) { return true; }, false, 2, missingLine},
        {"a FIFO", [](const std::filesystem::path& p) { return mkfifo(p.c_str(), 0666) == 0; }, false, 5, lockedLine},
        {"a directory", [](const std::filesystem::path& p) { return std::filesystem::create_directory(p); }, false, 5,
         lockedLine},
        {"an unreadable file",
         [](const std::filesystem::path& p) {
             std::filesystem::copy_file(TORPAK_DELIVERED, p);
             std::filesystem::permissions(p, std::filesystem::perms::none);
             return geteuid() == 0 || access(p.c_str(), R_OK) != 0;   // a non-root user that still reads it: no
         },
         true, 5, lockedLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDirectory scratch;
        if (!c.make(scratch.dir.path() / "torpak!.exe")) {
            std::printf("skipped %s: cannot be made unreadable for this user\n", c.what);
            continue;
        }
        // What runs as another user is a copy in the scratch directory, started by a
        // path relative to it: the build may sit where that user cannot enter (a
        // clone in root's home, mode 700), and no directory above need be open.
        const std::filesystem::path program = scratch.dir.path() / "program";
        std::filesystem::copy_file(TORPAK_DELIVERED, program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
        const bool switchUser = c.asNobody && geteuid() == 0;
        const Started run =
            start(scratch.dir.path(), "./program", switchUser ? std::optional<uid_t>(nobody) : std::nullopt);
        ASSERT_GT(run.pid, 0);
        const int code = waitForExit(run.pid);
        const std::string out = readAll(run.output);
        if (switchUser && code == 126) {
            std::printf("skipped %s: cannot switch to user %u\n", c.what, nobody);
            continue;
        }
        EXPECT_EQ(code, c.returnCode) << "-1: it did not end within the deadline";
        EXPECT_EQ(out, c.line);
    }
}

TEST(ProgramOwnFile, CtrlCEndsItWhereverItWaits) {
    OpenDirectory scratch;
    std::filesystem::copy_file(TORPAK_DELIVERED, scratch.dir.path() / "torpak!.exe");
    OpenDirectory locked;   // ends by writing its note, into a pipe that is full
    ASSERT_TRUE(std::filesystem::create_directory(locked.dir.path() / "torpak!.exe"));
    struct Case {
        const char* what;
        const std::filesystem::path& directory;
        bool fullOutput;
        long waitingIn;   // the system call it waits in (/proc/PID/syscall), or -1
        int returnCode;   // 130 for a break; the code it was ending with, its write cut short
    };
    const Case cases[] = {
        {"while the picture runs", scratch.dir.path(), false, -1, 130},
        {"while writing to a full pipe", locked.dir.path(), true, SYS_write, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2] = {-1, -1};
        if (c.fullOutput) {
            ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
            const std::string block(4096, 'x');
            while (write(fds[1], block.data(), block.size()) > 0) {}
            ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);   // the program's writes wait, as a terminal's do
        }
        const Started run = start(c.directory, TORPAK_DELIVERED, std::nullopt, fds[1]);
        ASSERT_GT(run.pid, 0);
        // Ctrl-C is caught from here on (SigCgt bit 1: SIGINT).
        const auto ready = [&] {
            const std::string caught = procField(run.pid, "status", "SigCgt:");
            if (caught.empty() || !(std::stoull(caught, nullptr, 16) & 2)) return false;
            if (c.waitingIn < 0) return true;
            std::ifstream syscall("/proc/" + std::to_string(run.pid) + "/syscall");
            long call = -1;
            syscall >> call;
            return call == c.waitingIn;
        };
        EXPECT_TRUE(waitFor(ready)) << "it never got there";
        kill(run.pid, SIGINT);
        EXPECT_EQ(waitForExit(run.pid), c.returnCode) << "-1: it did not end within the deadline of a Ctrl-C";
        if (run.output >= 0) close(run.output);
        if (c.fullOutput) {
            close(fds[0]);
            close(fds[1]);
        }
    }
}
