// Writes the synthetic PE of tests/windows/test_pe.h to a file: the Windows
// program the DOS checks pack when no mingw-w64 compiler builds a real one.
// Usage: torpak-write-test-pe FILE
#include <cstdio>

#include "formats/error.h"
#include "formats/files.h"
#include "tests/windows/test_pe.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: torpak-write-test-pe FILE\n");
        return 2;
    }
    try {
        formats::writeFileAtomically(argv[1], testpe::TestPe{}.build(), {});
    } catch (const formats::Refusal& e) {
        std::fprintf(stderr, "torpak-write-test-pe: %s\n", e.what());
        return 1;
    }
    return 0;
}
