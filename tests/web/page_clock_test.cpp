// The web page's clock: tied to real time while shown, standing while the
// tab is hidden or a Pause holds the machine, and never racing to catch up.
#include "app/web/page_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using torpak::web::PageClock;
using vpc::Picoseconds;

// A millisecond is 1e9 picoseconds, so ms(500) is 5e11; the cast drops any fraction.
constexpr Picoseconds ms(double m) {
    return static_cast<Picoseconds>(m * 1e9);
}

enum class Step { hide, show, pause, unpause };

struct Event {
    Step step;
    double atMs;
};

struct Case {
    const char* name;
    std::vector<Event> events;   // after restartAt(0, 1000)
    double askedAtMs;
    Picoseconds due;
};

class PageClockCases : public testing::TestWithParam<Case> {};

TEST_P(PageClockCases, DueVirtualTime) {
    const Case& c = GetParam();
    PageClock clock;
    // Ties virtual time 0 to real time 1000 ms, from which the cases count.
    clock.restartAt(0, 1000);
    for (const Event& e : c.events) {
        switch (e.step) {
            case Step::hide:
                clock.setVisible(false, e.atMs);
                break;
            case Step::show:
                clock.setVisible(true, e.atMs);
                break;
            case Step::pause:
                clock.setPaused(true, e.atMs);
                break;
            case Step::unpause:
                clock.setPaused(false, e.atMs);
                break;
        }
    }
    EXPECT_EQ(clock.due(c.askedAtMs), c.due);
}

// Time held is left out: hidden at 1200 and shown at 61200, the clock asked at 61300 gives 200 +
// 100 = 300 ms. Hide and Pause hold separately, so it runs again only when both have ended: 100 ms
// up to 1100, then 10 ms from 7000 to 7010. Asked before its start it gives 0, not a negative
// time.
INSTANTIATE_TEST_SUITE_P(
    Steps, PageClockCases,
    testing::Values(
        Case{"running", {}, 1500, ms(500)}, Case{"beforeTheStart", {}, 900, 0},
        Case{"hiddenStands", {{Step::hide, 1200}}, 9000, ms(200)},
        Case{"shownAgainGoesOnWhereItStood", {{Step::hide, 1200}, {Step::show, 61200}}, 61300, ms(300)},
        Case{"pausedStands", {{Step::pause, 1100}}, 5000, ms(100)},
        Case{"pauseEndsGoesOn", {{Step::pause, 1100}, {Step::unpause, 3100}}, 3150, ms(150)},
        Case{"shownWhilePausedStillStands",
             {{Step::hide, 1100}, {Step::pause, 1500}, {Step::show, 2000}},
             4000,
             ms(100)},
        Case{"bothHoldsEnded",
             {{Step::hide, 1100}, {Step::pause, 1500}, {Step::show, 2000}, {Step::unpause, 7000}},
             7010,
             ms(110)},
        Case{"repeatedHideKeepsTheFirst", {{Step::hide, 1100}, {Step::hide, 5000}, {Step::show, 6000}}, 6001, ms(101)}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The machine is owed maxLagMs beyond its 100 ms instead of the full 4900 ms, and from 5000 on due
// time follows real time again, 10 ms for 10 ms.
TEST(PageClock, ALaggingMachineGivesUpTheTimeBeyondTheLimit) {
    PageClock clock;
    clock.restartAt(0, 0);
    // A stalled tab: 5 s passed while the machine stands at 100 ms.
    clock.limitLag(ms(100), 5000);
    EXPECT_EQ(clock.due(5000), ms(100) + ms(PageClock::maxLagMs));
    EXPECT_EQ(clock.due(5010), ms(100) + ms(PageClock::maxLagMs) + ms(10));
}

// At 100 ms behind the machine is within the limit, so limitLag leaves the due time at 1000 ms.
TEST(PageClock, ASmallLagIsMadeUp) {
    PageClock clock;
    clock.restartAt(0, 0);
    clock.limitLag(ms(900), 1000);
    EXPECT_EQ(clock.due(1000), ms(1000));
}

}   // namespace
