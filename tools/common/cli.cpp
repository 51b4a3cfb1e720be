/*
 * Holds what the command-line tools share: option and number parsing, checks of input and output
 * paths, signal handling, and the outer wrapper that turns exceptions into an exit status. Errors
 * are built as formats::Refusal with their text kept to one line; runTool() catches them, prints
 * them after the tool's name and returns the status statusOf() picks. parse() hands each option's
 * value to its take callback as it meets it and collects the operands. The signal handler and
 * StopOnSignal talk through file-level flags, which decide whether a signal asks the work to stop
 * or ends the process.
 */
#include "tools/common/cli.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "torpak/version.h"

namespace cli {

namespace {

// Control characters and what is not valid UTF-8, escaped; the rest (an
// already escaped name's backslashes included) as it is.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        // Neighbouring bytes from 0x80 up are passed on together, so a multi-byte UTF-8 character
        // is not cut apart and judged invalid.
        size_t end = at + 1;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        out += formats::escapedName(text.substr(at, end - at));
        at = end;
    }
    return out;
}

}   // namespace

formats::Refusal usageError(std::string_view line) {
    return formats::Refusal(oneLine(line), formats::Refusal::Of::input);
}
// Carries the same kind as usageError(), so both end with exitBadInput.
formats::Refusal inputError(std::string_view line) {
    return formats::Refusal(oneLine(line), formats::Refusal::Of::input);
}
formats::Refusal outputError(std::string_view line) {
    return formats::Refusal(oneLine(line), formats::Refusal::Of::output);
}

int statusOf(const formats::Refusal& refusal) {
    return refusal.of() == formats::Refusal::Of::input ? exitBadInput : exitCannotWrite;
}

std::string shown(std::string_view name) {
    return formats::escapedName(name);
}

// --- the command line ---------------------------------------------------------

namespace {

// Long options get codes beyond any character.
constexpr int firstLongCode = 256;
// 'h' serves both -h and --help, so no option in a tool's table may use that letter. --version has
// no letter; its 255 lies just under the codes given to long options.
constexpr int helpCode = 'h', versionCode = firstLongCode - 1;

}   // namespace

Parsed parse(const Command& command, const std::vector<std::string>& args, const std::vector<Option>& options) {
    std::vector<option> longOptions;
    std::string shortOptions = ":";   // a missing value apart from an unknown option
    std::vector<int> codes;
    for (size_t i = 0; i < options.size(); ++i) {
        const Option& o = options[i];
        // An option without a letter is known by its place in the table: index 2 gets 258. codes
        // keeps the same order as options, so the loop below can find the entry again.
        const int code = o.letter ? o.letter : firstLongCode + static_cast<int>(i);
        codes.push_back(code);
        longOptions.push_back({o.name, o.takesValue ? required_argument : no_argument, nullptr, code});
        if (o.letter) {
            shortOptions += o.letter;
            if (o.takesValue) shortOptions += ':';
        }
    }
    longOptions.push_back({"help", no_argument, nullptr, helpCode});
    longOptions.push_back({"version", no_argument, nullptr, versionCode});
    // getopt_long() finds the end of the table by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    shortOptions += 'h';

    // Prefers the long name, so messages call an option the same whichever form was typed; a code
    // with no long name is shown as its letter.
    const auto nameOf = [&](int code) -> std::string {
        for (const option& l : longOptions)
            if (l.name && l.val == code) return std::string("--") + l.name;
        return "-" + std::string(1, static_cast<char>(code));
    };
    const auto isFlag = [&](int code) {
        for (const option& l : longOptions)
            if (l.name && l.val == code) return l.has_arg == no_argument;
        return false;
    };

    // getopt_long reorders what it is given: hand it copies.
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    // getopt_long() skips the first word as the program's name, so something must stand there.
    words.emplace_back(command.tool);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once all the words are in place. words must not grow or change after
    // this, since argv points into its strings.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    Parsed parsed;
    std::vector<bool> given(options.size(), false);
    optind = 0;   // a fresh scan each call (GNU)
    opterr = 0;   // the messages are ours
    for (;;) {
        const int code = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) break;
        if (code == ':') throw usageError(nameOf(optopt) + ": needs a value");
        if (code == '?') {
            // A known option in optopt is a flag given a value (--quiet=yes).
            if (optopt && isFlag(optopt)) throw usageError(nameOf(optopt) + ": takes no value");
            // optopt is 0 for an unknown or ambiguous long option; the word itself is then the one
            // getopt has just stepped past. For a short option it holds the letter.
            std::string word = optopt ? "-" + std::string(1, static_cast<char>(optopt)) : argv[optind - 1];
            // Cuts off a value, so that "--siz=4" is compared and shown as "--siz".
            word = word.substr(0, word.find('='));
            // getopt takes any unambiguous start of a long option: name the ones this one could be.
            std::string could;
            // Lists the long options that start with what was typed: in a tool with a --verbose
            // option, "--ver" names both --verbose and --version. An empty list means the option
            // is unknown.
            for (const option& l : longOptions)
                if (l.name && word.size() > 2 && word[1] == '-' &&
                    std::string_view(l.name).starts_with(std::string_view(word).substr(2)))
                    could += (could.empty() ? "" : ", ") + std::string("--") + l.name;
            if (!could.empty()) throw usageError("ambiguous option '" + shown(word) + "': " + could + "? (see --help)");
            throw usageError("unknown option '" + shown(word) + "' (see --help)");
        }
        if (code == helpCode) {
            parsed.help = true;
            continue;
        }
        if (code == versionCode) {
            parsed.version = true;
            continue;
        }
        for (size_t i = 0; i < options.size(); ++i) {
            if (codes[i] != code) continue;
            const std::string name = nameOf(code);
            // A flag may come twice; a second value would contradict the first.
            if (given[i] && options[i].takesValue && !options[i].repeatable) throw usageError(name + ": given twice");
            given[i] = true;
            // Which of its forms was written, for the messages.
            const std::string written = std::string_view(argv[optind - 1]).starts_with("--") || !options[i].letter
                                            ? name
                                            : "-" + std::string(1, options[i].letter);
            // A flag has no optarg and passes an empty string. Callbacks run in the order of the
            // command line, and one that throws ends the parse there.
            if (options[i].take) options[i].take(optarg ? optarg : "", written);
        }
    }
    // GNU getopt has moved the operands behind the options, so they run from optind to just before
    // the closing null pointer. They are copied into strings because argv's words end with this
    // call.
    parsed.operands.assign(argv.begin() + optind, argv.end() - 1);   // in getopt's order
    return parsed;
}

// --help wins when both were given. A true result tells the caller that the request has been
// answered and there is no work to do.
bool printHelpOrVersion(const Command& command, const Parsed& parsed) {
    if (parsed.help)
        std::fputs(command.usage, stdout);
    else if (parsed.version)
        std::printf("%s %s\n", command.tool, TORPAK_VERSION);
    return parsed.help || parsed.version;
}

// The count comes from the spaces in names: "IN OUT" has one, so two paths are wanted. The names
// must be separated by single spaces. The result refers into parsed and lives no longer than it
// does.
const std::vector<std::string>& paths(const Parsed& parsed, std::string_view names) {
    const size_t wanted = static_cast<size_t>(std::count(names.begin(), names.end(), ' ')) + 1;
    if (parsed.operands.size() != wanted)
        throw usageError("needs " + std::to_string(wanted) + " paths (" + std::string(names) + "), got " +
                         std::to_string(parsed.operands.size()) + " (see --help)");
    return parsed.operands;
}

std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    unsigned base = 10;
    // Needs a digit after the prefix: a bare "0x" stays decimal and is refused at its x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        if (value > (max - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

uint64_t unsignedValue(const std::string& option, const std::string& text, uint64_t least, uint64_t most,
                       const char* what) {
    const auto v = parseUnsigned(text, most);
    if (!v || *v < least)
        throw usageError(option + ": '" + shown(text) + "' is not " + what + " (" + std::to_string(least) + " to " +
                         std::to_string(most) + ")");
    return *v;
}

// --- inputs and outputs -------------------------------------------------------

void checkInput(const std::string& path) {
    if (path.empty()) throw usageError("an empty file name as an input");
    asInput([&] { formats::checkRegularFile(path); });
}

formats::Bytes readInput(const std::string& path, size_t limit) {
    // Checked first, so that a path that is not a regular file is refused before anything tries to
    // read it.
    checkInput(path);
    return asInput([&] { return formats::readWholeFile(path, limit); });
}

void checkOutput(const std::string& option, const std::string& target, const formats::WriteOptions& write) {
    if (target.empty()) throw usageError(option + ": an empty file name");
    asOutput([&] { formats::checkWriteTarget(target, write); });
}

// --- signals ------------------------------------------------------------------

namespace {

// The handler reads this pointer at any later moment, so the string given to exitOnSignals() must
// live as long as the process.
const char* signalTool = "torpak";
volatile std::sig_atomic_t stopWanted = 0;   // a StopOnSignal exists
volatile std::sig_atomic_t stopFlag = 0;
volatile std::sig_atomic_t stopSignal = 0;

// Uses write() because stdio may not be called from a signal handler. A short write goes on with
// the rest; an error gives up silently, as there is nowhere left to report it.
void say(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void onSignal(int signal) {
    // While a StopOnSignal exists, the first signal is merely noted and the work winds down by
    // itself. A second one finds the flag set and takes the immediate exit below.
    if (stopWanted && !stopFlag) {
        // Stored before the flag, so whoever sees the flag also finds the signal's number.
        stopSignal = signal;
        stopFlag = 1;
        return;
    }
    // _exit() runs no destructors, so temporary files have to be removed here.
    formats::removeTemporaries();
    say(signalTool);
    say(": interrupted by ");
    say(signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "a signal");
    say(formats::anyFileCommitted() ? "; what it had written is complete, the rest removed\n" : "; nothing written\n");
    ::_exit(statusAfterSignal(signal));
}

}   // namespace

void exitOnSignals(const char* tool) {
    signalTool = tool;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Each of the three signals holds back the other two while the handler runs, so its cleanup
    // and message are not interleaved with a second run.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

StopOnSignal::StopOnSignal() {
    stopFlag = 0;
    stopSignal = 0;
    // Set last, once the old flag and number are cleared, so a stop left from an earlier object is
    // not taken for a new one. The state is shared by the whole process: keep one StopOnSignal at
    // a time, as a second would reset the first.
    stopWanted = 1;
}

StopOnSignal::~StopOnSignal() {
    // From here on a signal ends the process at once again.
    stopWanted = 0;
}

const volatile std::sig_atomic_t* StopOnSignal::flag() const {
    return &stopFlag;
}

int StopOnSignal::signal() const {
    return stopSignal;
}

// --- main ---------------------------------------------------------------------

int runTool(const char* tool, const std::function<int()>& body) {
    const auto fail = [&](int status, std::string_view line) {
        // Flushes what the tool has already printed, so the error comes after it when both streams
        // go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", tool, oneLine(line).c_str());
        return status;
    };
    // std::bad_alloc derives from std::exception, so its handler must stay ahead of the general
    // one to give its own message.
    try {
        return body();
    } catch (const formats::Refusal& e) {
        return fail(statusOf(e), e.what());
    } catch (const std::bad_alloc&) {
        return fail(exitCannotWrite, "out of memory");
    } catch (const std::exception& e) {
        return fail(exitCannotWrite, e.what());
    }
}

namespace {

struct PictureExtension {
    PictureFormat format;
    const char* extension;
};
constexpr PictureExtension pictureExtensions[] = {
    {PictureFormat::png, ".png"}, {PictureFormat::gif, ".gif"}, {PictureFormat::webp, ".webp"}};

}   // namespace

std::optional<PictureFormat> pictureFormatOf(std::string_view path) {
    for (const PictureExtension& e : pictureExtensions) {
        const std::string_view extension = e.extension;
        // Something must stand before the extension: ".png" alone has no format.
        if (path.size() <= extension.size()) continue;
        const std::string_view tail = path.substr(path.size() - extension.size());
        // Lowers the path's letters but not the table's, so table entries must be in lower case;
        // "A.PNG" then matches ".png". The cast is needed because tolower() is undefined for
        // negative char values.
        if (std::equal(tail.begin(), tail.end(), extension.begin(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return e.format;
    }
    return std::nullopt;
}

PictureFormat pictureOutput(const std::string& option, const std::string& path,
                            std::initializer_list<PictureFormat> allowed) {
    const std::optional<PictureFormat> format = pictureFormatOf(path);
    if (format && std::find(allowed.begin(), allowed.end(), *format) != allowed.end()) return *format;
    std::string names;
    size_t listed = 0;
    for (const PictureFormat wanted : allowed) {
        // listed is already one higher when compared, so the last name gets " or ": three formats
        // read ".png, .gif or .webp".
        if (listed++) names += listed == allowed.size() ? " or " : ", ";
        for (const PictureExtension& e : pictureExtensions)
            if (e.format == wanted) names += e.extension;
    }
    throw usageError(option + " " + shown(path) + ": needs a name ending in " + names);
}

}   // namespace cli
