/*
 * Builds program files byte by byte and runs them on a virtual PC, gathering what each run shows.
 * Pixels become a run-length stream, which is laid at pictureOffset with a palette behind it and
 * then kept in memory or written to disk. During a run a Recorder fills the ProgramRun from the
 * machine's service calls; the final state is copied out once the launch returns, before the
 * machine goes away. Services and check counts are not reset, so each run needs a fresh
 * ProgramRun.
 */
#include "tests/fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "formats/pcx.h"
#include "pc/geometry.h"
#include "pc/palette.h"

namespace fixture {

Stream& Stream::literal(uint8_t value) {
    // From C0h on a byte is read as a run count, so such a value has to be written as run(1,
    // value).
    if (value >= 0xC0) throw std::invalid_argument("a literal must lie below C0h");
    bytes.push_back(value);
    return *this;
}

Stream& Stream::run(uint8_t count, uint8_t value) {
    // The count has six bits. 64 would vanish into the C0h mark and be written as an empty run.
    if (count > 63) throw std::invalid_argument("a run holds at most 63 bytes");
    bytes.push_back(static_cast<uint8_t>(0xC0 | count));
    bytes.push_back(value);
    return *this;
}

Stream& Stream::padTo(size_t length) {
    while (bytes.size() + 2 <= length) run(0, 0xEE);
    // From 5 bytes to 8, one empty run reaches 7 and this literal the last byte. Unlike the runs,
    // it adds a pixel.
    if (bytes.size() < length) literal(0);
    return *this;
}

std::vector<uint8_t> encodeRows(const std::vector<uint8_t>& pixels) {
    formats::Bytes stream;
    // Each row is encoded by itself, so no run crosses into the next. The pixels must be whole
    // rows, as 320 are taken from every row's start.
    for (size_t row = 0; row * pc::screenWidth < pixels.size(); ++row)
        formats::encodeLine(&pixels[row * pc::screenWidth], pc::screenWidth, stream);
    return stream;
}

std::vector<uint8_t> bandedPicture() {
    // Blocks are 20 by 10 pixels, and every third diagonal is coloured with 16 to 31. At x = 40, y
    // = 10 the sum is 3, giving 16 + 12 = 28.
    std::vector<uint8_t> pixels(pc::screenPixels);
    for (int y = 0; y < pc::screenHeight; ++y)
        for (int x = 0; x < pc::screenWidth; ++x)
            pixels[y * pc::screenWidth + x] =
                (x / 20 + y / 10) % 3 == 0 ? static_cast<uint8_t>(16 + ((x + y) / 4) % 16) : 255;
    return pixels;
}

std::vector<uint8_t> standardTrailer() {
    std::vector<uint8_t> trailer{0x0C};
    for (uint8_t level : pc::vgaDefaultPalette()) trailer.push_back(pc::dacLevelTo8Bit(level));
    return trailer;
}

void Directory::writeProgram(const std::vector<uint8_t>& stream, const std::string& name) {
    writeProgram(stream, standardTrailer(), name);
}

std::vector<uint8_t> programFile(const std::vector<uint8_t>& stream) {
    return programFile(stream, standardTrailer());
}

std::vector<uint8_t> programFile(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& trailer) {
    std::vector<uint8_t> file(pictureOffset + stream.size() + trailer.size(), 0x90);
    std::copy(stream.begin(), stream.end(), file.begin() + pictureOffset);
    std::copy(trailer.begin(), trailer.end(),
              file.begin() + pictureOffset + static_cast<std::ptrdiff_t>(stream.size()));
    return file;
}

void Directory::writeProgram(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& trailer,
                             const std::string& name) {
    const std::vector<uint8_t> file = programFile(stream, trailer);
    std::ofstream out(path() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) throw std::runtime_error("cannot write the program file");
}

namespace {

class Recorder : public vpc::ServiceObserver {
public:
    explicit Recorder(ProgramRun& run) : run_(run) {}
    void serviceCalled(vpc::Service s, vpc::VirtualPc& pc) override {
        run_.services.push_back(s);
        if (s == vpc::Service::terminate) {
            run_.filesOpenBeforeExit = pc.openFiles();
            return;
        }
        if (s != vpc::Service::keystrokeCheck) return;
        // Counted before the comparisons below, so the first check is number 1 and a keyAtCheck of
        // 0 matches none.
        ++run_.keystrokeChecks;
        if (run_.keystrokeChecks == 1) run_.atFirstCheck = vpc::snapshotAdapter(pc);
        if (run_.snapshotEveryCheck) run_.checks.push_back(vpc::snapshotAdapter(pc));
        if (run_.keyAtCheck == run_.keystrokeChecks) pc.keyboard().push(run_.keystroke);
    }

private:
    ProgramRun& run_;
};

}   // namespace

ProgramRun& ProgramRun::on(const std::vector<uint8_t>& file) {
    vpc::VirtualPc pc;
    torpak::loadProgram(pc, std::make_shared<const std::vector<uint8_t>>(file), torpak::ownBuildConstants());
    return run(pc);
}

ProgramRun& ProgramRun::in(const std::filesystem::path& dir) {
    vpc::VirtualPc pc;
    pc.setCurrentDirectory(dir);
    return run(pc);
}

ProgramRun& ProgramRun::run(vpc::VirtualPc& pc) {
    // The recorder lives only as long as this call, so the machine must not run again afterwards.
    Recorder recorder(*this);
    pc.setObserver(&recorder);
    if (keyAtPs != 0) {
        pc.scheduleKey(keyAtPs, key, true);
        pc.scheduleKey(keyAtPs, key, false);
    }
    if (prepare) prepare(pc);
    end = torpak::launch(pc);
    standardOutput = pc.standardOutput();
    videoModeAtEnd = pc.videoMode();
    keysLeft = pc.keyboard().contents();
    textScreen = pc.textScreen();
    cursor = pc.cursor();
    readCalls = pc.readCalls();
    dacAtEnd = pc.dac();
    screenAtEnd.assign(pc.frameWindow().begin(), pc.frameWindow().end());
    return *this;
}

int countOf(const std::vector<vpc::Service>& services, vpc::Service s) {
    int n = 0;
    for (vpc::Service x : services) n += x == s;
    return n;
}

}   // namespace fixture
