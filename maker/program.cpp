/*
 * Makes the picture, then packs its PCX bytes with an executable. Both overloads go through
 * withPicture, which fills in the picture's fields of the pack input; they differ in the packer
 * they call and in where the executable comes from.
 */
#include "maker/program.h"

#include <utility>

#include "formats/error.h"

namespace maker {

namespace {

// `in` with the made picture, checked as the packer checks any picture.
formats::PackInput withPicture(formats::PackInput in, const MadePicture& made, const MakeOptions& options,
                               const std::string& pictureName) {
    if (options.progress) options.progress("packing", 0);
    // These assignments replace any picture the caller's input named or held.
    in.picturePath = pictureName;
    in.picture = made.pcx;
    in.pictureLayout = formats::checkPicture(made.pcx, "the made picture fails its own check");
    return in;
}

}   // namespace

MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        formats::PackInput programs, formats::PackFormat format) {
    MadeProgram made{.picture = makePicture(picture, options)};
    // Needs the finished picture, so a refusal in makePicture comes before any packing.
    made.program = formats::pack(withPicture(std::move(programs), made.picture, options, pictureName), format);
    return made;
}

MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        const formats::DosLoadImage& dos) {
    MadeProgram made{.picture = makePicture(picture, options)};
    // The input starts empty because the executable comes in `dos`.
    made.program = formats::packDos(dos, withPicture({}, made.picture, options, pictureName));
    return made;
}

}   // namespace maker
