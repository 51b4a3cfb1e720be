/*
 * Draws throttled progress, either as one terminal line rewritten in place or as separate log
 * lines. Each update checks the clock against the start and the last drawing, and most of the
 * state exists for that; clearing or destroying the object wipes a drawn bar.
 */
#include "tools/capture/progress.h"

#include <unistd.h>

#include <algorithm>

namespace capture {

namespace {
constexpr auto quietStart = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(100);
constexpr auto lineEvery = std::chrono::seconds(5);
constexpr int barWidth = 40;
}   // namespace

ProgressBar::Form ProgressBar::formFor(std::FILE* stream, bool wanted) {
    if (!wanted) return Form::none;
    return isatty(fileno(stream)) ? Form::bar : Form::lines;
}

// start_ is set by calling clock_, so clock_ must stay declared before it in the class.
ProgressBar::ProgressBar(std::FILE* stream, Form form, std::string label, Clock clock)
    : stream_(stream), form_(form), label_(std::move(label)), clock_(std::move(clock)), start_(clock_()) {}

ProgressBar::~ProgressBar() {
    clear();
}

void ProgressBar::update(double fraction, const std::string& note) {
    if (form_ == Form::none) return;
    const auto now = clock_();
    const auto every = form_ == Form::bar ? redrawEvery : lineEvery;
    // lastDrawn_ means nothing until shown_ is set. With a bar, updates at 0.9 s, 1.0 s, 1.05 s
    // and 1.1 s draw at 1.0 s and 1.1 s.
    if (now - start_ < quietStart || (shown_ && now - lastDrawn_ < every)) return;
    lastDrawn_ = now;
    shown_ = true;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int percent = static_cast<int>(fraction * 100);
    if (form_ == Form::lines) {
        std::fprintf(stream_, "%s: %d%% done, %s\n", label_.c_str(), percent, note.c_str());
    } else {
        // The bar rounds while the percentage truncates: 0.996 fills all 40 places but reads 99%.
        const int filled = static_cast<int>(fraction * barWidth + 0.5);
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(barWidth - filled), '.');
        // The erase to the line's end removes what a longer earlier note left.
        std::fprintf(stream_, "\r[%s] %3d%%  %s\033[K", bar.c_str(), percent, note.c_str());
    }
    std::fflush(stream_);
}

void ProgressBar::clear() {
    if (!shown_ || form_ != Form::bar) return;
    std::fprintf(stream_, "\r\033[K");
    std::fflush(stream_);
    shown_ = false;
}

}   // namespace capture
