// The command line: what it accepts, and the one-line errors for the rest.
#include <gtest/gtest.h>

#include "tools/capture/options.h"
#include "tools/capture/output_file.h"
#include "tools/common/cli.h"

namespace {

using namespace capture;
using vpc::milliseconds;

// A bare number counts as seconds, so "3" equals 3 x 10^12 ps, and the digit before the point may
// be left out. Fractions must come out to the exact picosecond: 14.268ms is 14'268'000'000, which
// a value rounded on the way could miss by a few.
TEST(ParseTime, Accepted) {
    const struct {
        const char* text;
        Picoseconds ps;
    } cases[] = {
        {"0", 0},
        {"3", 3'000'000'000'000},
        {"3.5s", 3'500'000'000'000},
        {".25s", 250'000'000'000},
        {"1500ms", 1'500'000'000'000},
        {"14.268ms", 14'268'000'000},
        {"250us", 250'000'000},
        {"0.000000000001s", 1},                    // one picosecond
        {"1.0000000000000s", 1'000'000'000'000},   // zeros beyond the picosecond are harmless
    };
    // The first argument is the option's name, which parseTime puts in front of its error. The
    // text is streamed so that a failure names its row.
    for (const auto& c : cases) EXPECT_EQ(parseTime("--at", c.text), c.ps) << c.text;
}

// What would have to be guessed or rounded is refused. 0.0000000000001s is a tenth of a
// picosecond, so its thirteenth decimal counts, unlike the thirteenth zero accepted above.
// 99999999999s would be about 10^23 ps, more than 64 bits hold. Signs are refused too, even a
// plus, as are exponents, hex and a space before the unit.
TEST(ParseTime, Rejected) {
    for (const char* text :
         {"", "s", ".", "-1s", "1.2.3s", "3 s", "3m", "1e3", "abc", "0x10", "0.0000000000001s", "99999999999s", "+2s"})
        EXPECT_THROW(parseTime("--at", text), formats::Refusal) << text;
}

// A key is given as one character, as a name in any case ("esc", "SPACE"), as a name with
// modifiers in front, or as a 0x word taken unchanged. An unknown name throws rather than falling
// back to its first letter: "ab" is no key, and neither is a two-byte UTF-8 character.
TEST(ParseKey, CharactersNamesAndWords) {
    const struct {
        const char* text;
        // The BIOS keystroke word: scan code in the high byte, character in the low. "a" is 1Eh
        // with 61h; Shift changes the character alone (0x1E41), Ctrl makes it 01h, and Alt leaves
        // 00h, as in 0x2D00 for Alt+x.
        uint16_t keystroke;
    } cases[] = {
        {"a", 0x1E61},
        {"A", 0x1E41},
        {"7", 0x0837},
        {"?", 0x353F},
        {"@", 0x0340},
        {" ", 0x3920},
        {"Enter", 0x1C0D},
        {"esc", 0x011B},
        {"SPACE", 0x3920},
        {"F1", 0x3B00},
        {"f12", 0x8600},
        {"0x2C7A", 0x2C7A},
        // the grey Up carries E0h, as an AT BIOS buffers it for the enhanced keyboard; keypad 8 00h
        {"Up", 0x48E0},
        {"ArrowUp", 0x48E0},
        {"Numpad8", 0x4800},
        {"PageDown", 0x51E0},
        // the same table with shift keys held
        {"Shift+Tab", 0x0F00},
        {"ctrl+a", 0x1E01},
        {"Alt+F4", 0x6B00},
        {"Ctrl+[", 0x1A1B},
        {"Shift+Numpad8", 0x4838},
        {"Alt+x", 0x2D00},
        {"KeyA", 0x1E61},
        {"Digit7", 0x0837},
    };
    // Just the buffered word is compared here. A result of 0 is valid for a key that acts without
    // buffering, so callers can't take 0 to mean "no such key"; that case throws.
    for (const auto& c : cases) EXPECT_EQ(parseKey(c.text).keystroke, c.keystroke) << c.text;
    // Nothing buffered: Ctrl+C breaks, Pause pauses.
    for (const char* text : {"Ctrl+C", "Pause"}) EXPECT_EQ(parseKey(text).keystroke, 0) << text;
    // No key, or none the PC buffers: Alt+Enter is the window's, Shift alone.
    for (const char* text : {"", "Entr", "ab", "0x", "0x10000", "0x0", "\xC3\xA9", "Alt+Enter", "ShiftLeft", "Shift+",
                             "Ctrl+1", "Hyper+a"})
        EXPECT_THROW(parseKey(text), formats::Refusal) << text;
}

// The suffixes are powers of 1000, not 1024: 1500k is 1'500'000. The range runs from 1 byte to
// 1000T, both ends included, so 0 and 1001T are refused. The number must be whole and nothing may
// follow the suffix, which rules out 1.5G and 4GB.
TEST(ParseSize, BytesAndThousands) {
    EXPECT_EQ(parseSize("1"), 1u);
    EXPECT_EQ(parseSize("1500k"), 1'500'000u);
    EXPECT_EQ(parseSize("500M"), 500'000'000u);
    EXPECT_EQ(parseSize("4G"), 4'000'000'000u);
    EXPECT_EQ(parseSize("1000T"), 1'000'000'000'000'000u);
    for (const char* bad : {"", "0", "0M", "1.5G", "-1", "G", "4GB", "1001T", "0x10", " 5", "5 "})
        EXPECT_THROW(parseSize(bad), formats::Refusal) << bad;
}

// A pattern needs exactly one %d, with an optional width. A bad one gives an empty result instead
// of throwing, which leaves the wording of the error to the caller.
TEST(SeriesFileName, Patterns) {
    EXPECT_EQ(seriesFileName("f-%d.png", 7), "f-7.png");
    EXPECT_EQ(seriesFileName("f-%04d.png", 7), "f-0007.png");
    // The width is a minimum: a number with more digits is written in full, so later pictures of a
    // long series still get names of their own.
    EXPECT_EQ(seriesFileName("f-%4d.png", 12345), "f-12345.png");
    EXPECT_EQ(seriesFileName("100%%-%d.png", 1), "100%-1.png");
    // "%%" stands for a plain percent sign and doesn't count as the number, so "f-%%.png" has none
    // and is refused like "f.png". A width of 99 is refused as well.
    for (const char* bad : {"f.png", "f-%s.png", "f-%d-%d.png", "f-%.png", "f-%%.png", "f-%99d.png"})
        EXPECT_FALSE(seriesFileName(bad, 1)) << bad;
}

// The arguments as parseOptions takes them, without the program's name in front. The braces in the
// return pick the iterator-range constructor, as no string can be made from a pointer to const
// char*; each element is converted on its way in.
std::vector<std::string> words(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

// parseOptions throws on a mistake and comes back empty for --help and --version. None of these
// lines does either, so the result is dereferenced unchecked.
TEST(ParseOptions, ForAPictureAStretchAndAnExit) {
    Options o = *parseOptions(words({"in.exe", "--at=1.5s", "-o", "x.png", "--size", "320x400", "-q"}));
    EXPECT_EQ(o.input, "in.exe");
    EXPECT_EQ(o.kind, OutputKind::png);
    EXPECT_EQ(o.at, milliseconds(1500));
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 400);
    EXPECT_TRUE(o.quiet);

    // Short options take their value as the next word or joined on, as in -t2s.
    o = *parseOptions(words({"-f", "1s", "-t2s", "in.exe", "-oframes-%03d.png"}));
    // The extension alone doesn't settle the kind: .png with --at is one picture, but with a
    // stretch and a %d it is a numbered series.
    EXPECT_EQ(o.kind, OutputKind::pngSeries);
    EXPECT_EQ(o.from, milliseconds(1000));
    EXPECT_EQ(o.to, milliseconds(2000));

    // Keys in any order; the end defaults to after the program's.
    o = *parseOptions(words({"in.exe", "-o", "a.GIF", "--key", "b@3s", "--key", "Enter@2s", "--fps", "25"}));
    EXPECT_EQ(o.kind, OutputKind::gif);
    // The end may be left out here because keys are given; the same line without them is refused
    // with "--to: missing".
    EXPECT_FALSE(o.to);
    // ASSERT, not EXPECT: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(o.keys.size(), 2u);
    // b@3s came first on the line, yet Enter@2s is first in the list: the keys are sorted by time.
    EXPECT_EQ(o.keys[0].keystroke, 0x1C0D);
    EXPECT_EQ(o.keys[0].atPs, milliseconds(2000));
    EXPECT_EQ(o.fps, 25.0);
    EXPECT_EQ(o.keys.back().name, "b");   // the last in time, named as given

    // Keys that buffer nothing but act: Pause, the breaks, Alt with a keypad code.
    o = *parseOptions(words({"in.exe", "-o", "a.gif", "--key", "Pause@1s", "--key", "Ctrl+C@2s", "--key",
                             "Ctrl+Pause@3s", "--key", "Alt+Numpad7@4s", "--key", "0x1C0D@5s"}));
    ASSERT_EQ(o.keys.size(), 5u);
    // These have a key but no word. The session must press them on the machine's keyboard, since a
    // 0 in the buffer would neither pause nor break anything.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(o.keys[i].key) << i;
        EXPECT_EQ(o.keys[i].keystroke, 0) << i;
    }
    // The typed code 7 is the character, with a scan code of 0.
    EXPECT_EQ(o.keys[3].keystroke, 0x0007);   // buffered as Alt goes up
    EXPECT_FALSE(o.keys[4].key);              // a word, stored as it is
    EXPECT_EQ(o.keys[4].keystroke, 0x1C0D);

    // A flag may come twice; the largest budget the decode ends at is taken.
    o = *parseOptions(words({"in.exe", "-q", "--quiet", "--to", "1s", "-o", "a.gif", "--decode-budget", "32765"}));
    // Repeating a flag changes nothing, whereas a second --at or --output is refused as "given
    // twice", since one value would have to be dropped.
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.decodeBudget, 32765);

    // Any unambiguous start of a long option, as getopt_long takes them.
    o = *parseOptions(words({"in.exe", "--at", "1s", "--out=a.png", "--verb"}));
    // "--verb" is long enough to part --verbose from --version, which share "ver". A shortened
    // name takes "=value" like a full one.
    EXPECT_EQ(o.output, "a.png");
    EXPECT_TRUE(o.verbose);

    o = *parseOptions(words({"--to", "1s", "-o", "a.webp", "--", "-odd-name.exe"}));
    // After "--" a leading dash means nothing. Without it this word would be read as -o with the
    // value "dd-name.exe".
    EXPECT_EQ(o.input, "-odd-name.exe");
    EXPECT_EQ(o.kind, OutputKind::webp);
    EXPECT_EQ(o.maxBytes, 1'000'000'000u);   // unless told
    // 5'000'000'000 is beyond 32 bits, so this also fails if the limit is ever narrowed on its way
    // into the options.
    EXPECT_EQ(parseOptions(words({"in", "--to", "1s", "-o", "a.gif", "--max-size", "5G"}))->maxBytes, 5'000'000'000u);
}

// Errors about an option start with its long name, even when the short one was typed: "-a" is
// reported as --at. A value is quoted as given, and for --key just the faulty half of KEY@TIME is.
// The upper limit of --fps depends on the output: 50 for a .gif, 70.08 for a .webp, so 60 is
// refused for the first.
TEST(ParseOptions, MistakesNameTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* message;   // the start of the error
    } cases[] = {
        {words({"in", "--at", "soon", "-o", "a.png"}), "--at: 'soon' is not a time"},
        {words({"in", "--at", "-1s", "-o", "a.png"}), "--at: '-1s' is not a time"},
        // every time and rate refused names the range it takes
        {words({"in", "--at", "1e5", "-o", "a.png"}), "--at: '1e5' is not a time from 0 to 3600s, with s, ms or us"},
        {words({"in", "--at", "-1", "-o", "a.png"}), "--at: '-1' is not a time from 0 to 3600s"},
        {words({"in", "--at", "1h", "-o", "a.png"}), "--at: '1h' is not a time from 0 to 3600s"},
        {words({"in", "--at", "3600.000001s", "-o", "a.png"}), "--at: '3600.000001s' is not a time from 0 to 3600s"},
        {words({"in", "--from", "4000s", "--to", "4001s", "-o", "a.gif"}), "--from: '4000s' is not a time from 0 to"},
        {words({"in", "--to", "3601", "-o", "a.gif"}), "--to: '3601' is not a time from 0 to 3600s"},
        {words({"in", "--key", "a@9999s", "-o", "a.gif"}), "--key: '9999s' is not a time from 0 to 3600s"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--fps", "1e-9"}),
         "--fps: '1e-9' is not a frame rate from 0.01 to 50"},
        {words({"in", "--to", "1s", "-o", "a.webp", "--fps", "-5"}),
         "--fps: '-5' is not a frame rate from 0.01 to 70.08"},
        {words({"in", "--at"}), "--at: needs a value"},
        {words({"in", "-a"}), "--at: needs a value"},
        {words({"in", "--at", "1s", "--at", "2s", "-o", "a.png"}), "--at: given twice"},
        {words({"in", "--at", "1s", "--to", "2s", "-o", "a.png"}), "--at: gives one picture"},
        {words({"in", "--at", "1s", "-o", "a.gif"}), "--at: one picture goes to a .png"},
        {words({"in", "--to", "1s", "-o", "a.png"}), "--output: a stretch of refreshes goes to numbered"},
        {words({"in", "--to", "1s", "-o", "a.jpg"}), "--output: 'a.jpg' is not a .png, .gif or .webp"},
        {words({"in", "--to", "1s", "-o", "a-%d.gif"}), "--output: a number pattern (%d) is for a series"},
        {words({"in", "--to", "1s", "-o", "a-%s.png"}), "--output: 'a-%s.png' needs exactly one %d"},
        {words({"in", "--to", "1s"}), "--output: missing"},
        {words({"in", "-o", "a.gif"}), "--to: missing"},
        {words({"in", "--from", "2s", "--to", "1s", "-o", "a.gif"}), "--to: 1s is not after --from 2s"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--size", "640"}), "--size: '640' is not WIDTHxHEIGHT"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--size", "0x480"}), "--size: '0x480' is not WIDTHxHEIGHT"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--size", "5000x480"}), "--size: '5000x480' is not"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--size", "640x0x1e0"}), "--size: '640x0x1e0' is not"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--size", "+640x480"}), "--size: '+640x480' is not"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--fps", "60"}), "--fps: '60' is not a frame rate from 0.01 to 50"},
        {words({"in", "--to", "1s", "-o", "a.webp", "--fps", "100"}),
         "--fps: '100' is not a frame rate from 0.01 to 70.08"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--fps", "0"}), "--fps: '0' is not a frame rate"},
        {words({"in", "--at", "1s", "-o", "a.png", "--fps", "10"}), "--fps: only for an animation"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--key", "Enter"}), "--key: 'Enter' is not KEY@TIME"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--key", "Ent@2s"}), "--key: 'Ent' is not a key"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--key", "ShiftLeft@2s"}),
         "--key: 'ShiftLeft' leaves no keystroke in the buffer"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--key", "Ctrl+1@2s"}),
         "--key: 'Ctrl+1' leaves no keystroke in the buffer"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--key", "Alt+Enter@2s"}),
         "--key: 'Alt+Enter' is the window's own key, which the PC never sees"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--key", "PrintScreen@2s"}),
         "--key: 'PrintScreen' is the window's own key"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--key", "a@later"}), "--key: 'later' is not a time"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--decode-budget", "40000"}),
         "--decode-budget: '40000' is not a byte count"},
        // at the data's ceiling the decode's count may pass it without ending
        {words({"in", "--to", "1s", "-o", "a.gif", "--decode-budget", "32766"}),
         "--decode-budget: '32766' is not a byte count the decode ends at: the data's length less 1 (0 to 32765)"},
        {words({"in", "--to", "1s", "-o", ""}), "--output: an empty file name"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--picture-offset", "x"}),
         "--picture-offset: 'x' is not a file offset"},
        {words({"in", "--to", "1s", "-o", "a.gif", "--max-size", "2.5G"}),
         "--max-size: '2.5G' is not a size from 1 byte to 1000T (e.g. 500M, 4G)"},
        {words({"in", "--frm", "1s"}), "unknown option '--frm'"},
        {words({"in", "-x"}), "unknown option '-x'"},
        {words({"in", "--f", "1s"}), "ambiguous option '--f': --from, --fps?"},
        {words({"in", "--quiet=yes"}), "--quiet: takes no value"},
        {words({"in", "--version=2"}), "--version: takes no value"},
        {words({"in", "-o", "a.gif", "-o", "b.gif"}), "--output: given twice"},
        {words({"--at", "1s", "-o", "a.png"}), "no INPUT"},
        {words({"a", "b", "--at", "1s", "-o", "a.png"}), "one INPUT only"},
    };
    for (const auto& c : cases) {
        // EXPECT_THROW would check the type alone; the exception is caught by hand because its
        // status and text are tested too.
        try {
            parseOptions(c.args);
            ADD_FAILURE() << "accepted: " << testing::PrintToString(c.args);
        } catch (const formats::Refusal& e) {
            // A refused command line must map to exit status 2.
            EXPECT_EQ(cli::statusOf(e), 2) << e.what();
            const std::string message = e.what();
            // rfind from position 0 can match nowhere but at the start, so this is a prefix test:
            // 0 when the message begins as expected, npos otherwise.
            EXPECT_EQ(message.rfind(c.message, 0), 0u) << "got: " << message;
            // The whole message is searched, including the part after the compared prefix.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// Printed at once, with nothing to run: no INPUT or --output is asked for.
TEST(ParseOptions, HelpNeedsNothingElse) {
    // The help is checked through the end of its first line. The version text stops before the
    // number, so a new release doesn't break the test.
    for (const auto& [word, printed] :
         {std::pair{"--help", "Usage: torpak-capture [OPTIONS] INPUT\n"}, std::pair{"--version", "torpak-capture "}}) {
        // Capturing has to start before the call, because parseOptions itself does the printing.
        // Each capture is ended by GetCapturedStdout below before the next one begins; gtest
        // allows one at a time.
        testing::internal::CaptureStdout();
        // The empty result tells the caller that there is nothing to run.
        EXPECT_FALSE(parseOptions(words({word}))) << word;
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(printed, 0), 0u) << word;
    }
}

}   // namespace
