// The made picture as the program shows it, run on the virtual PC and drawn
// as the capture tool draws the screen.
#pragma once

#include <string>

#include "formats/files.h"
#include "formats/packed_file.h"

namespace preview {

// Runs the made program (its picture checked when it was packed) and writes
// into `out` (by its target's name, cli::pictureFormatOf): a .gif of the first seconds after the
// picture is complete (the ramp turning, the bar passing behind the
// shimmer), or a .png of the screen one second after. 640 x 480, the 4:3 the
// VGA shows. Leaves `out` to be committed by the caller. Throws Refusal.
void writePreview(formats::AtomicFile& out, const formats::PackedFile& program);

}   // namespace preview
