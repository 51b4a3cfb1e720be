// What every torpak tool does the same way: its one kind of error, its
// command line, the checks of its inputs and outputs before any work, and
// what a signal does.
//
// Exit status: 0 done; 2 bad usage or an input that cannot be read (or is
// not what it must be); 1 an output that cannot be written; 128 + the
// signal's number (130, 143, 129) after SIGINT, SIGTERM or SIGHUP, with
// nothing left behind.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/bytes.h"
#include "formats/error.h"
#include "formats/files.h"

namespace cli {

inline constexpr int exitDone = 0;
inline constexpr int exitCannotWrite = 1;
inline constexpr int exitBadUsage = 2;
inline constexpr int exitBadInput = 2;

// A tool's refusals are formats::Refusal, its line without the tool's name
// (any control character left in it comes out escaped): of the input (the
// command line, a file it reads: status 2) or of the output (status 1).
formats::Refusal usageError(std::string_view line);    // status 2
formats::Refusal inputError(std::string_view line);    // status 2
formats::Refusal outputError(std::string_view line);   // status 1
// The status a tool exits with for `refusal`.
int statusOf(const formats::Refusal& refusal);

// A file name or title as it stands in a message (formats::escapedName).
std::string shown(std::string_view name);

// --- the command line ---------------------------------------------------------

// One option, parsed by getopt_long: "--name" and, with a letter, "-l".
struct Option {
    const char* name;
    char letter = 0;
    bool takesValue = false;
    // Called with the value (empty for a flag) and the option as written
    // ("--title", "-o"); throws usageError for a bad value.
    std::function<void(const std::string& value, const std::string& option)> take;
    bool repeatable = false;   // else a value given twice is an error (a flag may come twice)
};

// What the tool is called and the help it prints for --help.
struct Command {
    const char* tool;    // "torpak-make"
    const char* usage;   // the whole --help text
};

// The outcome of parsing: the operands in order, or help or version asked
// for (the caller prints them: printHelpOrVersion).
struct Parsed {
    bool help = false;
    bool version = false;
    std::vector<std::string> operands;
};

// Parses `args` (without the program's name) against `options`, with -h,
// --help and --version added. Options and operands come in any order, "--"
// ends the options, a long option may be any unambiguous start of its name.
// Throws usageError naming the option: unknown, ambiguous, a value missing,
// a value given to a flag, a value given twice.
Parsed parse(const Command& command, const std::vector<std::string>& args, const std::vector<Option>& options);

// Prints the help (to standard output) or "tool version"; true when it did.
bool printHelpOrVersion(const Command& command, const Parsed& parsed);

// The operands, one for each of `names` ("DOS-ELF OUTPUT.cpp"), or usageError
// "needs 2 paths (DOS-ELF OUTPUT.cpp), got 3 (see --help)".
const std::vector<std::string>& paths(const Parsed& parsed, std::string_view names);

// Values.
// A whole number in decimal or 0x hex, at most `max`; nullopt otherwise.
std::optional<uint64_t> parseUnsigned(std::string_view text, uint64_t max);
// `text` as a number from `least` to `most` for `option`, or usageError
// "<option>: '<text>' is not <what> (<least> to <most>)".
uint64_t unsignedValue(const std::string& option, const std::string& text, uint64_t least, uint64_t most,
                       const char* what = "a number");

// --- inputs and outputs, checked before any work ------------------------------

// Refuses, as of the input, an empty name and what cannot be read as a
// regular file (formats::checkRegularFile).
void checkInput(const std::string& path);
// checkInput, then the whole file, at most `limit` bytes (inputError).
formats::Bytes readInput(const std::string& path, size_t limit);

// Refuses an output now, before the work that fills it: an empty name
// (usageError naming `option`), one that is an input or another output
// (usageError: a clash on the command line), and one that cannot be
// written (outputError: not a regular file, a pipe or a terminal, named as
// what it is; no directory for it; no permission).
void checkOutput(const std::string& option, const std::string& target, const formats::WriteOptions& write);

// Runs `work`; a formats::Refusal it throws that does not say its kind
// goes on as one of `of`: for the stages in which the library reads an
// input (asInput, status 2) or writes an output (asOutput, status 1).
template <typename Work>
auto withKind(formats::Refusal::Of of, Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const formats::Refusal& refusal) {
        throw refusal.as(of);
    }
}
template <typename Work>
auto asInput(Work&& work) -> decltype(work()) {
    return withKind(formats::Refusal::Of::input, std::forward<Work>(work));
}
template <typename Work>
auto asOutput(Work&& work) -> decltype(work()) {
    return withKind(formats::Refusal::Of::output, std::forward<Work>(work));
}

// --- the pictures a tool writes -------------------------------------------------

// A picture file's format is the one its name's extension (in any case)
// says, in every tool: a .bmp name never holds PNG data.
enum class PictureFormat { png, gif, webp };
std::optional<PictureFormat> pictureFormatOf(std::string_view path);
// The format of `path` when it is one of `allowed`; otherwise usageError
// "<option> <name>: needs a name ending in .gif or .png" (as `allowed` lists them).
PictureFormat pictureOutput(const std::string& option, const std::string& path,
                            std::initializer_list<PictureFormat> allowed);

// --- signals ------------------------------------------------------------------

// From now on SIGINT, SIGTERM and SIGHUP end the tool at once: every
// temporary file of an output not yet committed is removed (formats::
// removeTemporaries), "<tool>: interrupted by SIGINT; nothing written" is
// printed (or, once an output was committed, that what it wrote is
// complete), and the status is 128 + the signal. `tool` must outlive the run.
void exitOnSignals(const char* tool);

// While one exists, the first of those signals only raises a flag that a
// long piece of work polls, to end in order (and remove what it wrote); a
// second one ends the tool as above.
class StopOnSignal {
public:
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
    const volatile std::sig_atomic_t* flag() const;
    // The signal that came, or 0.
    int signal() const;
};

// 128 + signal: what a tool exits with after it.
inline int statusAfterSignal(int signal) {
    return 128 + signal;
}

// --- the tool's main ----------------------------------------------------------

// Calls `body` and turns what it throws into one line on standard error,
// "<tool>: <line>", and the status: a formats::Refusal's statusOf (1 when
// it does not say its kind); out of memory, or any other exception, 1.
int runTool(const char* tool, const std::function<int()>& body);

// A tool's whole main: signals as above, then `parse` (the arguments after
// the program's name, to a std::optional of the tool's options: none when it
// printed --help or --version) and `run`, through runTool.
template <typename Parse, typename Run>
int toolMain(const char* tool, int argc, char** argv, Parse parse, Run run) {
    exitOnSignals(tool);
    return runTool(tool, [&] {
        const auto options = parse(std::vector<std::string>(argv + 1, argv + argc));
        return options ? run(*options) : exitDone;
    });
}

}   // namespace cli
