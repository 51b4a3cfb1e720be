// The program as a process on the virtual PC: its load image and its entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formats/error.h"
#include "pc/program.h"
#include "platform/host/first_key_check.h"
#include "platform/host/virtual_pc.h"

namespace torpak {

// Those of this process's own executable, as it was loaded.
pc::BuildConstants ownBuildConstants();

// The program as the linker placed it in this process: its entry, its
// record and its two build constants. The program's side defines it
// (platform/host/process_image.cpp); the machine copies the record and runs the entry,
// and knows nothing else of the program.
struct ProcessImage {
    void (*entry)();
    void* record;
    size_t recordBytes;
    volatile uint32_t* pictureOffset;
    volatile int16_t* decodeBudget;
};
extern const ProcessImage thisProgram;

// A packed file's bytes, shared with the machine's file store.
using ProgramBytes = std::shared_ptr<const std::vector<uint8_t>>;

// The loader, the one way a packed file gets into a machine: places `file`
// (ELF, MZ, or the PE for Windows and DOS) in the machine's files in memory
// as torpak!.exe, where the program opens itself (whatever the host's disk
// holds is left alone), and gives the build constants it carries
// (formats::readBuildConstants), for launch(pc, constants) to run it with.
// An ELF program must hold a checked picture where its pictureOffset
// points: the packer put it there. Throws formats::Refusal naming `name`
// (as it stands in a message) when the file yields no constants or no
// picture; the machine is then left as it was.
pc::BuildConstants loadProgram(vpc::VirtualPc& pc, ProgramBytes file, const std::string& name = pc::programFileName);
// The same for a file whose constants are already known, read by whoever
// made or checked it: the file is placed and not read again. They are taken
// as they are, wherever they point, for the program to meet as it would on
// a PC: a test's stand-in file, a fuzzer's bytes.
void loadProgram(vpc::VirtualPc& pc, ProgramBytes file, const pc::BuildConstants& known);
// The form that does not throw: the constants, or the refusal.
std::variant<pc::BuildConstants, formats::Refusal> tryLoadProgram(vpc::VirtualPc& pc, ProgramBytes file,
                                                                  const std::string& name = pc::programFileName);

// Loads the program afresh (its record back to the values the executable
// carries, and its build constants) and runs it on `pc` until it ends.
// Without constants, those of this process's own executable.
vpc::ProcessEnd launch(vpc::VirtualPc& pc, const pc::BuildConstants& constants = ownBuildConstants());

// Only the load, for callers that drive the routines one by one
// (benchmarks, tools).
void loadProgramImage(const pc::BuildConstants& constants = ownBuildConstants());

// Runs the program on `pc` until it first checks for a key and ends it there.
struct StartUp {
    vpc::ProcessEnd end;
    std::optional<vpc::AdapterSnapshot> atFirstCheck;   // empty when the program ended before
};
StartUp runUntilFirstKeyCheck(vpc::VirtualPc& pc, const pc::BuildConstants& constants = ownBuildConstants());

}   // namespace torpak
