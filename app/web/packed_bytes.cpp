/*
 * Turns the FormatError thrown for a refused file into a false return carrying its message;
 * `constants` is assigned only once the read succeeds.
 */
#include "app/web/packed_bytes.h"

#include "formats/error.h"

namespace torpak::web {

bool readPackedConstants(const std::string& name, const std::vector<uint8_t>& bytes, BuildConstants& constants,
                         std::string& error) {
    try {
        constants = formats::readBuildConstants(bytes, name);
        return true;
    } catch (const formats::FormatError& e) {
        error = e.what();
        return false;
    }
}

}   // namespace torpak::web
