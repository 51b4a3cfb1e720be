/*
 * Turns the command line into a checked Options, and holds the parsers and formatters for times,
 * keys and numbered file names that this needs. parseOptions works in two steps: a table of
 * handlers stores values as they are read, then the checks run in a fixed order, because the kind
 * of output decides which other options are allowed. Bad input leaves as a cli::usageError naming
 * the option; seriesFileName instead returns nothing for a bad pattern and leaves the message to
 * its caller. An empty result from parseOptions means that help or the version was printed and
 * there is nothing to run.
 */
#include "tools/capture/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>

#include "platform/host/host_keys.h"
#include "tools/capture/key_names.h"
#include "tools/capture/output_file.h"
#include "tools/common/cli.h"

namespace capture {

namespace {

constexpr Picoseconds psPerSecond = 1'000'000'000'000ULL;

// A number above 0 and at most 1e6, or nothing. The test of the first character is needed because
// strtod also takes leading spaces, signs, "inf" and "nan".
std::optional<double> parsePositive(const std::string& text) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The end pointer must reach the end of the text, so "25fps" is refused rather than read as
    // 25.
    if (end != text.c_str() + text.size() || !(v > 0) || v > 1e6) return std::nullopt;
    return v;
}

}   // namespace

// Works on the decimal digits as text, not in floating point, so the count of picoseconds is
// exact. "3.5s" splits into "3" and "5"; the fraction is padded to 12 digits, and "3" with
// "500000000000" reads as 3,500,000,000,000 ps. "1500ms" has no fraction and gets nine zeros,
// which makes 1,500,000,000,000. An unknown unit leaves digits at 0, which is refused below.
Picoseconds parseTime(const std::string& option, const std::string& text) {
    const size_t unitAt = std::min(text.find_first_not_of("0123456789."), text.size());
    const std::string number = text.substr(0, unitAt), unit = text.substr(unitAt);
    // The unit as a power of ten picoseconds.
    const size_t digits = unit.empty() || unit == "s" ? 12 : unit == "ms" ? 9 : unit == "us" ? 6 : 0;
    // Without a dot this is the length of the number, and the second min keeps substr from being
    // asked for a position past the end, which would throw.
    const size_t dot = std::min(number.find('.'), number.size());
    std::string fraction = number.substr(std::min(dot + 1, number.size()));
    // Digits finer than a picosecond must be zero: the clock cannot tell them apart.
    const bool exact = fraction.find_first_not_of('0', digits) == std::string::npos;
    // Pads a short fraction and cuts a long one; exact has already shown that only zeros are cut.
    // The digit test below is what refuses "", "s" and ".", since the padding alone would read as
    // time 0.
    fraction.resize(digits, '0');
    // The whole number and the fraction's digits: a count of picoseconds.
    const auto ps = digits && exact && number.find_first_of("0123456789") != std::string::npos
                        ? cli::parseUnsigned(number.substr(0, dot) + fraction, latestTimePs)
                        : std::nullopt;
    if (!ps)
        throw cli::usageError(option + ": '" + cli::shown(text) + "' is not a time from 0 to " +
                              formatTime(latestTimePs) + ", with s, ms or us (e.g. 3.5s, 1500ms)");
    return *ps;
}

// Accepts either a raw keystroke word or a key name. A name is tried out on a fresh
// vpc::KeyboardInterrupt, so a key that would do nothing is refused here, before any run. The
// caller sets the time of the key afterwards.
Keystroke parseKey(const std::string& name) {
    const std::string shown = "--key: '" + cli::shown(name) + "'";
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        // Zero is refused because a keystroke of 0 stands for "none" in the tests below. A bad
        // word such as 0x12345 falls through to the last error and is not tried as a name.
        if (const auto word = cli::parseUnsigned(name, 0xFFFF); word && *word)
            return {.keystroke = static_cast<uint16_t>(*word), .name = name};
    } else if (const auto named = keyFromName(name)) {
        // The key played as the window's keyboard would press it, through the PC's own table.
        Keystroke k{.key = named, .name = name};
        bool acts = false;   // it pauses or breaks the program
        vpc::KeyboardInterrupt interrupt;
        for (const auto& [key, down] : keyEvents(*named)) {
            // Only the named key is checked, not the modifiers around it. Those come earlier in
            // the events, so shiftState() already holds them when the window's own combinations
            // are looked for.
            if (down && key == named->key && vpc::hostKey(key, interrupt.shiftState(), false) != vpc::HostKey::pc)
                throw cli::usageError(shown + " is the window's own key, which the PC never sees (see --help)");
            const vpc::KeyPress p = down ? interrupt.press(key) : interrupt.release(key);
            // The first keystroke wins. Releases are played as well as presses because a character
            // typed with Alt and the keypad, such as Alt+Numpad6, comes only when Alt goes up.
            if (p.effect == vpc::KeyEffect::keystroke && !k.keystroke) k.keystroke = p.keystroke;
            acts |= p.effect == vpc::KeyEffect::pause || p.effect == vpc::KeyEffect::breakKey;
        }
        // Pausing and breaking count as acting, so those keys pass although they may leave no
        // keystroke.
        if (!k.keystroke && !acts)   // a shift key, Ctrl+1
            throw cli::usageError(shown + " leaves no keystroke in the buffer (see --help)");
        return k;
    }
    throw cli::usageError(shown + " is not a key (see --help)");
}

// Puts the number into the pattern: 7 gives "0007" for %04d and "   7" for %4d, and 12345 stays
// whole in either. Whether there is a result depends on the pattern alone, never on the number, so
// one successful call proves the pattern good for the whole series.
std::optional<std::string> seriesFileName(const std::string& pattern, uint64_t number) {
    // One %d, %4d or %04d, at most 20 wide, among text in which %% is a percent sign.
    static const std::regex form(R"(((?:[^%]|%%)*)%(0?)([0-9]*)d((?:[^%]|%%)*))");
    std::smatch m;
    // The text on either side may hold a percent sign only as %%, so a second %d fails to match,
    // and so does "a%%d.png", where the d is plain text.
    if (!std::regex_match(pattern, m, form)) return std::nullopt;
    // An absent width is taken as 0, meaning no padding, instead of handing an empty string to the
    // number parser.
    const auto width = m[3].length() ? cli::parseUnsigned(m[3].str(), 20) : std::optional<uint64_t>(0);
    if (!width) return std::nullopt;
    std::string digits = std::to_string(number);
    if (digits.size() < *width) digits.insert(0, *width - digits.size(), m[2].length() ? '0' : ' ');
    // Percent pairs are undone in each part separately, after matching, so the inserted number is
    // never touched.
    const auto text = [](const std::string& part) { return std::regex_replace(part, std::regex("%%"), "%"); };
    return text(m[1]) + digits + text(m[4]);
}

std::string formatTime(Picoseconds ps) {
    // Microsecond precision, trailing zeros dropped.
    char text[40];
    // The division cuts and does not round: anything under a microsecond is dropped, and 999,999
    // ps prints as "0s".
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(ps / psPerSecond),
                  static_cast<unsigned long long>((ps % psPerSecond) / 1000000));
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    // The zeros stop at the dot, so those of the whole part survive: 10 seconds goes from
    // "10.000000" to "10." to "10s".
    if (s.back() == '.') s.pop_back();
    return s + "s";
}

namespace {

// The limits and defaults quoted here are plain text, not built from the constants that the parser
// checks against, such as maxGifFps, minFps, maxDecodeBudget and vpc::maxImageSide. Changing one
// of those, or the table in parseOptions, means changing this text too. The raw string ends at the
// first closing parenthesis followed by a double quote, so the text must not contain that pair.
constexpr const char* usageText = R"(Usage: torpak-capture [OPTIONS] INPUT

Runs the program on a free-running virtual PC, with INPUT as its own file
(torpak!.exe), and writes what the screen showed as pictures. The virtual PC
runs by its cost model, not by the wall clock, so the same options always
give the same pictures.

  -a, --at TIME         one picture: the refresh on the screen at TIME (a .png)
  -f, --from TIME       the start of a stretch of the run (default 0)
  -t, --to TIME         its end; without it, one second after the program ends
                        (which needs a --key), or, when no key given can end
                        it (F11, F12), one second after the last key
  -o, --output FILE     what to write, by its name:
                          NAME.png        with --at: the one picture
                          NAME-%04d.png   every refresh of the stretch, numbered
                                          from 0 (a printf-style %d, %%=%)
                          NAME.gif        the stretch as an animation, 50 frames
                                          a second (or --fps)
                          NAME.webp       the stretch as a lossless animation,
                                          every refresh at its own time (or --fps)
  -k, --key KEY@TIME    press KEY at TIME (may be repeated); the program ends at
                        its next frame and the text screen it leaves is shown
  -s, --size WxH        picture size (default 640x480, the 4:3 screen);
                        320x400 is the refresh's own raster, 320x200 one pixel a
                        row; scaled by nearest neighbour, at most 4096x4096
      --fps N           frames a second of an animation, sampled at true speed:
                        from 0.01 to 50 for GIF, to 70.086 (the refresh rate)
                        for WebP
      --max-size SIZE   what the output may hold, all its files together
                        (default 1G); a capture that would write more stops
                        and writes nothing. SIZE is bytes, or with k, M, G or T
                        thousands, millions, ...: 500M, 4G
      --picture-offset N, --decode-budget N
                        where the picture lies in INPUT and how many compressed
                        bytes to decode, less 1: 0 to 32765, budgets the decode
                        ends at (default: the figures the packer wrote into
                        INPUT, which must be a program it made, ELF or DOS)
  -q, --quiet           no progress (a bar on a terminal, else a line now and
                        then once the work has taken a few seconds)
  -v, --verbose         say what was run, on standard error
  -h, --help            this text
      --version         the version

TIME is a number with s, ms or us (2.5s, 1500ms), from 0 to 3600s (an hour
of the PC's time, a few seconds of work); a bare number is seconds.
Refreshes come every 14.268ms (70.086 Hz); the picture at TIME is the refresh
in progress at TIME, or, while the beam restarts after a mode set, the next
one to complete.
KEY is a character (a, Q, 7, ?), a name (Enter, Esc, Space, Tab, Backspace,
F1..F12, Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete),
a browser's key code (ArrowUp, Numpad8, KeyA, ...), each maybe after Shift+,
Ctrl+ or Alt+, as a PC with a US 101-key keyboard buffers it (the grey Up is
48E0h, keypad 8 4800h); or a keystroke word 0xSSAA (scan code, ASCII).
Pause holds the PC until the next key, which is swallowed; Ctrl+C and
Ctrl+Pause break the program; Alt+Numpad6 types character 6.

Without --to the capture says where it stopped, even with --quiet. Exit status: 0 done; 1 an
output could not be written or would pass --max-size; 2 bad usage, or an INPUT
that cannot be read or is not a packed torpak program; 130, 143 or 129 after SIGINT, SIGTERM or SIGHUP, with nothing written.

Examples:
  torpak-capture 'torpak!.exe' --at 1s -o drawing.png
  torpak-capture 'torpak!.exe' --to 4s -o first-seconds.gif
  torpak-capture 'torpak!.exe' --key Enter@3s -o with-exit.webp
)";

const cli::Command command{"torpak-capture", usageText};

}   // namespace

// Throws on the first thing wrong, so an Options that comes back has an input, an output of a
// known kind, and options that fit that kind. The run relies on this: it dereferences at, the
// series name and the last key without testing them again.
std::optional<Options> parseOptions(const std::vector<std::string>& args) {
    Options o;
    // Kept as text until all options are read, because their checks depend on one another: the
    // highest --fps depends on the type of the --output file, which may come later on the line.
    std::optional<std::string> atText, fromText, toText, sizeText, fpsText;
    // The handler keeps a reference to the slot, so the slots must outlive the options table. When
    // an option handled this way is given again, a later value would replace the earlier one.
    const auto into = [](std::optional<std::string>& slot) {
        return [&slot](const std::string& value, const std::string&) { slot = value; };
    };
    const auto flag = [](bool& slot) { return [&slot](const std::string&, const std::string&) { slot = true; }; };
    // In this order "--f" is said to be --from or --fps.
    const std::vector<cli::Option> options = {
        {"at", 'a', true, into(atText)},
        {"from", 'f', true, into(fromText)},
        {"to", 't', true, into(toText)},
        {"output", 'o', true,
         [&](const std::string& value, const std::string&) {
             // Refused here because an empty o.output is taken further down to mean that the
             // option was not given.
             if (value.empty()) throw cli::usageError("--output: an empty file name");
             o.output = value;
         }},
        {"key", 'k', true,
         [&](const std::string& value, const std::string&) {
             // Splits at the last @, so that @ itself can be the key: "@@2s" is the key "@" at 2
             // seconds. An @ in first place and no other means no key was named.
             const size_t at = value.rfind('@');
             if (at == std::string::npos || at == 0)
                 throw cli::usageError("--key: '" + cli::shown(value) + "' is not KEY@TIME (e.g. Enter@3.5s)");
             Keystroke k = parseKey(value.substr(0, at));
             k.atPs = parseTime("--key", value.substr(at + 1));
             o.keys.push_back(k);
         },
         true},
        {"size", 's', true, into(sizeText)},
        {"fps", 0, true, into(fpsText)},
        {"picture-offset", 0, true,
         [&](const std::string& value, const std::string&) {
             // The upper limit is the largest uint32_t, so the cast loses nothing.
             o.pictureOffset =
                 static_cast<uint32_t>(cli::unsignedValue("--picture-offset", value, 0, 0xFFFFFFFFu, "a file offset"));
         }},
        {"decode-budget", 0, true,
         [&](const std::string& value, const std::string&) {
             // The budget is stored in 16 signed bits, so maxDecodeBudget must stay within 32767
             // for this cast to keep the value.
             o.decodeBudget =
                 static_cast<int16_t>(cli::unsignedValue("--decode-budget", value, 0, maxDecodeBudget,
                                                         "a byte count the decode ends at: the data's length less 1"));
         }},
        {"max-size", 0, true, [&](const std::string& value, const std::string&) { o.maxBytes = parseSize(value); }},
        {"quiet", 'q', false, flag(o.quiet)},
        {"verbose", 'v', false, flag(o.verbose)},
    };
    const cli::Parsed parsed = cli::parse(command, args, options);
    // Comes before the checks for missing arguments, so that --help works without an INPUT or
    // --output.
    if (cli::printHelpOrVersion(command, parsed)) return std::nullopt;

    const std::vector<std::string>& inputs = parsed.operands;
    if (inputs.empty()) throw cli::usageError("no INPUT: name the program file to run (see --help)");
    if (inputs.size() > 1)
        throw cli::usageError("one INPUT only, got '" + cli::shown(inputs[0]) + "' and '" + cli::shown(inputs[1]) +
                              "'");
    o.input = inputs[0];
    if (o.output.empty()) throw cli::usageError("--output: missing: name the file to write");

    if (sizeText) {
        std::smatch m;
        // The whole text must match, so a sign, a space or a trailing unit fails. The groups in m
        // are read only if it did.
        const bool sides = std::regex_match(*sizeText, m, std::regex("([0-9]+)x([0-9]+)"));
        const auto w = sides ? cli::parseUnsigned(m[1].str(), vpc::maxImageSide) : std::nullopt;
        const auto h = sides ? cli::parseUnsigned(m[2].str(), vpc::maxImageSide) : std::nullopt;
        // parseUnsigned is given only the upper limit, so zero sides are caught here.
        if (!w || !h || *w < 1 || *h < 1)
            throw cli::usageError("--size: '" + cli::shown(*sizeText) + "' is not WIDTHxHEIGHT from 1x1 to 4096x4096");
        o.width = static_cast<int>(*w);
        o.height = static_cast<int>(*h);
    }

    const std::string out = o.output.string();
    // Only the file name is searched, so a percent sign in a folder's name is ordinary text.
    const bool numbered = o.output.filename().string().find('%') != std::string::npos;
    const std::optional<cli::PictureFormat> format = cli::pictureFormatOf(out);
    if (format == cli::PictureFormat::png)
        o.kind = numbered ? OutputKind::pngSeries : OutputKind::png;
    else if (format == cli::PictureFormat::gif)
        o.kind = OutputKind::gif;
    else if (format == cli::PictureFormat::webp)
        o.kind = OutputKind::webp;
    else
        throw cli::usageError("--output: '" + cli::shown(out) + "' is not a .png, .gif or .webp file");
    // Any percent sign counts, even a doubled one, so "50%%.gif" is refused as well.
    if (numbered && o.kind != OutputKind::pngSeries)
        throw cli::usageError("--output: a number pattern (%d) is for a series of .png files");
    // Number 0 stands for every number here, as the outcome depends on the pattern only. Later
    // calls can then use the result without a test.
    if (numbered && !seriesFileName(o.output.filename().string(), 0))
        throw cli::usageError("--output: '" + cli::shown(o.output.filename().string()) +
                              "' needs exactly one %d (or %04d, ...) and %% for a percent sign");

    if (atText) {
        if (fromText || toText) throw cli::usageError("--at: gives one picture; leave out --from and --to");
        if (o.kind != OutputKind::png)
            throw cli::usageError("--at: one picture goes to a .png file without a number pattern");
        o.at = parseTime("--at", *atText);
    } else {
        // A single .png holds one refresh, and without --at there is no time to choose it by.
        if (o.kind == OutputKind::png)
            throw cli::usageError(
                "--output: a stretch of refreshes goes to numbered files (frame-%04d.png), "
                "a .gif or a .webp; or give --at for one picture");
        if (fromText) o.from = parseTime("--from", *fromText);
        if (toText) {
            o.to = parseTime("--to", *toText);
            // An empty stretch is refused too; since --from defaults to 0, "--to 0" fails here.
            if (*o.to <= o.from)
                throw cli::usageError("--to: " + formatTime(*o.to) + " is not after --from " + formatTime(o.from));
        } else if (o.keys.empty()) {
            // With neither --at nor --to, the end of the run is worked out from the last key, so
            // there has to be one.
            throw cli::usageError("--to: missing: without a --key the program never ends");
        }
    }
    if (fpsText) {
        if (o.kind != OutputKind::gif && o.kind != OutputKind::webp)
            throw cli::usageError("--fps: only for an animation (.gif or .webp)");
        const auto fps = parsePositive(*fpsText);
        // GIF has its fixed ceiling. For WebP it is the refresh rate, one second in picoseconds
        // divided by the time of a refresh, about 70.086.
        const double most = o.kind == OutputKind::gif ? maxGifFps : 1e12 / vpc::refreshTimePs;
        // The small allowance keeps rounding in that division from refusing a rate given right at
        // the limit.
        if (!fps || *fps < minFps || *fps > most + 1e-9) {
            char range[48];
            std::snprintf(range, sizeof range, "from %g to %g", minFps, most);
            throw cli::usageError(
                "--fps: '" + cli::shown(*fpsText) + "' is not a frame rate " + range +
                (o.kind == OutputKind::gif ? " (GIF delays are hundredths of a second)" : " (the refresh rate)"));
        }
        // Left unset, a GIF is sampled at maxGifFps and a WebP takes every refresh at its own
        // time.
        o.fps = *fps;
    }
    // Keys may be given in any order, but the last element must be the latest, since the end of
    // the run is counted from it. The sort is stable so that keys at the same time keep the order
    // they were typed in: b@2s, a@1s, c@2s becomes a, b, c.
    std::stable_sort(o.keys.begin(), o.keys.end(),
                     [](const Keystroke& a, const Keystroke& b) { return a.atPs < b.atPs; });
    return o;
}

}   // namespace capture
