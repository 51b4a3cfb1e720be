#include "tools/capture/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/host/pc_keyboard.h"

namespace capture {

namespace {

constexpr Picoseconds psPerSecond = 1'000'000'000'000ULL;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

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
        if (value > (max - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<double> parsePositive(const std::string& text) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(v > 0) || v > 1e6) return std::nullopt;
    return v;
}

bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && lower(s.substr(s.size() - n)) == suffix;
}

}   // namespace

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
    const auto w = whole.empty() ? std::optional<uint64_t>(0) : parseUnsigned(whole, latestTimePs / scale);
    if (!w) return std::nullopt;
    // Digits finer than a picosecond must be zero: the clock cannot tell them apart.
    if (fraction.size() > static_cast<size_t>(scaleDigits)) {
        if (fraction.find_first_not_of('0', scaleDigits) != std::string::npos) return std::nullopt;
        fraction.resize(scaleDigits);
    }
    fraction.append(scaleDigits - fraction.size(), '0');
    const auto f = parseUnsigned(fraction, scale - 1);
    if (!f) return std::nullopt;
    const Picoseconds ps = *w * scale + *f;
    if (ps > latestTimePs) return std::nullopt;
    return ps;
}

std::optional<uint16_t> parseKey(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const auto v = parseUnsigned(text, 0xFFFF);
        if (!v || *v == 0) return std::nullopt;
        return static_cast<uint16_t>(*v);
    }
    // The key as the window's keyboard would press it, through the PC's own table.
    const auto named = vpc::keyFromName(text);
    if (!named) return std::nullopt;
    const vpc::KeyPress press = vpc::translateKey(named->key, named->flags);
    if (press.effect != vpc::KeyEffect::keystroke) return std::nullopt;
    return press.keystroke;
}

bool hasNumberPattern(const std::string& pattern) {
    return pattern.find('%') != std::string::npos;
}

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
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || width > 20) return std::nullopt;
        std::string digits = std::to_string(number);
        if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
        out += digits;
        ++conversions;
        i = j;
    }
    if (conversions != 1) return std::nullopt;
    return out;
}

std::string formatTime(Picoseconds ps) {
    // Microsecond precision, trailing zeros dropped.
    char text[40];
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(ps / psPerSecond),
                  static_cast<unsigned long long>((ps % psPerSecond) / 1000000));
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s + "s";
}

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
                        from 0.01 to 50 for GIF, to 70.086 (the refresh rate)
                        for WebP
      --picture-offset N, --decode-budget N
                        where the picture lies in INPUT and how many compressed
                        bytes to decode (default: the figures the packer wrote
                        into an ELF or DOS program; for any other file 1064
                        and 15649)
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

Examples:
  torpak-capture 'torpak!.exe' --at 1s -o drawing.png
  torpak-capture 'torpak!.exe' --to 4s -o first-seconds.gif
  torpak-capture 'torpak!.exe' --key Enter@3s -o with-exit.webp
)";
}

namespace {

// Long options without a short form get codes beyond any character.
enum : int { fpsCode = 256, pictureOffsetCode, decodeBudgetCode, versionCode };

constexpr option longOptions[] = {
    {"at", required_argument, nullptr, 'a'},
    {"from", required_argument, nullptr, 'f'},
    {"to", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"key", required_argument, nullptr, 'k'},
    {"size", required_argument, nullptr, 's'},
    {"fps", required_argument, nullptr, fpsCode},
    {"picture-offset", required_argument, nullptr, pictureOffsetCode},
    {"decode-budget", required_argument, nullptr, decodeBudgetCode},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionCode},
    {nullptr, 0, nullptr, 0},
};
// A leading ':' has getopt report a missing value apart from an unknown option;
// options and INPUT come in any order, "--" ends the options.
constexpr const char* shortOptions = ":a:f:t:o:k:s:qvh";

std::string optionName(int code) {
    for (const option* o = longOptions; o->name; ++o)
        if (o->val == code) return std::string("--") + o->name;
    return "-" + std::string(1, static_cast<char>(code));
}

std::string timeRangeText() {
    return "from 0 to " + formatTime(latestTimePs) + ", with s, ms or us (e.g. 3.5s, 1500ms)";
}

std::string notATime(const std::string& option, const std::string& text) {
    return option + ": '" + text + "' is not a time " + timeRangeText();
}

}   // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    std::optional<std::string> atText, fromText, toText, sizeText, fpsText;

    // getopt_long reorders what it is given: hand it copies.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.emplace_back("torpak-capture");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    optind = 0;   // a fresh scan each call (GNU)
    opterr = 0;   // the messages are ours
    for (;;) {
        const int code = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr);
        if (code == -1) break;
        if (code == ':') throw UsageError(optionName(optopt) + ": needs a value");
        if (code == '?') {
            // A known option in optopt is a flag given a value (--quiet=yes).
            if (optopt == 'q' || optopt == 'v' || optopt == 'h' || optopt == versionCode)
                throw UsageError(optionName(optopt) + ": takes no value");
            std::string shown = optopt ? "-" + std::string(1, static_cast<char>(optopt)) : argv[optind - 1];
            shown = shown.substr(0, shown.find('='));
            // getopt takes any unambiguous start of a long option: name the ones this one could be.
            std::string could;
            for (const option* l = longOptions; l->name && shown.size() > 2 && shown[1] == '-'; ++l)
                if (std::string_view(l->name).starts_with(std::string_view(shown).substr(2)))
                    could += (could.empty() ? "" : ", ") + std::string("--") + l->name;
            if (!could.empty()) throw UsageError("ambiguous option '" + shown + "': " + could + "? (see --help)");
            throw UsageError("unknown option '" + shown + "' (see --help)");
        }
        const std::string shown = optionName(code);
        const std::string value = optarg ? optarg : "";
        auto once = [&](std::optional<std::string>& slot) {
            if (slot) throw UsageError(shown + ": given twice");
            slot = value;
        };
        switch (code) {
            case 'a':
                once(atText);
                break;
            case 'f':
                once(fromText);
                break;
            case 't':
                once(toText);
                break;
            case 's':
                once(sizeText);
                break;
            case fpsCode:
                once(fpsText);
                break;
            case 'o':
                if (!o.output.empty()) throw UsageError(shown + ": given twice");
                if (value.empty()) throw UsageError(shown + ": needs a file name");
                o.output = value;
                break;
            case 'k': {
                const size_t at = value.rfind('@');
                if (at == std::string::npos || at == 0)
                    throw UsageError(shown + ": '" + value + "' is not KEY@TIME (e.g. Enter@3.5s)");
                const std::string name = value.substr(0, at);
                const auto key = parseKey(name);
                if (!key && vpc::keyFromName(name))   // Ctrl+C, Pause, Alt+Enter, a shift key
                    throw UsageError(shown + ": '" + name + "' leaves no keystroke in the buffer (see --help)");
                if (!key) throw UsageError(shown + ": '" + name + "' is not a key (see --help)");
                const auto time = parseTime(value.substr(at + 1));
                if (!time) throw UsageError(notATime(shown, value.substr(at + 1)));
                o.keys.push_back({*time, *key});
                break;
            }
            case pictureOffsetCode: {
                const auto v = parseUnsigned(value, 0xFFFFFFFFu);
                if (!v) throw UsageError(shown + ": '" + value + "' is not a file offset (0 to 4294967295)");
                o.pictureOffset = static_cast<uint32_t>(*v);
                break;
            }
            case decodeBudgetCode: {
                const auto v = parseUnsigned(value, 32767);
                if (!v) throw UsageError(shown + ": '" + value + "' is not a byte count (0 to 32767)");
                o.decodeBudget = static_cast<int16_t>(*v);
                break;
            }
            case 'q':
                o.quiet = true;
                break;
            case 'v':
                o.verbose = true;
                break;
            case 'h':
                o.help = true;
                break;
            case versionCode:
                o.version = true;
                break;
        }
    }
    if (o.help || o.version) return o;

    const std::vector<std::string> inputs(argv.begin() + optind, argv.end() - 1);   // in getopt's order
    if (inputs.empty()) throw UsageError("no INPUT: name the program file to run (see --help)");
    if (inputs.size() > 1) throw UsageError("one INPUT only, got '" + inputs[0] + "' and '" + inputs[1] + "'");
    o.input = inputs[0];
    if (o.output.empty()) throw UsageError("--output: missing: name the file to write");

    auto time = [](const std::optional<std::string>& text, const char* option) {
        const auto t = parseTime(*text);
        if (!t) throw UsageError(notATime(option, *text));
        return *t;
    };
    if (sizeText) {
        int w = 0, h = 0;
        char tail = 0;
        if (std::sscanf(sizeText->c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > vpc::maxImageSide ||
            h > vpc::maxImageSide || !std::isdigit(static_cast<unsigned char>((*sizeText)[0])))
            throw UsageError("--size: '" + *sizeText + "' is not WIDTHxHEIGHT from 1x1 to 4096x4096");
        o.width = w;
        o.height = h;
    }

    const std::string out = o.output.string();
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
        if (!fps || *fps < minFps || *fps > most + 1e-9) {
            char range[48];
            std::snprintf(range, sizeof range, "from %g to %g", minFps, most);
            throw UsageError(
                "--fps: '" + *fpsText + "' is not a frame rate " + range +
                (o.kind == OutputKind::gif ? " (GIF delays are hundredths of a second)" : " (the refresh rate)"));
        }
        o.fps = *fps;
    }
    std::stable_sort(o.keys.begin(), o.keys.end(),
                     [](const Keystroke& a, const Keystroke& b) { return a.atPs < b.atPs; });
    return o;
}

}   // namespace capture
