// The moment a program's start-up is over: its first keystroke check. An
// observer that keeps the adapter as it stood then and, if asked, ends the run.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host/virtual_pc.h"

namespace vpc {

// The adapter as it stood at one moment of a run.
struct AdapterSnapshot {
    std::vector<uint8_t> screen;   // the frame window, all 65536 bytes
    pc::DacLevels dac{};
    Picoseconds atPs = 0;
};
AdapterSnapshot snapshotAdapter(VirtualPc& pc);

// Watches a run for the first keystroke check (for torpak: the picture
// decoded, no bar drawn yet) and keeps the adapter of then. It ends the run
// there, or lets it go on.
class FirstKeyCheck : public ServiceObserver {
public:
    enum class Then { stop, goOn };
    explicit FirstKeyCheck(Then then = Then::stop) : then_(then) {}
    void serviceCalled(Service service, VirtualPc& pc) override;
    // Empty until the check came (a program may end before it).
    const std::optional<AdapterSnapshot>& snapshot() const { return snapshot_; }

private:
    Then then_;
    std::optional<AdapterSnapshot> snapshot_;
};

}   // namespace vpc
