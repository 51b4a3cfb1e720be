// torpak-capture: the program's screen as PNG pictures or an animation,
// from a free-running virtual PC, for users without a display and for tests.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/capture/animation.h"
#include "tools/capture/error.h"
#include "tools/capture/options.h"
#include "tools/capture/output_file.h"
#include "tools/capture/png_file.h"
#include "tools/capture/progress.h"
#include "tools/capture/session.h"
#include "torpak/version.h"

using namespace capture;

namespace {

constexpr const char* toolName = "torpak-capture";
volatile std::sig_atomic_t interruptedBySignal = 0;

void onSignal(int) {
    interruptedBySignal = 1;
}

// Removes the numbered files of a series unless the whole series was written.
class SeriesFiles {
public:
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

void describe(const formats::BuildConstants& layout, const std::string& source, const SessionResult& r) {
    std::fprintf(stderr, "%s: layout: picture at offset %u, decode budget %d (%s)\n", toolName, layout.pictureOffset,
                 layout.decodeBudget, source.c_str());
    if (r.programEnded)
        std::fprintf(stderr, "%s: the program ended at %s with return code %d, printing \"%s\"\n", toolName,
                     formatTime(r.end.atPs).c_str(), r.end.returnCode, r.standardOutput.c_str());
    else
        std::fprintf(stderr, "%s: the capture stopped the program at %s\n", toolName, formatTime(r.end.atPs).c_str());
}

int runCapture(const Options& o) {
    ProgramFile file(o.input);
    // No output may be the input; a bad output is refused before the run.
    setCaptureInputs({o.input});
    checkOutput(o.kind == OutputKind::pngSeries
                    ? o.output.parent_path() / *seriesFileName(o.output.filename().string(), 0)
                    : o.output);
    std::string source;
    formats::BuildConstants layout = readPictureLayout(o.input, &source);
    if (o.pictureOffset || o.decodeBudget) source = "given on the command line";
    if (o.pictureOffset) layout.pictureOffset = *o.pictureOffset;
    if (o.decodeBudget) layout.decodeBudget = *o.decodeBudget;

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);

    // The work is the virtual time to run; without a --to, up to the last key.
    Picoseconds workPs = o.at ? *o.at : o.to ? *o.to : o.keys.back().atPs + holdAfterEndPs;
    ProgressBar bar(stderr, ProgressBar::formFor(stderr, !o.quiet), toolName);
    SessionOptions session;
    session.layout = layout;
    session.keys = o.keys;
    session.interrupted = &interruptedBySignal;
    session.progress = [&](Picoseconds now) {
        char note[64];
        std::snprintf(note, sizeof note, "%.1fs of %.1fs of the PC's time", now / 1e12, workPs / 1e12);
        bar.update(workPs ? static_cast<double>(now) / static_cast<double>(workPs) : 1.0, note);
    };

    SessionResult result;
    switch (o.kind) {
        case OutputKind::png: {
            SnapshotSink sink({*o.at}, o.width, o.height);
            result = runSession(file, session, sink);
            if (result.interrupted) break;
            if (!sink.complete())
                throw CaptureError("the program ended at " + formatTime(result.end.atPs) + " showing no picture at " +
                                   formatTime(*o.at));
            bar.clear();
            writePng(o.output, sink.images()[0]);
            break;
        }
        case OutputKind::pngSeries: {
            SeriesFiles series;
            vpc::Image image(o.width, o.height);
            uint64_t n = 0;
            StretchSink sink(o.from, o.to, holdAfterEndPs, [&](const Picture& p, Picoseconds, Picoseconds) {
                p.render(image);
                std::filesystem::path name =
                    o.output.parent_path() / *seriesFileName(o.output.filename().string(), n++);
                writePng(name, image);
                series.add(std::move(name));
            });
            result = runSession(file, session, sink);
            if (result.interrupted) break;
            series.keep();
            break;
        }
        case OutputKind::gif:
        case OutputKind::webp: {
            auto writer = o.kind == OutputKind::gif ? makeGifWriter(o.output, o.width, o.height)
                                                    : makeWebpWriter(o.output, o.width, o.height);
            vpc::Image image(o.width, o.height);
            uint64_t rendered = UINT64_MAX;
            std::optional<Picoseconds> end;
            const double fps = o.fps ? *o.fps : o.kind == OutputKind::gif ? maxGifFps : 0.0;
            if (fps > 0) {
                // Each frame shows the picture on the screen at its own time.
                SampleSink sink(o.from, o.to, holdAfterEndPs, 1e12 / fps, [&](const Picture& p, Picoseconds at) {
                    if (p.number != rendered) p.render(image), rendered = p.number;
                    writer->add(image, at - o.from);
                });
                result = runSession(file, session, sink);
                end = sink.to();
            } else {
                // Every refresh, for as long as it is the one on the screen.
                StretchSink sink(o.from, o.to, holdAfterEndPs, [&](const Picture& p, Picoseconds from, Picoseconds) {
                    p.render(image);
                    writer->add(image, from - o.from);
                });
                result = runSession(file, session, sink);
                end = sink.to();
            }
            if (result.interrupted) break;
            bar.clear();
            writer->finish(*end - o.from);
            if (!writer->caveat().empty()) std::fprintf(stderr, "%s: %s\n", toolName, writer->caveat().c_str());
            break;
        }
    }
    bar.clear();
    if (result.interrupted) {
        std::fprintf(stderr, "%s: interrupted; nothing written\n", toolName);
        return 130;
    }
    if (o.verbose) describe(layout, source, result);
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\n", toolName, e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", toolName, TORPAK_VERSION);
        return 0;
    }
    try {
        return runCapture(options);
    } catch (const CaptureError& e) {
        std::fprintf(stderr, "%s: %s\n", toolName, e.what());
        return 1;
    }
}
