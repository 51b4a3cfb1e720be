// The program on the virtual PC, watched the way the PC would show it: the
// frame window, the DAC, the keyboard buffer, standard output, the return code.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/state.h"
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

std::vector<uint8_t> dacRamp(const vpc::DacLevels& dac) {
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

// A directory holding the banded test picture, encoded row by row.
struct BandedProgram {
    BandedProgram() { dir.writeProgram(Stream(stream()).padTo(fixture::exactStreamLength).bytes); }
    static Stream stream() {
        Stream s;
        s.bytes = fixture::encodeRows(fixture::bandedPicture());
        return s;
    }
    Directory dir;
};

class ProgramTest : public ::testing::Test {
protected:
    static BandedProgram* program;
    static void SetUpTestSuite() { program = new BandedProgram; }
    static void TearDownTestSuite() { delete program; }
    const std::filesystem::path& dir() { return program->dir.path(); }
};
BandedProgram* ProgramTest::program = nullptr;

}   // namespace

TEST_F(ProgramTest, StartUpRunsInOrderAndDrawsThePicture) {
    ProgramRun run;
    run.keyAtCheck = 1;
    run.in(dir());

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
    const auto& defaults = vpc::vgaDefaultPalette();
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
        run.in(dir());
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
    run.in(dir());
    const std::string line = "Quibberstone 91";
    for (int cell = 0; cell < 80 * 25; ++cell) {
        const uint8_t ch = run.textScreen[cell] & 0xFF;
        ASSERT_EQ(ch, cell < static_cast<int>(line.size()) ? line[cell] : ' ') << "cell " << cell;
    }
    EXPECT_EQ(run.cursor, std::make_pair(15, 0)) << "no line break after the sign-off";
}

TEST_F(ProgramTest, KeyPressedDuringDecodingEndsTheFirstFrameBeforeAnyBar) {
    ProgramRun run;
    run.keyAtPs = vpc::milliseconds(500);
    run.in(dir());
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
    run.in(dir());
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
    run.in(dir());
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
    run.in(dir());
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
    first.in(dir());
    ProgramRun second;
    second.keyAtCheck = 30;
    second.in(dir());
    EXPECT_EQ(second.screenAtEnd, first.screenAtEnd);
    EXPECT_EQ(second.dacAtEnd, first.dacAtEnd);
    EXPECT_EQ(second.end.atPs, first.end.atPs);
}

TEST_F(ProgramTest, F11AndF12AreDiscardedAndDoNotEndTheProgram) {
    ProgramRun run;
    run.prepare = [](vpc::VirtualPc& pc) {
        pc.scheduleKeystroke(vpc::milliseconds(2500), 0x8500);   // F11
        pc.scheduleKeystroke(vpc::milliseconds(2600), 0x8600);   // F12
        pc.scheduleKeystroke(vpc::milliseconds(3000), 0x1E61);
    };
    run.in(dir());
    EXPECT_EQ(run.end.returnCode, 36);
    EXPECT_GE(run.end.atPs, vpc::milliseconds(3000));
    EXPECT_EQ(run.keysLeft, std::vector<uint16_t>{0x1E61});
}

TEST(ProgramWithoutPicture, ReportsAndEndsWithoutTouchingAnInvalidHandle) {
    Directory elsewhere;   // empty: started from the wrong directory
    Directory renamed;
    renamed.writeProgram(Stream().padTo(fixture::exactStreamLength).bytes, "torpak.exe");
    for (const Directory* d : {&elsewhere, &renamed}) {
        ProgramRun run;
        run.in(d->path());
        EXPECT_EQ(run.end.returnCode, 2) << "DOS: file not found";
        EXPECT_EQ(run.standardOutput, "torpak!.exe: picture not found; run torpak!.exe from its own directory\r\n");
        EXPECT_EQ(run.services, (std::vector<Service>{Service::setVideoMode, Service::openFile, Service::setVideoMode,
                                                      Service::displayString, Service::terminate}));
        EXPECT_EQ(run.videoModeAtEnd, 0x03);
    }
}

TEST(ProgramFrameRate, DefaultMachineRunsTheLoopAt100To200FramesASecond) {
    Directory dir;
    dir.writeProgram(fixture::encodeRows(fixture::bandedPicture()));
    ProgramRun run;
    run.keyAtCheck = 201;
    run.snapshotEveryCheck = true;
    run.in(dir.path());
    const double seconds = static_cast<double>(run.checks[200].atPs - run.checks[0].atPs) / 1e12;
    const double framesPerSecond = 200 / seconds;
    EXPECT_GE(framesPerSecond, 100);
    EXPECT_LE(framesPerSecond, 200);
    // The picture takes long enough to watch it being drawn.
    EXPECT_GT(run.checks[0].atPs, vpc::milliseconds(500));
}
