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
// there, or passes every service on to `next` and lets the run go on.
class FirstKeyCheck : public ServiceObserver {
public:
    enum class Then { stop, goOn };
    explicit FirstKeyCheck(Then then = Then::stop, ServiceObserver* next = nullptr) : then_(then), next_(next) {}
    void serviceCalled(Service service, VirtualPc& pc) override;
    // Empty until the check came (a program may end before it).
    const std::optional<AdapterSnapshot>& snapshot() const { return snapshot_; }

private:
    Then then_;
    ServiceObserver* next_;
    std::optional<AdapterSnapshot> snapshot_;
};

}   // namespace vpc
