// torpak-capture: the program's screen as PNG pictures or an animation,
// from a free-running virtual PC, for users without a display and for tests.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/packed_file.h"
#include "platform/host/launch.h"
#include "tools/capture/options.h"
#include "tools/capture/output_file.h"
#include "tools/capture/progress.h"
#include "tools/capture/session.h"
#include "tools/common/cli.h"

using namespace capture;

namespace {

constexpr const char* toolName = "torpak-capture";

// Whether the program can see `key` at its check for a key: the BIOS takes
// F11, F12 and the other keys an 84-key keyboard lacks out unseen.
bool canEndTheProgram(const Keystroke& key) {
    return !vpc::BiosKeyboard::lacksOn84KeyKeyboard(key.keystroke);
}

// Without a --to, the stretch ends this long after the program does; or,
// when no key given can end it, this long after the last key, the bound
// past which none of them can end it any more.
constexpr Picoseconds holdPs = vpc::milliseconds(1000);

// How long after the last key a stretch without --to waits for the program
// to end, when a key given can end it: far longer than any decode takes
// (the program checks for a key only once its picture is drawn), so that it
// only keeps the tool from running for ever.
constexpr Picoseconds endWaitPs = vpc::milliseconds(120'000);

// Removes the numbered files of a series unless the whole series was written.
class SeriesFiles {
public:
    // Runs on an exception and on an interrupted run alike. The error_code overload of remove is
    // used so that a file which cannot be deleted does not throw out of the destructor.
    ~SeriesFiles() {
        if (kept_) return;
        for (const auto& p : written_) {
            std::error_code ignored;
            std::filesystem::remove(p, ignored);
        }
    }
    void add(std::filesystem::path p) { written_.push_back(std::move(p)); }
    void keep() { kept_ = true; }
    size_t count() const { return written_.size(); }

private:
    std::vector<std::filesystem::path> written_;
    bool kept_ = false;
};

// Where a stretch without --to stopped, and why: `waitPs` after the last key
// when it stopped there.
void sayWhereItStopped(const Options& o, const SessionResult& r, const StretchBound& sink, bool aKeyCanEnd,
                       Picoseconds waitPs) {
    if (o.to) return;
    const Picoseconds endPs = sink.to().value();
    if (r.programEnded)
        std::fprintf(stderr, "%s: the program ended at %s; stopped at %s\n", toolName, formatTime(r.end.atPs).c_str(),
                     formatTime(endPs).c_str());
    else if (sink.stoppedAtBound())
        std::fprintf(stderr, "%s: %s; stopped at %s, %s after the last key (%s at %s)\n", toolName,
                     aKeyCanEnd ? "the program did not end" : "no key ended the program", formatTime(endPs).c_str(),
                     formatTime(waitPs).c_str(), cli::shown(o.keys.back().name).c_str(),
                     formatTime(o.keys.back().atPs).c_str());
}

// Refuses a series whose files are there already, from an earlier run
// perhaps: new frames would mix with old ones. A name the pattern makes with
// any number counts.
void checkNoSeriesThere(const std::filesystem::path& pattern) {
    // The pattern's text either side of its number: the largest number is
    // wider than any padding, so it stands alone between them.
    const std::string widest = std::to_string(UINT64_MAX);
    const std::string sample = *seriesFileName(pattern.filename().string(), UINT64_MAX);
    const size_t at = sample.find(widest);
    const std::string head = sample.substr(0, at), tail = sample.substr(at + widest.size());
    const auto madeByThePattern = [&](const std::string& name) {
        if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
        const std::string number = name.substr(head.size(), name.size() - head.size() - tail.size());
        const size_t digits = number.find_first_not_of(' ');
        return digits != std::string::npos && number.find_first_not_of("0123456789", digits) == std::string::npos;
    };
    const std::filesystem::path folder = pattern.parent_path().empty() ? "." : pattern.parent_path();
    std::vector<std::string> there;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (madeByThePattern(entry.path().filename().string())) there.push_back(entry.path().filename().string());
    if (there.empty()) return;
    std::sort(there.begin(), there.end());
    const std::string more =
        there.size() == 1 ? " is" : " and " + std::to_string(there.size() - 1) + " more of the series are";
    throw cli::outputError("--output: " + cli::shown((pattern.parent_path() / there[0]).string()) + more +
                           " there already; a series writes over no file (remove the old frames or name another)");
}

// Loads INPUT into `pc` (the loader refuses a file the packer did not make)
// and gives the constants the program runs with: those the packer wrote
// into INPUT, each unless given on the command line.
pc::BuildConstants loadInput(vpc::VirtualPc& pc, const Options& o, torpak::ProgramBytes file) {
    pc::BuildConstants layout =
        cli::asInput([&] { return torpak::loadProgram(pc, std::move(file), cli::shown(o.input.string())); });
    if (o.pictureOffset) layout.pictureOffset = *o.pictureOffset;
    if (o.decodeBudget) layout.decodeBudget = *o.decodeBudget;
    return layout;
}

// Where the constants the program runs with came from, for --verbose.
const char* layoutSource(const Options& o, formats::PackedKind kind) {
    return o.pictureOffset || o.decodeBudget  ? "given on the command line"
           : kind == formats::PackedKind::elf ? "the ELF symbols pictureOffset and decodeBudget"
           : kind == formats::PackedKind::windows
               ? "the Windows program's symbols pictureOffset and decodeBudget"
               : "the DOS executable's MZ header and picture, as the packer works them out";
}

// The file of the series numbered `number`.
std::filesystem::path seriesFile(const Options& o, uint64_t number) {
    return o.output.parent_path() / *seriesFileName(o.output.filename().string(), number);
}

int runCapture(const Options& o) {
    // Everything checked before the run: the input can be read, no output is
    // it, and the input is a program to run.
    torpak::ProgramBytes file =
        std::make_shared<const formats::Bytes>(cli::readInput(o.input.string(), formats::maxExecutableBytes));
    Outputs outputs{.limit = SizeLimit(o.maxBytes)};
    outputs.write.inputs = {o.input.string()};
    const bool series = o.kind == OutputKind::pngSeries;
    cli::checkOutput("--output", (series ? seriesFile(o, 0) : o.output).string(), outputs.write);
    if (series) checkNoSeriesThere(o.output);
    vpc::VirtualPc pc;   // free-running: no host clock
    const formats::PackedKind kind = formats::packedKindOf(*file);
    SessionOptions session{.layout = loadInput(pc, o, std::move(file)), .keys = o.keys};

    // The first signal ends the run in order, removing what it wrote.
    const cli::StopOnSignal stop;
    session.interrupted = stop.flag();

    // Without a --to, the stretch ends at the last key's bound unless the program ends first.
    const bool aKeyCanEnd = std::any_of(o.keys.begin(), o.keys.end(), canEndTheProgram);
    const Picoseconds waitPs = aKeyCanEnd ? endWaitPs : holdPs;
    const Stretch stretch{
        .from = o.from,
        .to = o.to,
        .hold = holdPs,
        .bound = o.to || o.at ? std::nullopt : std::optional<Picoseconds>(o.keys.back().atPs + waitPs)};
    // The work is the virtual time to run. A key that can end the program
    // ends it soon after it comes, once the picture is drawn.
    const Picoseconds workPs = o.at ? *o.at : o.to ? *o.to : o.keys.back().atPs + holdPs;
    ProgressBar bar(stderr, ProgressBar::formFor(stderr, !o.quiet), toolName);
    session.progress = [&](Picoseconds now) {
        char note[64];
        std::snprintf(note, sizeof note, "%.1fs of %.1fs of the PC's time", now / 1e12, workPs / 1e12);
        const double done = workPs ? std::min(1.0, static_cast<double>(now) / static_cast<double>(workPs)) : 1.0;
        bar.update(done, note);
        // The outputs hold the stretch from --from on: its part behind, at the rate so far.
        if (now > o.from && workPs > o.from)
            outputs.limit.foresee(static_cast<double>(now - o.from) / static_cast<double>(workPs - o.from),
                                  static_cast<double>(now - o.from) / 1e12);
    };

    SessionResult result;
    formats::Image image(o.width, o.height, formats::Image::rgb);
    switch (o.kind) {
        case OutputKind::png: {
            SnapshotSink sink(*o.at, o.width, o.height);
            result = runSession(pc, session, sink);
            if (result.interrupted) break;
            if (!sink.complete())
                throw cli::inputError("the program ended at " + formatTime(result.end.atPs) +
                                      " showing no picture at " + formatTime(*o.at));
            bar.clear();
            writePng(o.output, sink.image(), outputs);
            break;
        }
        case OutputKind::pngSeries: {
            SeriesFiles files;
            StretchSink sink(stretch, [&](const Picture& p, Picoseconds, Picoseconds) {
                p.render(image);
                std::filesystem::path name = seriesFile(o, files.count());
                writePng(name, image, outputs);
                files.add(std::move(name));
            });
            result = runSession(pc, session, sink);
            if (result.interrupted) break;
            files.keep();
            bar.clear();
            sayWhereItStopped(o, result, sink, aKeyCanEnd, waitPs);
            break;
        }
        case OutputKind::gif:
        case OutputKind::webp: {
            AnimationFile animation(o.output, o.width, o.height, outputs);
            const double fps = o.fps ? *o.fps : o.kind == OutputKind::gif ? maxGifFps : 0.0;
            uint64_t rendered = UINT64_MAX;
            std::unique_ptr<StretchBound> sink;
            if (fps > 0)   // each frame shows the picture on the screen at its own time
                sink = std::make_unique<SampleSink>(stretch, 1e12 / fps, [&](const Picture& p, Picoseconds at) {
                    if (p.number != rendered) p.render(image), rendered = p.number;
                    animation.add(image, at - o.from);
                });
            else   // every refresh, for as long as it is the one on the screen
                sink = std::make_unique<StretchSink>(stretch, [&](const Picture& p, Picoseconds from, Picoseconds) {
                    p.render(image);
                    animation.add(image, from - o.from);
                });
            result = runSession(pc, session, *sink);
            if (result.interrupted) break;
            bar.clear();
            animation.finish(sink->to().value() - o.from);
            if (const std::string caveat = animation.encoder().caveat(); !caveat.empty())
                std::fprintf(stderr, "%s: %s\n", toolName, caveat.c_str());
            sayWhereItStopped(o, result, *sink, aKeyCanEnd, waitPs);
            break;
        }
    }
    bar.clear();
    if (result.interrupted) {
        const int signal = stop.signal();
        std::fprintf(stderr, "%s: interrupted by %s; nothing written\n", toolName,
                     signal == SIGTERM  ? "SIGTERM"
                     : signal == SIGHUP ? "SIGHUP"
                                        : "SIGINT");
        return cli::statusAfterSignal(signal ? signal : SIGINT);
    }
    if (o.verbose) {
        std::fprintf(stderr, "%s: layout: picture at offset %u, decode budget %d (%s)\n", toolName,
                     session.layout.pictureOffset, session.layout.decodeBudget, layoutSource(o, kind));
        if (result.programEnded)
            std::fprintf(stderr, "%s: the program ended at %s with return code %d, printing \"%s\"\n", toolName,
                         formatTime(result.end.atPs).c_str(), result.end.returnCode,
                         cli::shown(pc.standardOutput()).c_str());
        else
            std::fprintf(stderr, "%s: the capture stopped the program at %s\n", toolName,
                         formatTime(result.end.atPs).c_str());
    }
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    return cli::toolMain(toolName, argc, argv, parseOptions, runCapture);
}
