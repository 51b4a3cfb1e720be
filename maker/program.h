// A decoded picture all the way into a packed program: made into the screen
// the program carries, checked as the packer checks any picture, and packed
// behind the bare executable. The command-line tool and the web page both
// make their programs with this one call.
#pragma once

#include <string>

#include "formats/packed_file.h"
#include "maker/make.h"

namespace maker {

struct MadeProgram {
    MadePicture picture;
    formats::PackedFile program{};
};

// `programs` as the packer takes them: the executable (the Linux ELF, the
// DOS link's ELF32 for dosMz, the Windows PE for windows, named by its path
// in errors) and, for PackFormat::windows, the DOS link; its picture is not
// read: the made one is packed, named `pictureName` in the packed file's
// table. Throws what makePicture throws, and Refusal naming the executable
// when it cannot be packed.
MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        formats::PackInput programs, formats::PackFormat format);

// The DOS program, behind the DOS link's load image laid out already
// (formats::readDosLoadImage): what makeProgram makes of that link with
// PackFormat::dosMz.
MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        const formats::DosLoadImage& dos);

}   // namespace maker
