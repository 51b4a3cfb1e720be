// The machine's keys: what its keyboard interrupt does with each key a front
// end or a scripted run plays, the Pause that holds the machine inside it,
// and the host's hold.
#include "platform/host/virtual_pc.h"

namespace vpc {

namespace {
constexpr double holdWakeMs = 50;   // how often a held machine looks at its host
}

void VirtualPc::keyDown(KeyUsage key, bool repeat) {
    const KeyPress p = keyInterrupt_.press(key, repeat);
    if (paused_) {
        // Inside the interrupt until a key other than a shift key; that key is swallowed.
        if (p.effect == KeyEffect::breakKey) requestBreak();
        if (p.effect == KeyEffect::breakKey || (!repeat && endsPause(key))) setPaused(false);
        return;
    }
    switch (p.effect) {
        case KeyEffect::keystroke:
            keyboard_.push(p.keystroke);   // typematic repeats too; a full buffer drops the key
            break;
        case KeyEffect::breakKey:
            if (running_) requestBreak();   // DOS ends the program; with none, nothing happens
            break;
        case KeyEffect::pause:
            if (!repeat && running_) setPaused(true);
            break;
        default:
            break;
    }
}

void VirtualPc::keyUp(KeyUsage key) {
    const KeyPress p = keyInterrupt_.release(key);
    // An Alt+keypad code is buffered as Alt goes up; one typed in a Pause is lost.
    if (p.effect == KeyEffect::keystroke && !paused_) keyboard_.push(p.keystroke);
}

void VirtualPc::pause(bool paused) {
    if (running_ || !paused) setPaused(paused);
}

void VirtualPc::setPaused(bool paused) {
    setHold(paused_, paused);
}

void VirtualPc::setHostHold(bool hold) {
    setHold(hostHold_, hold);
}

void VirtualPc::setHold(bool& hold, bool on) {
    const bool wasHeld = held();
    hold = on;
    if (held() != wasHeld && monitor_) monitor_->heldChanged(held());
}

void VirtualPc::holdWhileHeld() {
    // A scripted run's clock runs through its Pause (runEvents).
    if (!held() || runsThroughPause()) return;
    // No clock, no beam: the host is looked at until the hold ends or a break comes.
    while (held() && !breakRequested_) {
        if (pacer_) pacer_->clock().waitUntil(pacer_->clock().nowMs() + holdWakeMs);
        if (monitor_) monitor_->poll(*this);
        if (!pacer_ && !monitor_) break;   // nothing could ever end it
    }
    setPaused(false);
    if (pacer_) pacer_->restart(nowPs_);   // the time held is not made up
}

}   // namespace vpc
