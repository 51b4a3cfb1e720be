// The command line of torpak-capture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pc/contract.h"
#include "tools/capture/session.h"

namespace capture {

enum class OutputKind { png, pngSeries, gif, webp };

// What the outputs of one capture may hold together unless --max-size says
// more: a GIF of the delivered program at the default size grows by about
// 0.65 MB a second of the PC's time, so an hour of it (2.4 GB) is refused.
inline constexpr uint64_t defaultMaxBytes = 1'000'000'000;

struct Options {
    std::filesystem::path input;
    std::filesystem::path output;
    OutputKind kind = OutputKind::png;
    std::optional<Picoseconds> at;
    Picoseconds from = 0;
    std::optional<Picoseconds> to;
    std::vector<Keystroke> keys;   // earliest first
    int width = 640;
    int height = 480;
    std::optional<double> fps;
    std::optional<uint32_t> pictureOffset;
    std::optional<int16_t> decodeBudget;
    uint64_t maxBytes = defaultMaxBytes;   // what all the output files together may hold
    bool quiet = false;
    bool verbose = false;
};

// The latest TIME the options take: an hour of the PC's time, a few seconds of work.
inline constexpr Picoseconds latestTimePs = 3600ULL * 1'000'000'000'000ULL;
// The fewest frames a second of an animation: one every 100 s, inside a GIF delay's 655 s.
inline constexpr double minFps = 0.01;
// GIF delays count hundredths of a second, and browsers stretch delays
// under two of them: 50 frames a second is the most a GIF plays.
inline constexpr double maxGifFps = 50.0;

// The largest --decode-budget: the decode ends once its signed 16-bit count
// of bytes passes the budget, which a budget at the data's ceiling (32,766
// bytes) or above may never do.
inline constexpr uint64_t maxDecodeBudget = contract::maxCompressedBytes - 1;

// The options, or none once --help or --version is printed. Throws
// cli::usageError naming the option.
std::optional<Options> parseOptions(const std::vector<std::string>& args);

// "2.5s", "1500ms", "250us", "3" (seconds): 0 to latestTimePs, exact to the
// picosecond. Throws usageError naming `option`.
Picoseconds parseTime(const std::string& option, const std::string& text);
// The key --key names (atPs left 0), as the BIOS buffers it by the PC
// keyboard's own table: a character ("a", "A", "7", "?"), a key-cap name
// ("Enter", "Esc", "Up", "F1", ...) or a KeyboardEvent.code ("ArrowUp",
// "Numpad8"), each optionally after "Shift+", "Ctrl+", "Alt+", played on the
// machine's keyboard (its keystroke 0 when it only pauses or breaks); or a
// keystroke word "0x1C0D" (scan code << 8 | ASCII), stored as it is. Throws
// usageError for what is no key, or one the PC never sees or that buffers nothing.
Keystroke parseKey(const std::string& name);
// "%d", "%04d": the one number in a series' file name; empty if the pattern is bad.
std::optional<std::string> seriesFileName(const std::string& pattern, uint64_t number);

std::string formatTime(Picoseconds ps);   // "3.5s", for messages

}   // namespace capture
