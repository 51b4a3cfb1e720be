// The made picture as the program shows it, run on the virtual PC and drawn
// as the capture tool draws the screen.
#pragma once

#include <string>

#include "formats/bytes.h"
#include "formats/files.h"

namespace preview {

// Runs the program on `pcx` (a checked 320 x 200 PCX) and writes into `out`
// (by its target's name): a .gif of the first seconds after the picture is
// complete (the ramp turning, the bar passing behind the shimmer), or a .png
// of the screen one second after. 640 x 480, the 4:3 the VGA shows. Leaves
// `out` to be committed by the caller. Throws FormatError.
void writePreview(formats::AtomicFile& out, formats::ByteView pcx);

// True for the names writePreview takes.
bool previewNameAllowed(const std::string& path);

}   // namespace preview
