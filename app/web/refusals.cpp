/*
 * Both functions turn an exception into a bool result, so that their callers need no catch: a
 * FormatError leaves its message in the caller's string, a bad_alloc an empty buffer.
 */
#include "app/web/refusals.h"

#include <new>

#include "formats/error.h"

bool readConstants(formats::ByteView file, const std::string& name, formats::BuildConstants& constants,
                   std::string& problem) {
    try {
        constants = formats::readBuildConstants(file, name);
        return true;
    } catch (const formats::FormatError& e) {
        problem = e.what();
        return false;
    }
}

bool zeroFilled(std::vector<uint8_t>& bytes, size_t size) {
    try {
        bytes.assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        // Assigning a new vector also gives back the old storage, which clear() would keep.
        bytes = std::vector<uint8_t>();
        return false;
    }
}
