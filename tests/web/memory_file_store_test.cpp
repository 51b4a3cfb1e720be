// The web page's DOS files, held in memory: opened by name whatever its case,
// read through the same services, kept by an open handle when replaced.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/host/file_store.h"
#include "platform/host/virtual_pc.h"

using namespace vpc;

namespace {

// Wraps the contents in a shared pointer to const, so holders can share one unchanging copy.
MemoryFileStore::Bytes bytes(std::vector<uint8_t> v) {
    return std::make_shared<const std::vector<uint8_t>>(std::move(v));
}

}   // namespace

TEST(MemoryFiles, OpenByDosNameOrGiveFileNotFound) {
    auto store = std::make_shared<MemoryFileStore>();
    store->put("torpak!.exe", bytes({1, 2, 3}));
    VirtualPc pc;
    pc.setFileStore(store);
    struct Case {
        const char* name;
        bool opens;
        uint16_t result;
    };
    // On success the result is the handle, 5 because DOS gives 0 to 4 to its standard devices; on
    // failure it is the error code, 2 for file not found.
    const Case cases[] = {{"torpak!.exe", true, 5},
                          {"TORPAK!.EXE", true, 5},
                          {"Torpak!.Exe", true, 5},
                          {"torpak.exe", false, 2},
                          {"", false, 2}};
    for (const Case& c : cases) {
        uint16_t handle = 0xFFFF;
        EXPECT_EQ(pc.openFile(c.name, handle), c.opens) << c.name;
        EXPECT_EQ(handle, c.result) << c.name;
        // Frees handle 5, which the next case that opens expects to get again.
        if (c.opens) pc.closeFile(handle);
    }
}

TEST(MemoryFiles, SeekAndReadStayInsideTheFile) {
    auto store = std::make_shared<MemoryFileStore>();
    store->put("f", bytes({10, 11, 12, 13}));
    VirtualPc pc;
    pc.setFileStore(store);
    uint16_t handle = 0;
    ASSERT_TRUE(pc.openFile("f", handle));
    struct Case {
        uint32_t seek;
        uint16_t count;
        uint16_t got;
        uint8_t first;
    };
    // Seeking to 2 and asking for 4 gets the last two bytes, 12 and 13; at or past the end a read
    // gets 0 and the buffer keeps its AA.
    const Case cases[] = {{0, 1, 1, 10}, {2, 4, 2, 12}, {4, 1, 0, 0xAA}, {0xFFFFFFFF, 1, 0, 0xAA}};
    for (const Case& c : cases) {
        uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        // Counts from the start of the file, so no case depends on where the one before stopped
        // reading.
        pc.moveFilePointer(handle, c.seek);
        EXPECT_EQ(pc.readFile(handle, buffer, c.count), c.got) << c.seek;
        EXPECT_EQ(buffer[0], c.first) << c.seek;
        EXPECT_EQ(buffer[c.got], 0xAA) << "nothing is written past what was read";
    }
}

TEST(MemoryFiles, AnOpenFileKeepsItsBytesWhenTheStoreDropsThem) {
    auto store = std::make_shared<MemoryFileStore>();
    store->put("f", bytes({7, 8}));
    VirtualPc pc;
    pc.setFileStore(store);
    uint16_t handle = 0;
    ASSERT_TRUE(pc.openFile("f", handle));
    // Removed under the other case of its name: the open handle still reads both bytes, while a
    // new open fails.
    store->remove("F");
    uint8_t buffer[2] = {};
    EXPECT_EQ(pc.readFile(handle, buffer, 2), 2);
    EXPECT_EQ(buffer[1], 8);
    uint16_t again = 0;
    EXPECT_FALSE(pc.openFile("f", again));
    EXPECT_EQ(again, dosFileNotFound);
}
