// The picture decoder: the run-length stream laid into the frame window
// until the budget is passed.
#include <gtest/gtest.h>

#include "tests/fixture.h"

using fixture::ProgramRun;
using fixture::Stream;

namespace {

constexpr int exact = fixture::exactStreamLength;

// Runs a program file holding `stream` (and `trailer`) until its first frame.
ProgramRun decode(const std::vector<uint8_t>& stream,
                  const std::vector<uint8_t>& trailer = fixture::standardTrailer()) {
    ProgramRun run;
    run.keyAtCheck = 1;
    run.on(fixture::programFile(stream, trailer));
    return run;
}

const std::vector<uint8_t>& screen(const ProgramRun& run) {
    return run.atFirstCheck.screen;
}

}   // namespace

TEST(Decoder, ConsumesExactlyTheStreamWhenTheBudgetIsItsLengthLessOne) {
    // 64000 pixels in rows, padded with empty runs to the exact length.
    const auto pixels = fixture::bandedPicture();
    Stream s;
    s.bytes = fixture::encodeRows(pixels);
    s.padTo(exact);
    const ProgramRun run = decode(s.bytes);
    EXPECT_EQ(run.readCalls, static_cast<uint64_t>(exact));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), screen(run).begin()));
    for (int offset = 64000; offset < 65536; ++offset) ASSERT_EQ(screen(run)[offset], 0) << offset;
}

TEST(Decoder, StopsOnlyAfterAWholeLiteralOrRun) {
    // The budget is passed inside the last item: a run that begins on the
    // last byte of the budget is still read and written in full.
    struct Case {
        const char* what;
        size_t itemAt;       // where the final item starts
        bool run;            // a run (two bytes) or a literal
        uint64_t consumed;   // bytes read in all
    };
    const Case cases[] = {
        {"literal ends on the budget", exact - 1, false, exact},
        {"run ends on the budget", exact - 2, true, exact},
        {"run straddles the budget", exact - 1, true, exact + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stream s;
        s.padTo(c.itemAt);
        if (c.run)
            s.run(40, 0x77);
        else
            s.literal(0x55);
        // What follows must never be read.
        for (int i = 0; i < 10; ++i) s.literal(0x33);
        const ProgramRun run = decode(s.bytes);
        EXPECT_EQ(run.readCalls, c.consumed);
        // The empty runs wrote nothing; an odd pad ends in a literal 00h.
        const int at = static_cast<int>(c.itemAt % 2);
        const uint8_t want = c.run ? 0x77 : 0x55;
        const int written = c.run ? 40 : 1;
        for (int i = at; i < at + written; ++i) ASSERT_EQ(screen(run)[i], want) << i;
        EXPECT_EQ(screen(run)[at + written], 0) << "nothing after the last item";
    }
}

TEST(Decoder, ShortStreamReadsOnIntoTheTrailer) {
    // A stream shorter than the budget: the trailer's bytes decode like any
    // others, and past the end of the file reads give 00h.
    Stream s;
    s.run(63, 0x10).literal(0x11);
    std::vector<uint8_t> trailer{0x0C, 0x2A, 0xC3, 0x09, 0x44};   // ... a run of three 09h, a literal
    const ProgramRun run = decode(s.bytes, trailer);
    EXPECT_EQ(run.readCalls, static_cast<uint64_t>(exact));
    EXPECT_EQ(screen(run)[63], 0x11);
    EXPECT_EQ(screen(run)[64], 0x0C);
    EXPECT_EQ(screen(run)[65], 0x2A);
    for (int i = 66; i < 69; ++i) EXPECT_EQ(screen(run)[i], 0x09);
    EXPECT_EQ(screen(run)[69], 0x44);
}

TEST(Decoder, LongStreamLeavesTheLastPixelsUndrawn) {
    Stream s;
    while (s.size() < 2 * exact) s.run(4, 0x20);
    const ProgramRun run = decode(s.bytes);
    EXPECT_EQ(run.readCalls, static_cast<uint64_t>(exact));
    const int drawn = exact / 2 * 4;
    EXPECT_EQ(screen(run)[drawn - 1], 0x20);
    EXPECT_EQ(screen(run)[drawn], 0);
}

TEST(Decoder, RunsWrapFromOffset65535ToZero) {
    Stream s;
    for (int i = 0; i < 1040; ++i) s.run(63, 0x21);   // offsets 0..65519
    s.run(63, 0x07);                                  // 65520..65535, then 0..46
    s.padTo(exact);
    const ProgramRun run = decode(s.bytes);
    for (int i = 0; i < 47; ++i) ASSERT_EQ(screen(run)[i], 0x07) << i;
    EXPECT_EQ(screen(run)[47], 0x21);
    for (int i = 65520; i < 65536; ++i) ASSERT_EQ(screen(run)[i], 0x07) << i;
}

TEST(Decoder, EmptyRunWritesNothingButCountsItsValueByte) {
    Stream s;
    s.literal(0x01).run(0, 0xFF).literal(0x02).run(1, 0xFE).run(2, 0xC0);
    s.padTo(exact);
    const ProgramRun run = decode(s.bytes);
    EXPECT_EQ(run.readCalls, static_cast<uint64_t>(exact));
    const std::vector<uint8_t> want{0x01, 0x02, 0xFE, 0xC0, 0xC0, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(screen(run).begin(), screen(run).begin() + 6), want);
}

TEST(Decoder, TruncatedFileDecodesMissingBytesAsZero) {
    // The file ends inside the stream and has no trailer: the decoder still
    // stops at the budget, and every missing byte is a literal 00h.
    Stream s;
    for (int i = 0; i < 100; ++i) s.run(10, 0x1F);
    s.bytes.push_back(0xC5);   // a run whose value byte is missing
    const ProgramRun run = decode(s.bytes, {});
    EXPECT_EQ(run.readCalls, static_cast<uint64_t>(exact));
    EXPECT_EQ(screen(run)[999], 0x1F);
    for (int i = 1000; i < 65536; ++i) ASSERT_EQ(screen(run)[i], 0) << i;
    EXPECT_EQ(run.end.returnCode, 36);
}
