// torpak-capture as a user runs it: its files, its errors, its exit codes.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/capture/support.h"
#include "tools/capture/progress.h"

namespace {

using namespace capture_test;
namespace fs = std::filesystem;

const std::string fixture = input().string();

// A GIF's frames' delays, in hundredths of a second; empty if it does not read.
std::vector<int> gifDelays(const fs::path& gif) {
    int error = 0;
    GifFileType* file = DGifOpenFileName(gif.c_str(), &error);
    if (!file) return {};
    std::vector<int> delays;
    if (DGifSlurp(file) == GIF_OK) {
        for (int i = 0; i < file->ImageCount; ++i) {
            GraphicsControlBlock gcb{};
            DGifSavedExtensionToGCB(file, i, &gcb);
            delays.push_back(gcb.DelayTime);
        }
    }
    DGifCloseFile(file, &error);
    return delays;
}

int sum(const std::vector<int>& values) {
    int total = 0;
    for (int v : values) total += v;
    return total;
}

TEST(Cli, HelpAndVersion) {
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: torpak-capture [OPTIONS] INPUT\n", 0), 0u);
    EXPECT_EQ(help.err, "");
    const ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("torpak-capture ", 0), 0u);
}

TEST(Cli, MistakesGetOneLineAndNoFile) {
    ScratchDirectory dir;
    const std::string out = (dir.path() / "a.png").string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{fixture, "--at", "soon", "-o", out},
         2,
         "torpak-capture: --at: 'soon' is not a time from 0 to 3600s, with s, ms or us (e.g. 3.5s, 1500ms)\n"},
        {{fixture, "--bogus"}, 2, "torpak-capture: unknown option '--bogus' (see --help)\n"},
        {{(dir.path() / "none.exe").string(), "--at", "1s", "-o", out},
         2,
         "torpak-capture: " + (dir.path() / "none.exe").string() + ": cannot read: No such file or directory\n"},
        {{fixture, "--at", "1s", "-o", (dir.path() / "no" / "a.png").string()},
         1,
         "torpak-capture: " + (dir.path() / "no" / "a.png").string() + ": cannot create: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(dir.names().empty());
}

// The 4:3 view is the refresh's own 320 x 400 raster by nearest neighbour:
// columns doubled, and one line in five shown twice.
TEST(Cli, ScaledPicturesSampleTheTrueRaster) {
    ScratchDirectory dir;
    const fs::path raw = dir.path() / "raw.png", wide = dir.path() / "wide.png", rows = dir.path() / "rows.png";
    ASSERT_EQ(runTool({fixture, "--at", "1.91s", "--size", "320x400", "-o", raw.string()}).exitCode, 0);
    ASSERT_EQ(runTool({fixture, "--at", "1.91s", "-o", wide.string()}).exitCode, 0);
    ASSERT_EQ(runTool({fixture, "--at", "1.91s", "--size", "320x200", "-o", rows.string()}).exitCode, 0);
    const formats::Image r = readPng(raw), w = readPng(wide), h = readPng(rows);
    ASSERT_EQ(w.width, 640);
    ASSERT_EQ(w.height, 480);
    int mismatches = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) mismatches += w.rgbAt(x, y) != r.rgbAt(x / 2, (2 * y + 1) * 400 / 960);
    EXPECT_EQ(mismatches, 0);
    // 320 x 200: one pixel a row, the row's second scan.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) mismatches += h.rgbAt(x, y) != r.rgbAt(x, 2 * y + 1);
    EXPECT_EQ(mismatches, 0);
}

TEST(Cli, InputUnderAnotherNameGivesTheSamePictures) {
    ScratchDirectory dir;
    fs::copy_file(input(), dir.path() / "picture.bin");
    const fs::path a = dir.path() / "a.png", b = dir.path() / "b.png";
    ASSERT_EQ(runTool({fixture, "--at", "1.66s", "-o", a.string()}).exitCode, 0);
    ASSERT_EQ(runTool({(dir.path() / "picture.bin").string(), "--at", "1.66s", "-o", b.string()}).exitCode, 0);
    EXPECT_EQ(readPng(a), readPng(b));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.png", "b.png", "picture.bin"}));
}

// The figures given on the command line override a packed file's own (a
// quarter of the budget leaves the picture unfinished), and --verbose says
// so; they make no other file a program to run.
TEST(Cli, FiguresGivenOverrideAPackedFilesOwn) {
    ScratchDirectory dir;
    vpc::VirtualPc pc;
    const pc::BuildConstants delivered = loadInput(pc);
    const fs::path a = dir.path() / "a.png", b = dir.path() / "b.png";
    ASSERT_EQ(runTool({fixture, "--at", "1.7s", "-o", a.string()}).exitCode, 0);
    const std::string quarter = std::to_string(delivered.decodeBudget / 4);
    const ToolRun run = runTool({fixture, "--at", "1.7s", "--decode-budget", quarter, "-v", "-o", b.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("torpak-capture: layout: picture at offset " + std::to_string(delivered.pictureOffset) +
                           ", decode budget " + quarter + " (given on the command line)\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(readPng(a), readPng(b));

    // The delivered picture behind other bytes than the program's.
    std::ifstream in(input(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const fs::path bare = dir.path() / "bare.bin";
    std::ofstream(bare, std::ios::binary) << std::string(1564, 'Z') << bytes.substr(delivered.pictureOffset);
    const ToolRun refused = runTool({bare.string(), "--at", "1.7s", "--picture-offset", "1564", "--decode-budget",
                                     std::to_string(delivered.decodeBudget), "-o", (dir.path() / "c.png").string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "torpak-capture: " + bare.string() +
                               ": neither an ELF program nor a DOS executable, needs a packed torpak!.exe\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.png", "b.png", "bare.bin"}));
}

TEST(Cli, SeriesHasEveryRefreshOfTheStretch) {
    ScratchDirectory dir;
    // 100 ms hold 7 refreshes and part of an eighth at 14.268 ms each.
    const ToolRun run = runTool(
        {fixture, "--from", "1.6s", "--to", "1.7s", "--size", "64x80", "-o", (dir.path() / "f-%02d.png").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto names = dir.names();
    ASSERT_GE(names.size(), 7u);
    ASSERT_LE(names.size(), 9u);
    for (size_t i = 0; i < names.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "f-%02zu.png", i);
        EXPECT_EQ(names[i], expected);
        EXPECT_EQ(readPng(dir.path() / names[i]).width, 64);
    }
}

TEST(Cli, GifPlaysTheStretchAtTrueSpeed) {
    ScratchDirectory dir;
    const fs::path gif = dir.path() / "a.gif";
    ASSERT_EQ(runTool({fixture, "--from", "1.5s", "--to", "2.5s", "--size", "160x120", "-o", gif.string()}).exitCode,
              0);
    const std::vector<int> delays = gifDelays(gif);
    for (size_t i = 0; i < delays.size(); ++i) EXPECT_GE(delays[i], 2) << "frame " << i;
    EXPECT_EQ(sum(delays), 100);
    EXPECT_GT(delays.size(), 40u);   // at 50 a second, bar and ramp move in nearly every one
}

// The capture ends a second after the program, however long the drawing
// keeps a key waiting: a key while the picture is drawn (the delivered one
// is complete at 1.37 s) ends it once it is, as does one after an F12.
TEST(Cli, AKeyEndsTheProgramAndTheCaptureAfterIt) {
    const struct {
        std::vector<std::string> keys;
        double endsAfter, endsBefore;
    } cases[] = {
        {{"--key", "q@1.8s"}, 1.8, 1.85},
        {{"--key", "q@0.3s"}, 1.35, 1.40},
        {{"--key", "F12@0.2s", "--key", "Enter@0.4s"}, 1.35, 1.40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys[1]);
        ScratchDirectory dir;
        const fs::path gif = dir.path() / "exit.gif";
        std::vector<std::string> args = {fixture, "--from", "0.2s", "-o", gif.string(), "-v", "-q"};
        args.insert(args.end(), c.keys.begin(), c.keys.end());
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.err, m,
                                      std::regex("the program ended at ([0-9.]+)s; stopped at ([0-9.]+)s\n(.|\n)*"
                                                 "the program ended at [0-9.]+s with return code 36, "
                                                 "printing \"Quibberstone 91\"")))
            << run.err;
        const double endedAt = std::stod(m[1]), stoppedAt = std::stod(m[2]);
        EXPECT_GT(endedAt, c.endsAfter);
        EXPECT_LT(endedAt, c.endsBefore);
        EXPECT_NEAR(stoppedAt, endedAt + 1.0, 1e-6);
        // From 0.2 s to one second after the end.
        EXPECT_NEAR(sum(gifDelays(gif)), (endedAt + 1.0 - 0.2) * 100, 1.0);
    }
}

// The program looks for a key with the BIOS call that skips extended
// keystrokes (F11, F12), so such a key cannot end it. Without --to the
// capture still ends by itself: at the end of the refresh in progress a
// second after the last key, which it says, with a GIF of just that long.
// (Before, it ran on for ever, its temporary GIF growing by gigabytes; the
// test's child is killed after a minute.)
TEST(Cli, EndsByItselfWhenNoKeyEndsTheProgram) {
    for (const auto& [key, name] :
         {std::pair{"F12@1s", "F12"}, std::pair{"F11@0.5s", "F11"}, std::pair{"0x8600@1s", "0x8600"}}) {
        SCOPED_TRACE(key);
        ScratchDirectory dir;
        const fs::path gif = dir.path() / "k.gif";
        const ToolRun run = runTool({fixture, "--key", key, "-o", gif.string(), "-q"});   // -q: no progress
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(run.err, m,
                                     std::regex(std::string("torpak-capture: no key ended the program; stopped at "
                                                            "([0-9.]+)s, 1s after the last key \\(") +
                                                name + " at ([0-9.]+)s\\)\n")))
            << run.err;
        const double stoppedAt = std::stod(m[1]), keyAt = std::stod(m[2]);
        EXPECT_GE(stoppedAt, keyAt + 1.0);
        EXPECT_LT(stoppedAt, keyAt + 1.0 + 0.015);   // within the refresh in progress then
        const std::vector<int> delays = gifDelays(gif);
        ASSERT_FALSE(delays.empty());
        EXPECT_LE(delays.size(), static_cast<size_t>(stoppedAt * 50) + 1);
        EXPECT_NEAR(sum(delays), stoppedAt * 100, 2.0);   // delays in hundredths, the last at least two
        EXPECT_EQ(dir.names(), std::vector<std::string>{"k.gif"});
    }
}

// A capture that would write more than --max-size (1 GB unless told) stops
// and writes nothing: at the limit, or early when its rate so far would end
// far past it, as an hour's GIF would (2.4 GB).
TEST(Cli, AnOutputPastTheSizeLimitIsNotWritten) {
    // `text` matched as it stands.
    const auto literal = [](const std::string& text) {
        return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    };
    const std::string after = literal(" (--max-size); not written, a larger --max-size writes it\n");
    const struct {
        std::vector<std::string> args;
        std::string file, what;   // the file named, and what is said of it, as regular expressions
    } cases[] = {
        {{"--to", "20s", "-o", "long.gif", "--max-size", "1M"}, "long\\.gif", "the capture would write more than 1 MB"},
        {{"--to", "2s", "-o", "f-%02d.png", "--max-size", "200k"},
         "f-[0-9]{2}\\.png",
         "the capture would write more than 200 kB"},
        {{"--key", "F12@3600s", "-o", "long.gif"},
         "long\\.gif",
         "at its rate so far the capture would write about 2\\.[0-9] GB, more than 1 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        std::vector<std::string> args = {fixture, "-q"};
        for (const std::string& a : c.args)
            args.push_back(a.ends_with(".gif") || a.ends_with(".png") ? (dir.path() / a).string() : a);
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 1);
        const std::string wanted =
            "torpak-capture: " + literal(dir.path().string() + "/") + c.file + ": " + c.what + after;
        EXPECT_TRUE(std::regex_match(run.err, std::regex(wanted))) << run.err;
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
    }
}

// A series never writes over frames that are there already (an earlier run's,
// of whatever length), and refuses before any work.
TEST(Cli, ASeriesOverOldFramesIsRefused) {
    ScratchDirectory dir;
    std::ofstream(dir.path() / "f-0007.png") << "an older frame";
    std::ofstream(dir.path() / "f-0.png") << "another";
    std::ofstream(dir.path() / "f-x.png") << "not of the series";
    const ToolRun run = runTool({fixture, "--to", "3600s", "-o", (dir.path() / "f-%04d.png").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "torpak-capture: --output: " + (dir.path() / "f-0.png").string() +
                           " and 1 more of the series are there already; a series writes over no file (remove the "
                           "old frames or name another)\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"f-0.png", "f-0007.png", "f-x.png"}));
    std::ifstream old(dir.path() / "f-0007.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "an older frame");
}

}   // namespace

// What a long capture prints as it goes, on the clock it is handed: nothing in
// its first second, then a bar redrawn in place, or off a terminal a line every
// five seconds that reads as well in a log.
TEST(Progress, ABarOnATerminalAndPlainLinesElsewhere) {
    using capture::ProgressBar;
    using std::chrono::milliseconds;
    struct Step {
        int atMs;
        double fraction;
    };
    const std::vector<Step> steps = {{0, 0.0},    {900, 0.1},   {1000, 0.25}, {1050, 0.3},
                                     {3000, 0.5}, {6000, 0.75}, {6100, 1.0}};
    const struct {
        const char* what;
        ProgressBar::Form form;
        std::string shown;
    } cases[] = {
        {"not wanted", ProgressBar::Form::none, ""},
        {"off a terminal", ProgressBar::Form::lines,
         "torpak-capture: 25% done, at 1000ms\ntorpak-capture: 75% done, at 6000ms\n"},
        {"on a terminal", ProgressBar::Form::bar,
         "\r[##########..............................]  25%  at 1000ms\033[K"
         "\r[####################....................]  50%  at 3000ms\033[K"
         "\r[##############################..........]  75%  at 6000ms\033[K"
         "\r[########################################] 100%  at 6100ms\033[K"
         "\r\033[K"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::chrono::steady_clock::time_point now{};
        {
            ProgressBar bar(stream, c.form, "torpak-capture", [&] { return now; });
            for (const Step& s : steps) {
                now = std::chrono::steady_clock::time_point{} + milliseconds(s.atMs);
                bar.update(s.fraction, "at " + std::to_string(s.atMs) + "ms");
            }
        }
        std::rewind(stream);
        std::string shown;
        for (int ch; (ch = std::fgetc(stream)) != EOF;) shown += static_cast<char>(ch);
        std::fclose(stream);
        EXPECT_EQ(shown, c.shown);
    }
}
