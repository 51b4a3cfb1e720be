// The loader of another packed file: apart from launch.cpp, so that a
// program that only runs itself (the Windows one) links no file formats.
#include "formats/packed_file.h"
#include "formats/pcx.h"
#include "platform/host/file_store.h"
#include "platform/host/launch.h"

namespace torpak {

namespace {

// Puts `file` into the machine's files in memory as torpak!.exe, where the
// program opens itself: whatever the host's disk holds is left alone.
void placeProgramFile(vpc::VirtualPc& pc, ProgramBytes file) {
    vpc::MemoryFileStore* store = pc.fileStore() ? pc.fileStore()->inMemory() : nullptr;
    if (!store) {
        auto memory = std::make_shared<vpc::MemoryFileStore>();
        store = memory.get();
        pc.setFileStore(std::move(memory));
    }
    store->put(pc::programFileName, std::move(file));
}

}   // namespace

pc::BuildConstants loadProgram(vpc::VirtualPc& pc, ProgramBytes file, const std::string& name) {
    const pc::BuildConstants constants = formats::readBuildConstants(*file, name);
    // An ELF program's symbols name a place for the picture; only the
    // packer puts one there (a DOS or Windows file's reader checks its own).
    if (formats::packedKindOf(*file) == formats::PackedKind::elf) {
        const uint32_t at = constants.pictureOffset;
        bool pictureThere = at >= formats::pcxHeaderBytes && at <= file->size();
        try {
            if (pictureThere)
                formats::checkPicture(formats::ByteView(*file).subspan(at - formats::pcxHeaderBytes), name);
        } catch (const formats::Refusal&) {
            pictureThere = false;   // refused below, for what the file is rather than for its picture
        }
        if (!pictureThere)
            formats::refuse(name, {"an ELF program with no picture at its pictureOffset ", at,
                                   " (not packed?), needs a packed ", pc::programFileName});
    }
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
