// The loader of another packed file: apart from launch.cpp, so that a
// program that only runs itself (the Windows one) links no file formats.
#include "formats/packed_file.h"
#include "platform/host/launch.h"

namespace torpak {

pc::BuildConstants loadProgram(vpc::VirtualPc& pc, ProgramBytes file, const std::string& name) {
    const pc::BuildConstants constants = formats::readBuildConstants(*file, name);
    placeProgramFile(pc, std::move(file));
    return constants;
}

void loadProgram(vpc::VirtualPc& pc, ProgramBytes file, const pc::BuildConstants&) {
    placeProgramFile(pc, std::move(file));
}

std::variant<pc::BuildConstants, formats::Refusal> tryLoadProgram(vpc::VirtualPc& pc, ProgramBytes file,
                                                                  const std::string& name) {
    try {
        return loadProgram(pc, std::move(file), name);
    } catch (const formats::Refusal& refusal) {
        return refusal;
    }
}

}   // namespace torpak
