/*
 * Copies the adapter's state when the first keystroke check is reported.
 */
#include "platform/host/first_key_check.h"

namespace vpc {

AdapterSnapshot snapshotAdapter(VirtualPc& pc) {
    return {std::vector<uint8_t>(pc.frameWindow().begin(), pc.frameWindow().end()), pc.dac(), pc.now()};
}

void FirstKeyCheck::serviceCalled(Service service, VirtualPc& pc) {
    // A filled snapshot_ makes later checks pass without effect.
    if (service == Service::keystrokeCheck && !snapshot_) {
        snapshot_ = snapshotAdapter(pc);
        if (then_ == Then::stop) pc.requestBreak();
    }
}

}   // namespace vpc
