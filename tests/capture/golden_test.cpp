// The program's screen at chosen moments against committed reference
// pictures: a change in the program, the cost model or the beam that moves
// a single pixel fails here, and the picture it made is left in the build
// tree beside the test for a look.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/capture/support.h"
#include "tools/capture/options.h"
#include "tools/capture/output_file.h"
#include "tools/capture/session.h"

namespace {

using namespace capture;
using namespace capture_test;

struct GoldenCase {
    std::string name;
    std::string time;
    std::vector<std::string> keys;
};

// golden/cases.txt: one case a line, "name time [KEY@TIME ...]", # comments.
std::vector<GoldenCase> readCases() {
    std::ifstream in(goldenDirectory() / "cases.txt");
    std::vector<GoldenCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        GoldenCase c;
        if (!(words >> c.name >> c.time)) continue;
        for (std::string key; words >> key;) c.keys.push_back(key);
        cases.push_back(c);
    }
    return cases;
}

void PrintTo(const GoldenCase& c, std::ostream* os) {
    *os << c.name << " at " << c.time;
}

std::string hex(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb);
    return text;
}

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, RefreshMatchesReference) {
    const GoldenCase& c = GetParam();
    // The same command line the regeneration script gives the tool.
    std::vector<std::string> args{input().string(), "--at", c.time, "--size", "320x400", "-o", "unused.png"};
    for (const std::string& k : c.keys) args.insert(args.end(), {"--key", k});
    const Options options = *parseOptions(args);

    vpc::VirtualPc pc;
    SessionOptions session;
    session.layout = loadInput(pc, options.input);
    session.keys = options.keys;
    SnapshotSink sink(*options.at, options.width, options.height);
    runSession(pc, session, sink);
    ASSERT_TRUE(sink.complete());
    const formats::Image& actual = sink.image();

    const std::filesystem::path goldenPath = goldenDirectory() / (c.name + ".png");
    const std::filesystem::path actualPath = actualDirectory() / (c.name + ".png");
    std::filesystem::create_directories(actualDirectory());
    auto keepActual = [&] {
        Outputs outputs;
        writePng(actualPath, actual, outputs);
        return "; the refresh made now is in " + actualPath.string();
    };
    if (!std::filesystem::exists(goldenPath))
        FAIL() << "no reference " << goldenPath << " (tests/capture/regenerate-golden makes it)" << keepActual();
    const formats::Image expected = readPng(goldenPath);
    if (expected.width != actual.width || expected.height != actual.height)
        FAIL() << c.name << ": reference is " << expected.width << "x" << expected.height << ", the refresh "
               << actual.width << "x" << actual.height << keepActual();

    uint64_t differing = 0;
    int firstX = -1, firstY = -1;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x)
            if (actual.rgbAt(x, y) != expected.rgbAt(x, y) && differing++ == 0) firstX = x, firstY = y;
    if (differing == 0) {
        std::filesystem::remove(actualPath);
        return;
    }
    FAIL() << c.name << " at " << c.time << ": " << differing << " pixels differ from " << goldenPath.filename()
           << "; the first at (" << firstX << ", " << firstY << "): expected " << hex(expected.rgbAt(firstX, firstY))
           << ", actual " << hex(actual.rgbAt(firstX, firstY)) << keepActual();
}

INSTANTIATE_TEST_SUITE_P(Capture, Golden, testing::ValuesIn(readCases()),
                         [](const testing::TestParamInfo<GoldenCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// An empty or unreadable case list would make the suite above pass by
// having nothing in it.
TEST(GoldenCases, ListIsReadable) {
    EXPECT_GE(readCases().size(), 4u);
}

}   // namespace
