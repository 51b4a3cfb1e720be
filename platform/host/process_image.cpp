// The program as the virtual PC's loader finds it in this process: its entry,
// its record and its build constants, as the linker placed them. The host
// builds link it; the DOS build has a real loader, DOS.
#include "core/program.h"
#include "picture/picture.h"
#include "platform/host/launch.h"
#include "state/state.h"

constinit const torpak::ProcessImage torpak::thisProgram{programEntry, &state, sizeof state, &pictureOffset,
                                                         &decodeBudget};
