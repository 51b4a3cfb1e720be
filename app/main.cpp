// torpak!.exe: the program on the virtual PC.
#include <cstdio>

#include "app/launch.h"

int main() {
    vpc::VirtualPc pc;
    pc.echoStandardOutput(stdout);
    const vpc::ProcessEnd end = torpak::launch(pc);
    return end.returnCode;
}
