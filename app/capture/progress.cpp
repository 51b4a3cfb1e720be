/*
 * Draws a one-line progress bar by overwriting the same terminal line. update() can be called
 * freely, since it returns early until quietStart has passed and then limits redraws to one per
 * redrawEvery. shown_ records that a bar is on the line, so clear() writes only when there is one
 * to wipe.
 */
#include "app/capture/progress.h"

#include <unistd.h>

#include <algorithm>

namespace capture {

namespace {
constexpr auto quietStart = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(100);
constexpr int barWidth = 40;
}   // namespace

ProgressBar::ProgressBar(std::FILE* stream, bool wanted)
    : stream_(stream), enabled_(wanted && isatty(fileno(stream))), start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
    clear();
}

void ProgressBar::update(double fraction, const std::string& note) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < quietStart || (shown_ && now - lastDrawn_ < redrawEvery)) return;
    lastDrawn_ = now;
    shown_ = true;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The bar rounds while the percentage truncates: 0.995 fills all 40 cells but reads 99%.
    const int filled = static_cast<int>(fraction * barWidth + 0.5);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(barWidth - filled), '.');
    // The closing escape erases to the end of the line, or the tail of a longer earlier note would
    // remain.
    std::fprintf(stream_, "\r[%s] %3d%%  %s\033[K", bar.c_str(), static_cast<int>(fraction * 100), note.c_str());
    std::fflush(stream_);
}

void ProgressBar::clear() {
    if (!shown_) return;
    std::fprintf(stream_, "\r\033[K");
    std::fflush(stream_);
    shown_ = false;
}

}   // namespace capture
