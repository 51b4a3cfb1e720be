// The loader: what it puts into a machine, the constants it gives, and what
// it refuses, in its three forms.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <variant>

#include "formats/packed_file.h"
#include "platform/host/launch.h"
#include "tests/fixture.h"

namespace {

torpak::ProgramBytes delivered() {
    std::ifstream in(TORPAK_DELIVERED, std::ios::binary);
    return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>());
}

// The file the machine's program opens as its own, or none.
vpc::MemoryFileStore::Bytes placed(vpc::VirtualPc& pc) {
    vpc::MemoryFileStore* store = pc.fileStore() ? pc.fileStore()->inMemory() : nullptr;
    return store ? store->find(pc::programFileName) : nullptr;
}

TEST(Loader, PlacesThePackedFileAndGivesItsConstants) {
    const torpak::ProgramBytes file = delivered();
    ASSERT_GT(file->size(), 1064u);
    const pc::BuildConstants carried = formats::readBuildConstants(*file, "torpak!.exe");

    vpc::VirtualPc pc;
    EXPECT_EQ(torpak::loadProgram(pc, file, "torpak!.exe"), carried);
    EXPECT_EQ(placed(pc), file);   // the bytes themselves, not a copy

    vpc::VirtualPc again;
    const auto loaded = torpak::tryLoadProgram(again, file);
    ASSERT_TRUE(std::holds_alternative<pc::BuildConstants>(loaded));
    EXPECT_EQ(std::get<pc::BuildConstants>(loaded), carried);
    EXPECT_EQ(placed(again), file);

    // The program finds its picture there: it shows it and waits for a key.
    vpc::VirtualPc run;
    EXPECT_TRUE(torpak::runUntilFirstKeyCheck(run, torpak::loadProgram(run, file)).atFirstCheck);
}

// Known constants are taken as they are and the file is not read: a
// stand-in file with no program in it runs as the test fixture makes it.
TEST(Loader, KnownConstantsPlaceAnyFile) {
    fixture::Stream stream;
    stream.bytes = fixture::encodeRows(fixture::bandedPicture());
    const auto file = std::make_shared<const std::vector<uint8_t>>(
        fixture::programFile(stream.padTo(fixture::exactStreamLength).bytes));
    vpc::VirtualPc pc;
    torpak::loadProgram(pc, file, torpak::ownBuildConstants());
    EXPECT_EQ(placed(pc), file);
    const torpak::StartUp startUp = torpak::runUntilFirstKeyCheck(pc);
    ASSERT_TRUE(startUp.atFirstCheck);
    EXPECT_EQ(std::vector<uint8_t>(startUp.atFirstCheck->screen.begin(),
                                   startUp.atFirstCheck->screen.begin() + pc::screenPixels),
              fixture::bandedPicture());
}

// What the packer did not make is refused naming the file, in one line, the
// same by both forms, and the machine is left as it was.
TEST(Loader, RefusesWhatThePackerDidNotMake) {
    const torpak::ProgramBytes file = delivered();
    const uint32_t at = formats::readBuildConstants(*file, "x").pictureOffset;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string line;   // its start
    } cases[] = {
        {"noise", std::vector<uint8_t>(4000, 0x37), "in.exe: neither an ELF program nor a DOS executable"},
        {"an ELF program whose picture is cut short", std::vector<uint8_t>(file->begin(), file->begin() + at + 100),
         "in.exe: an ELF program with no picture at its pictureOffset " + std::to_string(at) +
             " (not packed?), needs a packed torpak!.exe"},
        {"an ELF program without its picture", std::vector<uint8_t>(file->begin(), file->begin() + at - 128),
         "in.exe: an ELF program with no picture at its pictureOffset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = std::make_shared<const std::vector<uint8_t>>(c.bytes);
        vpc::VirtualPc pc;
        std::string line;
        try {
            torpak::loadProgram(pc, bytes, "in.exe");
            ADD_FAILURE() << "loaded";
        } catch (const formats::Refusal& e) {
            line = e.what();
        }
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(placed(pc), nullptr);
        const auto loaded = torpak::tryLoadProgram(pc, bytes, "in.exe");
        ASSERT_TRUE(std::holds_alternative<formats::Refusal>(loaded));
        EXPECT_EQ(std::get<formats::Refusal>(loaded).what(), line);
        EXPECT_EQ(placed(pc), nullptr);
    }
}

}   // namespace
