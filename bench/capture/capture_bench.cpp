// How fast the capture runs the program: refreshes a second on the
// free-running virtual PC, as it stands and with each refresh made into a
// picture (and a PNG), and the cost of each step per refresh. Real time is
// 70.086 refreshes a second; the capture aims at 20 times that unencoded.
#include <benchmark/benchmark.h>

#include "formats/files.h"
#include "formats/png.h"
#include "platform/host/launch.h"
#include "tools/capture/session.h"

namespace {

using namespace capture;
using vpc::milliseconds;

constexpr double refreshesPerSecond = 1e12 / static_cast<double>(vpc::refreshTimePs);

// The delivered file, read once.
const torpak::ProgramBytes& input() {
    static const torpak::ProgramBytes file = std::make_shared<const formats::Bytes>(
        formats::readWholeFile(TORPAK_CAPTURE_BENCH_INPUT, formats::maxExecutableBytes));
    return file;
}

enum class Work { none, render, renderAndPng };

// Hands every refresh of [0, span) to `work`.
class Counting : public PictureSink {
public:
    Counting(Picoseconds span, Work work, int width, int height)
        : span_(span), work_(work), image_(width, height, formats::Image::rgb) {}
    bool take(const Picture& p) override {
        if (p.fromPs >= span_) return false;
        ++refreshes;
        if (work_ != Work::none) p.render(image_);
        if (work_ == Work::renderAndPng) bytes += formats::encodePng(image_).size();
        return p.endPs < span_;
    }
    uint64_t refreshes = 0;
    uint64_t bytes = 0;

private:
    Picoseconds span_;
    Work work_;
    formats::Image image_;
};

void runProgram(benchmark::State& state, Picoseconds span, Work work, int width = 320, int height = 400) {
    SessionOptions options;
    uint64_t refreshes = 0, bytes = 0;
    for (auto _ : state) {
        vpc::VirtualPc pc;
        options.layout = torpak::loadProgram(pc, input(), TORPAK_CAPTURE_BENCH_INPUT);
        Counting sink(span, work, width, height);
        runSession(pc, options, sink);
        refreshes += sink.refreshes;
        bytes += sink.bytes;
    }
    state.counters["refreshes"] = benchmark::Counter(static_cast<double>(refreshes), benchmark::Counter::kIsRate);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(refreshes) / refreshesPerSecond, benchmark::Counter::kIsRate);
    if (bytes) state.counters["png_bytes_per_refresh"] = static_cast<double>(bytes) / static_cast<double>(refreshes);
}

// The picture being decoded (reads dominate) and the animation after it
// (frame window and DAC dominate): the first 1.6 s and the first 8 s.
void BM_Run_Drawing(benchmark::State& s) {
    runProgram(s, milliseconds(1600), Work::none);
}
void BM_Run_First8s(benchmark::State& s) {
    runProgram(s, milliseconds(8000), Work::none);
}
void BM_Capture_First8s(benchmark::State& s) {
    runProgram(s, milliseconds(8000), Work::render);
}
void BM_Capture_First8s_640x480(benchmark::State& s) {
    runProgram(s, milliseconds(8000), Work::render, 640, 480);
}
void BM_CapturePng_First8s(benchmark::State& s) {
    runProgram(s, milliseconds(8000), Work::renderAndPng);
}
void BM_CapturePng_First8s_640x480(benchmark::State& s) {
    runProgram(s, milliseconds(8000), Work::renderAndPng, 640, 480);
}
BENCHMARK(BM_Run_Drawing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run_First8s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture_First8s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture_First8s_640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapturePng_First8s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapturePng_First8s_640x480)->Unit(benchmark::kMillisecond);

// One refresh of the animation, kept, then each step on it alone.
const vpc::Refresh& animatedRefresh() {
    static vpc::Refresh kept = [] {
        vpc::VirtualPc pc;
        SessionOptions options;
        options.layout = torpak::loadProgram(pc, input(), TORPAK_CAPTURE_BENCH_INPUT);
        vpc::Refresh r;
        StretchSink sink({.from = milliseconds(3000), .to = milliseconds(3001)},
                         [&](const Picture& p, Picoseconds, Picoseconds) { r = *p.refresh; });
        runSession(pc, options, sink);
        return r;
    }();
    return kept;
}

void BM_RenderRefresh(benchmark::State& state) {
    formats::Image image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), formats::Image::rgb);
    for (auto _ : state) {
        renderRefresh(animatedRefresh(), image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderRefresh)->Args({320, 400})->Args({640, 480})->Args({960, 720});

void BM_EncodePng(benchmark::State& state) {
    formats::Image image(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), formats::Image::rgb);
    renderRefresh(animatedRefresh(), image);
    for (auto _ : state) benchmark::DoNotOptimize(formats::encodePng(image));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodePng)->Args({320, 400})->Args({640, 480});

void BM_TextScreen(benchmark::State& state) {
    vpc::TextScreen screen;
    screen.cells.fill(0x0720);
    const char line[] = "Quibberstone 91";
    for (int i = 0; line[i]; ++i) screen.cells[i] = static_cast<uint16_t>(0x0700 | line[i]);
    formats::Image image(640, 480, formats::Image::rgb);
    for (auto _ : state) {
        renderText(screen, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextScreen);

}   // namespace

BENCHMARK_MAIN();
