// The capture runs the program's own code with the layout of the file it is
// given, so the two figures that the packer patches into a finished
// executable are variables here. This definition takes the place of the
// placeholders in picture/layout.cpp: the linker needs no other, and the
// program's code reads them as the volatile objects it declares.
#include <cstdint>

#include "app/capture/program_file.h"

volatile uint32_t pictureOffset = 1064;
volatile int16_t decodeBudget = 15649;

namespace capture {

void usePictureLayout(const PictureLayout& layout) {
    pictureOffset = layout.pictureOffset;
    decodeBudget = layout.decodeBudget;
}

}  // namespace capture
