// The virtual PC's cost against the program's own work: one frame of the
// animation on the virtual PC and on plain memory (the floor), the picture
// decoder, and one refresh of scan-out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/program.h"
#include "pc/geometry.h"
#include "pc/pc.h"
#include "picture/picture.h"
#include "platform/host/launch.h"
#include "tests/fixture.h"

// The floor: the program's own start-up and frame over plain memory.
extern "C" void torpakFloorStartUp(const uint8_t* file, uint32_t size);
extern "C" void torpakFloorFrame();
extern "C" const uint8_t* torpakFloorFrameWindow();

namespace {

// A started program on a free-running virtual PC: the start-up done, the
// picture decoded, ready for frames.
struct StartedProgram {
    StartedProgram() {
        torpak::loadProgram(pc, file, torpak::ownBuildConstants());
        vpc::VirtualPc::active = &pc;
        torpak::loadProgramImage();
        startUp();
    }
    ~StartedProgram() { vpc::VirtualPc::active = nullptr; }
    const std::shared_ptr<const std::vector<uint8_t>> file = std::make_shared<const std::vector<uint8_t>>(
        fixture::programFile(fixture::encodeRows(fixture::bandedPicture())));
    vpc::VirtualPc pc;
};

void frameOnVirtualPc(benchmark::State& s) {
    StartedProgram program;
    const vpc::Picoseconds start = program.pc.now();
    for (auto _ : s) frame();
    s.counters["virtual_ms_per_frame"] =
        static_cast<double>(program.pc.now() - start) / 1e9 / static_cast<double>(s.iterations());
}
BENCHMARK(frameOnVirtualPc);

void frameFloor(benchmark::State& s) {
    // The same file the virtual PC's program opens, decoded by the same start-up.
    StartedProgram program;
    const std::vector<uint8_t>& file = *program.file;
    torpakFloorStartUp(file.data(), static_cast<uint32_t>(file.size()));
    if (!std::equal(program.pc.frameWindow().begin(), program.pc.frameWindow().end(), torpakFloorFrameWindow())) {
        s.SkipWithError("the floor's start-up left another screen than the virtual PC's");
        return;
    }
    for (auto _ : s) torpakFloorFrame();
}
BENCHMARK(frameFloor);

void loadPictureOnVirtualPc(benchmark::State& s) {
    StartedProgram program;
    for (auto _ : s) loadPicture();
    s.SetItemsProcessed(s.iterations() * pc::screenPixels);
}
BENCHMARK(loadPictureOnVirtualPc)->Unit(benchmark::kMicrosecond);

void scanOutOneRefresh(benchmark::State& s) {
    vpc::VirtualPc pc;
    pc.setVideoMode(videoMode13h);
    const auto picture = fixture::bandedPicture();
    std::copy(picture.begin(), picture.end(), pc.frameWindow().begin());
    for (auto _ : s) pc.advance(vpc::refreshTimePs);
}
BENCHMARK(scanOutOneRefresh)->Unit(benchmark::kMicrosecond);

void refreshToRgb(benchmark::State& s) {
    struct Keep : vpc::Monitor {
        void present(const vpc::Refresh& r) override { last = r; }
        vpc::Refresh last;
    } monitor;
    vpc::VirtualPc pc;
    pc.setMonitor(&monitor);
    pc.setVideoMode(videoMode13h);
    pc.advance(2 * vpc::refreshTimePs);
    std::vector<uint32_t> rgb(pc::screenWidth * pc::scanLines);
    for (auto _ : s) {
        monitor.last.toRgb(rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(refreshToRgb)->Unit(benchmark::kMicrosecond);

}   // namespace

namespace {
// The clock without scan-out: in text mode the beam shows nothing.
void frameOnVirtualPcBeamInTextMode(benchmark::State& s) {
    StartedProgram program;
    program.pc.setVideoMode(videoModeText03h);
    for (auto _ : s) frame();
}
BENCHMARK(frameOnVirtualPcBeamInTextMode);
}   // namespace
BENCHMARK_MAIN();
