// Test fixtures: hand-made program files, and runs of the program on a
// free-running virtual PC with what the tests want to see recorded.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pc/geometry.h"
#include "pc/program.h"
#include "platform/host/launch.h"
#include "platform/host/virtual_pc.h"
#include "tests/support/scratch_dir.h"

namespace fixture {

// The unpacked build carries these placeholders (picture/layout.cpp): a
// stream of exactly exactStreamLength bytes at pictureOffset stops exactly.
constexpr uint32_t pictureOffset = 1064;
constexpr int exactStreamLength = 15650;

constexpr uint8_t initialRamp[16] = {15, 19, 25, 32, 37, 42, 48, 53, 53, 48, 42, 37, 32, 25, 19, 15};

// A run-length stream, built item by item.
class Stream {
public:
    Stream& literal(uint8_t value);              // value < C0h
    Stream& run(uint8_t count, uint8_t value);   // count 0..63
    // Empty runs (C0h, value) up to `length` bytes; a literal 0 for an odd byte.
    Stream& padTo(size_t length);
    size_t size() const { return bytes.size(); }
    std::vector<uint8_t> bytes;
};

// The picture row by row as the program's decoder lays it: 320 bytes a row.
std::vector<uint8_t> encodeRows(const std::vector<uint8_t>& pixels);

// A test picture: diagonal bands of ramp colours in blocks on background 255.
std::vector<uint8_t> bandedPicture();

std::vector<uint8_t> standardTrailer();

// A program file: pictureOffset bytes of stand-in executable and header, the
// stream, then `trailer` (a 769-byte PCX palette unless given).
std::vector<uint8_t> programFile(const std::vector<uint8_t>& stream);
std::vector<uint8_t> programFile(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& trailer);

// A scratch directory that goes away with the object.
class Directory : public testsupport::ScratchDir {
public:
    Directory() : ScratchDir("test") {}
    // Writes programFile(stream, trailer) as NAME.
    void writeProgram(const std::vector<uint8_t>& stream, const std::string& name = pc::programFileName);
    void writeProgram(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& trailer,
                      const std::string& name = pc::programFileName);
};

// What the adapter held at one keystroke check.
using Snapshot = vpc::AdapterSnapshot;

// One run of the program; a keystroke arrives just before check number
// `keyAtCheck` (1 = the first frame's check), put into the buffer as it
// is, or the key `key` is pressed at a virtual time.
struct ProgramRun {
    int keyAtCheck = 0;
    uint16_t keystroke = 0x1E61;   // 'a'
    vpc::Picoseconds keyAtPs = 0;
    vpc::KeyUsage key = vpc::usage::a;
    bool snapshotEveryCheck = false;
    std::function<void(vpc::VirtualPc&)> prepare;   // before the run starts

    // Results.
    vpc::ProcessEnd end;
    std::vector<vpc::Service> services;   // every service call, in order
    std::vector<Snapshot> checks;         // the start of each check (when asked for)
    Snapshot atFirstCheck;
    int keystrokeChecks = 0;
    std::string standardOutput;
    uint8_t videoModeAtEnd = 0;
    std::vector<uint16_t> keysLeft;
    std::array<uint16_t, pc::textCells> textScreen{};
    std::pair<int, int> cursor;
    int filesOpenBeforeExit = -1;
    uint64_t readCalls = 0;
    pc::DacLevels dacAtEnd{};
    std::vector<uint8_t> screenAtEnd;

    // Runs the program until it ends: on `file`, as the loader puts it into
    // the machine (in the built-in layout), or from `dir` on the host's disk.
    ProgramRun& on(const std::vector<uint8_t>& file);
    ProgramRun& in(const std::filesystem::path& dir);

private:
    ProgramRun& run(vpc::VirtualPc& pc);
};

// The index of `service` calls in order.
int countOf(const std::vector<vpc::Service>& services, vpc::Service s);

}   // namespace fixture
