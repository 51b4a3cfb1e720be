// The program as a process on the virtual PC: its load image and its entry.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/packed_file.h"
#include "platform/host/virtual_pc.h"

namespace torpak {

// The two build constants a packed executable carries.
using BuildConstants = formats::BuildConstants;

// Those of this process's own executable, as it was loaded.
BuildConstants ownBuildConstants();

// Loads the program afresh (its record back to the values the executable
// carries, and its build constants) and runs it on `pc` until it ends.
// Without constants, those of this process's own executable.
vpc::ProcessEnd launch(vpc::VirtualPc& pc);
vpc::ProcessEnd launch(vpc::VirtualPc& pc, const BuildConstants& constants);

// Only the load, for callers that drive the routines one by one
// (benchmarks, tools).
void loadProgramImage();
void loadProgramImage(const BuildConstants& constants);

// The adapter as it stood at one moment of a run.
struct AdapterSnapshot {
    std::vector<uint8_t> screen;   // the frame window, all 65536 bytes
    vpc::DacLevels dac{};
    vpc::Picoseconds atPs = 0;
};
AdapterSnapshot snapshotAdapter(vpc::VirtualPc& pc);

// Watches a run for the program's first keystroke check, when start-up is
// done (the picture decoded, no bar drawn yet), and keeps the adapter of then.
// It ends the run there, or passes every service on to `next` and lets it go on.
class FirstKeyCheck : public vpc::ServiceObserver {
public:
    enum class Then { stop, goOn };
    explicit FirstKeyCheck(Then then = Then::stop, vpc::ServiceObserver* next = nullptr) : then_(then), next_(next) {}
    void serviceCalled(vpc::Service service, vpc::VirtualPc& pc) override;
    // Empty until the check came (the program may end before: no own file).
    const std::optional<AdapterSnapshot>& snapshot() const { return snapshot_; }

private:
    Then then_;
    vpc::ServiceObserver* next_;
    std::optional<AdapterSnapshot> snapshot_;
};

// Runs the program on `pc` until it first checks for a key and ends it there.
struct StartUp {
    vpc::ProcessEnd end;
    std::optional<AdapterSnapshot> atFirstCheck;   // empty when the program ended before
};
StartUp runUntilFirstKeyCheck(vpc::VirtualPc& pc);
StartUp runUntilFirstKeyCheck(vpc::VirtualPc& pc, const BuildConstants& constants);

}   // namespace torpak
