// The web page's clock: virtual time tied to the page's real time
// (performance.now(), in milliseconds) while the tab is shown and no Pause
// holds the machine. Stopped, it stands; started again, it goes on from
// where it stood, so the machine never races to catch up.
#pragma once

#include "platform/host/cost_model.h"

namespace torpak::web {

class PageClock {
public:
    // How far the machine may lag behind real time before the clock gives
    // the time up instead (a slow device, a stalled tab).
    static constexpr double maxLagMs = 250;

    // The virtual time due at real time `realMs`.
    vpc::Picoseconds due(double realMs) const;
    bool running() const { return visible_ && !paused_; }

    void setVisible(bool visible, double realMs) { hold(visible_, visible, realMs); }
    void setPaused(bool paused, double realMs) { hold(paused_, paused, realMs); }

    // The machine stands at `nowPs` at real time `realMs`: from there on the
    // clock counts from it. Used at a new run, and when the machine lags by
    // more than maxLagMs.
    void restartAt(vpc::Picoseconds nowPs, double realMs);
    // Gives up lag beyond maxLagMs for a machine standing at `nowPs`.
    void limitLag(vpc::Picoseconds nowPs, double realMs);

private:
    void hold(bool& flag, bool value, double realMs);

    vpc::Picoseconds basePs_ = 0;   // virtual time due at baseMs_ (or standing, when stopped)
    double baseMs_ = 0;
    bool visible_ = true;
    bool paused_ = false;
};

}   // namespace torpak::web
