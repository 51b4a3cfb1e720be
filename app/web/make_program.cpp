#include "app/web/make_program.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "formats/error.h"
#include "maker/image.h"
#include "maker/program.h"

namespace torpak::web {

bool makeDosProgram(const std::string& name, const std::vector<uint8_t>& file, const formats::Bytes& dosElf,
                    MadeDosProgram& made, std::string& problem) {
    try {
        formats::Image picture;
        std::string why;
        if (!maker::decodePicture(file, picture, why)) {
            // Neither kind of file the page takes: say so for both.
            problem = why.starts_with("not a picture")
                          ? name + ": neither an ELF program nor a DOS executable, and " + why
                          : name + ": " + why;
            return false;
        }
        maker::MadeProgram program = maker::makeProgram(picture, maker::MakeOptions{}, name, dosElf, "torpak-dos.elf",
                                                        formats::PackFormat::dosMz);
        made.program = std::move(program.program.bytes);
        made.constants = program.program.buildConstants;
        made.compressedBytes = program.picture.compressedBytes;
        made.colourError = program.picture.colourError;
        return true;
    } catch (const std::bad_alloc&) {
        problem = name + ": too large for this page's memory";
    } catch (const formats::FormatError& e) {
        problem = name + ": " + e.what();
    } catch (const std::exception& e) {
        problem = name + ": cannot be made into a program: " + e.what();
    }
    return false;
}

}   // namespace torpak::web
