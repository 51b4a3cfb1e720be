/*
 * Turns the command line into a checked Options value, and holds the small parsers and formatters
 * for times, keys and numbered file names that this needs. parseOptions() first walks the
 * arguments by the optionSpecs table, then checks how the options fit together, because their
 * order on the line is free. The parsers report bad text as an empty optional; parseOptions()
 * turns that into a UsageError that names the option and the text.
 */
#include "app/capture/options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace capture {

namespace {

constexpr Picoseconds psPerSecond = 1'000'000'000'000ULL;
// The value is 10^19, which still fits in 64 bits (about 1.8 * 10^19), so parseTime() can add
// whole and fraction before its last check without wrapping.
constexpr Picoseconds longestTimePs = 10'000'000ULL * psPerSecond;   // about 115 days of virtual time

std::string lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 127 have where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Scan codes of the US keyboard's main block, indexed by the key's unshifted and shifted characters.
struct CharacterKey {
    uint8_t scan;
    char plain;
    char shifted;
};
constexpr CharacterKey characterKeys[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},  {0x07, '6', '^'},
    {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'},  {0x0D, '=', '+'},
    {0x10, 'q', 'Q'},  {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'},
    {0x16, 'u', 'U'},  {0x17, 'i', 'I'}, {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'},  {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
    {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'}, {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},
    {0x31, 'n', 'N'},  {0x32, 'm', 'M'}, {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// The keystroke holds the scan code in the high byte and the ASCII code in the low one, 0 for keys
// without a character: Enter is 0x1C0D, F1 is 0x3B00. Names must be in lower case, because
// parseKey() lowers the user's text before comparing.
struct NamedKey {
    const char* name;
    uint16_t keystroke;
};
constexpr NamedKey namedKeys[] = {
    {"esc", 0x011B},
    {"escape", 0x011B},
    {"enter", 0x1C0D},
    {"return", 0x1C0D},
    {"space", 0x3920},
    {"tab", 0x0F09},
    {"backspace", 0x0E08},
    {"f1", 0x3B00},
    {"f2", 0x3C00},
    {"f3", 0x3D00},
    {"f4", 0x3E00},
    {"f5", 0x3F00},
    {"f6", 0x4000},
    {"f7", 0x4100},
    {"f8", 0x4200},
    {"f9", 0x4300},
    {"f10", 0x4400},
    {"f11", 0x8500},
    {"f12", 0x8600},   // an 84-key keyboard's BIOS drops
                       // these
    {"up", 0x4800},
    {"down", 0x5000},
    {"left", 0x4B00},
    {"right", 0x4D00},
    {"home", 0x4700},
    {"end", 0x4F00},
    {"pageup", 0x4900},
    {"pagedown", 0x5100},
    {"insert", 0x5200},
    {"delete", 0x5300},
};

// A shortName of 0 means that the option has only its long form.
struct OptionSpec {
    const char* longName;
    char shortName;
    bool takesValue;
};
// An entry here only makes an option recognised. What it does is decided by the chain of name
// comparisons in parseOptions(), so a new entry needs a branch there too, or it is accepted
// without effect.
constexpr OptionSpec optionSpecs[] = {
    {"at", 'a', true},          {"from", 'f', true},   {"to", 't', true},       {"output", 'o', true},
    {"key", 'k', true},         {"size", 's', true},   {"fps", 0, true},        {"picture-offset", 0, true},
    {"decode-budget", 0, true}, {"quiet", 'q', false}, {"verbose", 'v', false}, {"help", 'h', false},
    {"version", 0, false},
};

// Reads decimal, or hexadecimal after 0x, and refuses empty text, signs, spaces and values above
// `max`. A leading zero does not mean octal: 010 is ten. A bare "0x" is too short for the
// hexadecimal branch and fails on the x. `max` must be at least 15, or the subtraction in the
// limit test could wrap.
std::optional<uint64_t> parseUnsigned(const std::string& text, uint64_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (size_t i = 2; i < text.size(); ++i) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else
                return std::nullopt;
            if (value > (max - digit) / 16) return std::nullopt;
            value = value * 16 + digit;
        }
        return value;
    }
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tests before multiplying, so that the value cannot overflow. With max 32767 and 3276
        // read so far, a 7 passes, since 32760 / 10 is 3276; an 8 fails, since 32759 / 10 is 3275.
        if (value > (max - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<double> parsePositive(const std::string& text) {
    // strtod alone would also take leading spaces, signs, "inf" and "nan"; demanding a digit or a
    // point first shuts them out.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The end must be the end of the text, so trailing characters are refused.
    if (end != text.c_str() + text.size() || !(v > 0) || v > 1e6) return std::nullopt;
    return v;
}

// Only the end of `s` is lowered, so `suffix` must be given in lower case; ".PNG" then matches
// ".png".
bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && lower(s.substr(s.size() - n)) == suffix;
}

}   // namespace

// Works in integers throughout, so that no decimal fraction is rounded. "2.5s" splits into 2 and
// "5"; the fraction is padded to 12 digits, 500000000000, and the sum is 2500000000000 ps. Units
// are matched in lower case only. ".5" and "2." are accepted, while a lone point, empty text or a
// second point is not.
std::optional<Picoseconds> parseTime(const std::string& text) {
    size_t unitAt = 0;
    while (unitAt < text.size() && (std::isdigit(static_cast<unsigned char>(text[unitAt])) || text[unitAt] == '.'))
        ++unitAt;
    const std::string number = text.substr(0, unitAt);
    const std::string unit = text.substr(unitAt);
    Picoseconds scale;
    int scaleDigits;   // scale == 10^scaleDigits
    if (unit.empty() || unit == "s")
        scale = psPerSecond, scaleDigits = 12;
    else if (unit == "ms")
        scale = psPerSecond / 1000, scaleDigits = 9;
    else if (unit == "us")
        scale = psPerSecond / 1000000, scaleDigits = 6;
    else
        return std::nullopt;
    const size_t dot = number.find('.');
    const std::string whole = number.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : number.substr(dot + 1);
    if ((whole.empty() && fraction.empty()) || fraction.find('.') != std::string::npos) return std::nullopt;
    if (dot != std::string::npos && fraction.empty() && whole.empty()) return std::nullopt;
    // The limit is in units of `scale`, so the multiplication below cannot overflow.
    const auto w = whole.empty() ? std::optional<uint64_t>(0) : parseUnsigned(whole, longestTimePs / scale);
    if (!w) return std::nullopt;
    // Digits finer than a picosecond must be zero: the clock cannot tell them apart.
    if (fraction.size() > static_cast<size_t>(scaleDigits)) {
        // With us, six digits are kept: "1.0000000us" loses its seventh digit, a zero, while
        // "1.0000001us" is refused.
        if (fraction.find_first_not_of('0', scaleDigits) != std::string::npos) return std::nullopt;
        fraction.resize(scaleDigits);
    }
    // Pads on the right, so that the digits count picoseconds directly: "0.25ms" becomes
    // 250000000.
    fraction.append(scaleDigits - fraction.size(), '0');
    const auto f = parseUnsigned(fraction, scale - 1);
    if (!f) return std::nullopt;
    const Picoseconds ps = *w * scale + *f;
    // The whole part alone can be at the limit, so the fraction can still carry it over:
    // "10000000.5s" is refused here.
    if (ps > longestTimePs) return std::nullopt;
    return ps;
}

// Tries a single character first, so "0" is the digit key and not a number. Characters keep their
// case: a gives 0x1E61 and A gives 0x1E41. Longer text is either a 0x keystroke word, where 0 is
// refused, or a key name in any case; a plain decimal number is neither.
std::optional<uint16_t> parseKey(const std::string& text) {
    if (text.size() == 1) {
        for (const CharacterKey& k : characterKeys) {
            if (text[0] == k.plain) return static_cast<uint16_t>(k.scan << 8 | static_cast<uint8_t>(k.plain));
            if (text[0] == k.shifted) return static_cast<uint16_t>(k.scan << 8 | static_cast<uint8_t>(k.shifted));
        }
        return std::nullopt;
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const auto v = parseUnsigned(text, 0xFFFF);
        if (!v || *v == 0) return std::nullopt;
        return static_cast<uint16_t>(*v);
    }
    const std::string name = lower(text);
    for (const NamedKey& k : namedKeys)
        if (name == k.name) return k.keystroke;
    return std::nullopt;
}

// Any percent sign counts, even a doubled one, so a file name that has one must also pass
// seriesFileName() with exactly one number in it.
bool hasNumberPattern(const std::string& pattern) {
    return pattern.find('%') != std::string::npos;
}

// Handles %d, a width with or without a leading zero, and %% by hand, so the user's pattern is not
// used as a printf format. "frame-%04d.png" with 7 reads zeros and width 4, pads "7" to "0007" and
// gives "frame-0007.png". Anything else after a percent sign gives an empty result.
std::optional<std::string> seriesFileName(const std::string& pattern, uint64_t number) {
    std::string out;
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros) ++j;
        int width = 0;
        // Stopping once the width reaches 100 keeps it below 1000, so a long run of digits cannot
        // overflow it; widths above 20, the most digits a 64-bit number has, are refused below.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || width > 20) return std::nullopt;
        std::string digits = std::to_string(number);
        // The width is a minimum: a longer number is written in full, so numbers past 9999 still
        // get distinct names with %04d.
        if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
        out += digits;
        ++conversions;
        // Leaves i on the d, which the loop's own increment then passes.
        i = j;
    }
    // Without a number the whole series would share one name, and more than one is refused as
    // well.
    if (conversions != 1) return std::nullopt;
    return out;
}

std::string formatTime(Picoseconds ps) {
    // Microsecond precision, trailing zeros dropped.
    char text[40];
    // Cuts to whole microseconds rather than rounding. 2.5 seconds prints as "2.500000" and is
    // trimmed to "2.5s"; 10 seconds becomes "10." and then "10s", as the point stops the trimming
    // before it reaches the zero of 10.
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(ps / psPerSecond),
                  static_cast<unsigned long long>((ps % psPerSecond) / 1000000));
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s + "s";
}

// The limits and defaults are written out as plain text here and do not follow the constants that
// the checks use, so a change to one needs a change to the other.
const char* usageText() {
    return R"(Usage: torpak-capture [OPTIONS] INPUT

Runs the program on a free-running virtual PC, with INPUT as its own file
(torpak!.exe), and writes what the screen showed as pictures. The virtual PC
runs by its cost model, not by the wall clock, so the same options always
give the same pictures.

  -a, --at TIME         one picture: the refresh on the screen at TIME (a .png)
  -f, --from TIME       the start of a stretch of the run (default 0)
  -t, --to TIME         its end; without it, one second after the program ends
                        (which needs a --key)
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
                        at most 50 for GIF, 70.086 (the refresh rate) for WebP
      --picture-offset N, --decode-budget N
                        where the picture lies in INPUT and how many compressed
                        bytes to decode (default: the figures the packer wrote
                        into an ELF or DOS program; for any other file 1064
                        and 15649)
  -q, --quiet           no progress bar
  -v, --verbose         say what was run, on standard error
  -h, --help            this text
      --version         the version

TIME is a number with s, ms or us (2.5s, 1500ms); a bare number is seconds.
Refreshes come every 14.268ms (70.086 Hz); the picture at TIME is the refresh
in progress at TIME, or, while the beam restarts after a mode set, the next
one to complete.
KEY is a character (a, Q, 7, ?), a name (Enter, Esc, Space, Tab, Backspace,
F1..F12, Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete)
or a keystroke word 0xSSAA (scan code, ASCII).

Examples:
  torpak-capture 'torpak!.exe' --at 1s -o drawing.png
  torpak-capture 'torpak!.exe' --to 4s -o first-seconds.gif
  torpak-capture 'torpak!.exe' --key Enter@3s -o with-exit.webp
)";
}

// Values that depend on other options are kept as text in the loop and checked after it; keys and
// the two layout figures are parsed on the spot. Expects the arguments without the program's name,
// since the first plain one is taken as INPUT.
Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> inputs;
    std::optional<std::string> atText, fromText, toText, sizeText, fpsText;
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and counts as an input, as does everything after
        // "--".
        if (endOfOptions || arg.size() < 2 || arg[0] != '-') {
            inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::string shown, value;
        bool haveValue = false;
        if (arg[1] == '-') {
            const size_t eq = arg.find('=');
            // For "--at=1s" the equals sign is at 4, so the name is the two characters from
            // position 2, and the value is "1s".
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            for (const OptionSpec& s : optionSpecs)
                if (name == s.longName) spec = &s;
            if (!spec) throw UsageError("unknown option '" + arg.substr(0, eq) + "' (see --help)");
            shown = "--" + name;
            if (eq != std::string::npos) {
                if (!spec->takesValue) throw UsageError(shown + ": takes no value");
                value = arg.substr(eq + 1);
                // Set even when nothing follows the equals sign, so "--at=" has an empty value and
                // does not take the next argument.
                haveValue = true;
            }
        } else {
            for (const OptionSpec& s : optionSpecs)
                if (s.shortName && arg[1] == s.shortName) spec = &s;
            if (!spec) throw UsageError("unknown option '" + arg.substr(0, 2) + "' (see --help)");
            shown = std::string("--") + spec->longName;
            // The rest of a short option is its value, as in "-a1s". Flags therefore cannot be
            // bundled: "-qv" is refused because quiet takes no value.
            if (arg.size() > 2) {
                if (!spec->takesValue) throw UsageError("'" + arg + "': " + shown + " takes no value");
                value = arg.substr(2);
                haveValue = true;
            }
        }
        if (spec->takesValue && !haveValue) {
            if (i + 1 >= args.size()) throw UsageError(shown + ": needs a value");
            // Takes the next argument whatever it looks like, even with a leading dash, and moves
            // i past it.
            value = args[++i];
        }
        const std::string name = spec->longName;
        // For options that may come only once. --key adds to a list instead, and for the two
        // layout figures the last value given wins.
        auto once = [&](std::optional<std::string>& slot) {
            if (slot) throw UsageError(shown + ": given twice");
            slot = value;
        };
        if (name == "at")
            once(atText);
        else if (name == "from")
            once(fromText);
        else if (name == "to")
            once(toText);
        else if (name == "size")
            once(sizeText);
        else if (name == "fps")
            once(fpsText);
        else if (name == "output") {
            if (!o.output.empty()) throw UsageError(shown + ": given twice");
            if (value.empty()) throw UsageError(shown + ": needs a file name");
            o.output = value;
        } else if (name == "key") {
            // Splits at the last @, so that the @ key itself can be named: "@@2s" is that key at 2
            // seconds. An @ in first place leaves no key and is refused.
            const size_t at = value.rfind('@');
            if (at == std::string::npos || at == 0)
                throw UsageError(shown + ": '" + value + "' is not KEY@TIME (e.g. Enter@3.5s)");
            const auto key = parseKey(value.substr(0, at));
            if (!key) throw UsageError(shown + ": '" + value.substr(0, at) + "' is not a key (see --help)");
            const auto time = parseTime(value.substr(at + 1));
            if (!time) throw UsageError(shown + ": '" + value.substr(at + 1) + "' is not a time (e.g. 3.5s, 1500ms)");
            o.keys.push_back({*time, *key});
        } else if (name == "picture-offset") {
            const auto v = parseUnsigned(value, 0xFFFFFFFFu);
            if (!v) throw UsageError(shown + ": '" + value + "' is not a file offset (0 to 4294967295)");
            o.pictureOffset = static_cast<uint32_t>(*v);
        } else if (name == "decode-budget") {
            // The limit is the largest int16_t, so the cast below keeps the value.
            const auto v = parseUnsigned(value, 32767);
            if (!v) throw UsageError(shown + ": '" + value + "' is not a byte count (0 to 32767)");
            o.decodeBudget = static_cast<int16_t>(*v);
        } else if (name == "quiet")
            o.quiet = true;
        else if (name == "verbose")
            o.verbose = true;
        else if (name == "help")
            o.help = true;
        else if (name == "version")
            o.version = true;
    }
    // Returns before the checks for INPUT and output, so --help works alone. The other fields may
    // then be unset, so the caller must look at these two flags first.
    if (o.help || o.version) return o;

    if (inputs.empty()) throw UsageError("no INPUT: name the program file to run (see --help)");
    if (inputs.size() > 1) throw UsageError("one INPUT only, got '" + inputs[0] + "' and '" + inputs[1] + "'");
    o.input = inputs[0];
    if (o.output.empty()) throw UsageError("--output: missing: name the file to write");

    // Reads `text` without testing it, so call it only for an option that was given.
    auto time = [](const std::optional<std::string>& text, const char* option) {
        const auto t = parseTime(*text);
        if (!t) throw UsageError(std::string(option) + ": '" + *text + "' is not a time (e.g. 3.5s, 1500ms)");
        return *t;
    };
    if (sizeText) {
        int w = 0, h = 0;
        char tail = 0;
        // A third conversion means trailing characters: "320x200a" yields 3 and is refused. The
        // digit test on the first character is needed because %d would also take leading spaces or
        // a plus sign.
        if (std::sscanf(sizeText->c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > vpc::maxImageSide ||
            h > vpc::maxImageSide || !std::isdigit(static_cast<unsigned char>((*sizeText)[0])))
            throw UsageError("--size: '" + *sizeText + "' is not WIDTHxHEIGHT from 1x1 to 4096x4096");
        o.width = w;
        o.height = h;
    }

    const std::string out = o.output.string();
    // Only the file name is searched, so a percent sign in a directory does not make a series.
    const bool numbered = hasNumberPattern(o.output.filename().string());
    if (endsWith(out, ".png"))
        o.kind = numbered ? OutputKind::pngSeries : OutputKind::png;
    else if (endsWith(out, ".gif"))
        o.kind = OutputKind::gif;
    else if (endsWith(out, ".webp"))
        o.kind = OutputKind::webp;
    else
        throw UsageError("--output: '" + out + "' is not a .png, .gif or .webp file");
    if (numbered && o.kind != OutputKind::pngSeries)
        throw UsageError("--output: a number pattern (%d) is for a series of .png files");
    // A trial run with number 0: whether a pattern is valid does not depend on the number, so a
    // bad one is refused here.
    if (numbered && !seriesFileName(o.output.filename().string(), 0))
        throw UsageError("--output: '" + o.output.filename().string() +
                         "' needs exactly one %d (or %04d, ...) and %% for a percent sign");

    if (atText) {
        if (fromText || toText) throw UsageError("--at: gives one picture; leave out --from and --to");
        if (o.kind != OutputKind::png)
            throw UsageError("--at: one picture goes to a .png file without a number pattern");
        o.at = time(atText, "--at");
    } else {
        if (o.kind == OutputKind::png)
            throw UsageError(
                "--output: a stretch of refreshes goes to numbered files (frame-%04d.png), "
                "a .gif or a .webp; or give --at for one picture");
        if (fromText) o.from = time(fromText, "--from");
        // Without --to, o.to stays unset, which is allowed only if some key will end the program.
        // An empty stretch is refused: --to equal to --from fails.
        if (toText) {
            o.to = time(toText, "--to");
            if (*o.to <= o.from)
                throw UsageError("--to: " + formatTime(*o.to) + " is not after --from " + formatTime(o.from));
        } else if (o.keys.empty()) {
            throw UsageError("--to: missing: without a --key the program never ends");
        }
    }
    if (fpsText) {
        if (o.kind != OutputKind::gif && o.kind != OutputKind::webp)
            throw UsageError("--fps: only for an animation (.gif or .webp)");
        const auto fps = parsePositive(*fpsText);
        const double most = o.kind == OutputKind::gif ? maxGifFps : 1e12 / vpc::refreshTimePs;
        // The small margin keeps a rate typed as the limit itself from failing through rounding in
        // the division.
        if (!fps || *fps > most + 1e-9) {
            char limit[32];
            std::snprintf(limit, sizeof limit, "%g", most);
            throw UsageError(
                "--fps: '" + *fpsText + "' is not a frame rate above 0 and at most " + limit +
                (o.kind == OutputKind::gif ? " (GIF delays are hundredths of a second)" : " (the refresh rate)"));
        }
        o.fps = *fps;
    }
    // Keys may be given in any order but leave here sorted by time; the stable sort keeps those
    // with equal times in the order they were typed.
    std::stable_sort(o.keys.begin(), o.keys.end(),
                     [](const Keystroke& a, const Keystroke& b) { return a.atPs < b.atPs; });
    return o;
}

}   // namespace capture
