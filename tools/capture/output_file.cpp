/*
 * Reads and formats sizes, and writes PNGs and animations whose bytes are charged to the one
 * SizeLimit a capture's outputs share. A PNG is charged whole once it is encoded; an animation is
 * charged after each frame for what its stream has grown by. A charge past the limit throws before
 * the write or the commit, so that file does not appear under its name. foresee() works from the
 * total and the target that earlier charges left behind.
 */
#include "tools/capture/output_file.h"

#include <cstdio>
#include <utility>

#include "formats/gif.h"
#include "formats/png.h"
#include "formats/webp.h"
#include "tools/common/cli.h"

namespace capture {

namespace {

// The multiples of a byte that sizes are given and shown in: thousands, as disks count.
constexpr std::pair<uint64_t, char> byteMultiples[] = {
    {1'000'000'000'000, 'T'}, {1'000'000'000, 'G'}, {1'000'000, 'M'}, {1'000, 'k'}};

}   // namespace

uint64_t parseSize(const std::string& text) {
    // With digits alone the search gives npos, which min() turns into the text's end, so the unit
    // is empty.
    const size_t unitAt = std::min(text.find_first_not_of("0123456789"), text.size());
    const std::string unit = text.substr(unitAt);
    // 0 marks an unknown unit: "5MB" keeps it and is refused below.
    uint64_t scale = unit.empty() ? 1 : 0;
    for (const auto& [multiple, letter] : byteMultiples)
        if (unit == std::string(1, letter) || (letter == 'k' && unit == "K")) scale = multiple;
    constexpr uint64_t most = 1'000'000'000'000'000;
    // Dividing the ceiling first keeps n * scale from overflowing: with T, n may be at most 1000.
    const auto n = scale ? cli::parseUnsigned(text.substr(0, unitAt), most / scale) : std::nullopt;
    if (!n || *n == 0)
        throw cli::usageError("--max-size: '" + cli::shown(text) +
                              "' is not a size from 1 byte to 1000T (e.g. 500M, 4G)");
    return *n * scale;
}

std::string formatSize(uint64_t bytes) {
    // The largest unit that divides exactly wins: 1,500,000 gives "1500 kB", while 1,234,567 falls
    // through to plain digits.
    for (const auto& [multiple, letter] : byteMultiples)
        if (bytes >= multiple && bytes % multiple == 0) return std::to_string(bytes / multiple) + " " + letter + "B";
    std::string digits = std::to_string(bytes);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return digits + (bytes == 1 ? " byte" : " bytes");
}

void SizeLimit::charge(const std::filesystem::path& target, uint64_t bytes) {
    total_ += bytes;
    lastTarget_ = target;
    if (total_ > maxBytes_) refuse("the capture would write more than " + formatSize(maxBytes_));
}

void SizeLimit::foresee(double done, double doneSeconds) {
    // Half a minute of the PC's time shows the animation's own rate.
    constexpr double steadyAfterSeconds = 30;
    if (done <= 0 || done >= 1 || doneSeconds < steadyAfterSeconds || lastTarget_.empty()) return;
    // 300 MB after a tenth of the stretch foretells 3 GB: refused under a 1 GB limit, let pass
    // under 2 GB.
    const double expected = static_cast<double>(total_) / done;
    if (expected <= 2.0 * static_cast<double>(maxBytes_)) return;
    char about[32];
    std::snprintf(about, sizeof about, "%.1f GB", expected / 1e9);
    refuse("at its rate so far the capture would write about " + std::string(about) + ", more than " +
           formatSize(maxBytes_));
}

void SizeLimit::refuse(const std::string& what) const {
    throw cli::outputError(cli::shown(lastTarget_.string()) + ": " + what +
                           " (--max-size); not written, a larger --max-size writes it");
}

void writePng(const std::filesystem::path& path, const formats::Image& image, Outputs& outputs) {
    const std::vector<uint8_t> png = formats::encodePng(image, {}, path.string());
    outputs.limit.charge(path, png.size());
    formats::writeFileAtomically(path.string(), png, outputs.write);
}

// encoder_ is given file_'s stream, so file_ must stay declared before it.
AnimationFile::AnimationFile(const std::filesystem::path& path, int width, int height, Outputs& outputs)
    : file_(path.string(), outputs.write),
      encoder_((cli::pictureFormatOf(path.string()) == cli::PictureFormat::gif
                    ? formats::makeGifEncoder
                    : formats::makeWebpEncoder)(file_.stream(), path.string(), width, height)),
      limit_(outputs.limit) {}

void AnimationFile::add(const formats::Image& image, formats::Picoseconds atPs) {
    encoder_->add(image, atPs);
    count();
}

void AnimationFile::finish(formats::Picoseconds endPs) {
    encoder_->finish(endPs);
    // Counted before the commit, so a charge that throws here still keeps the file from its name.
    count();
    file_.commit();
}

void AnimationFile::count() {
    const long at = std::ftell(file_.stream());
    // A failed ftell() or no growth charges nothing; the test also keeps the unsigned difference
    // below from wrapping.
    if (at < 0 || static_cast<uint64_t>(at) <= counted_) return;
    limit_.charge(file_.target(), static_cast<uint64_t>(at) - counted_);
    counted_ = static_cast<uint64_t>(at);
}

}   // namespace capture
