// torpak-pack-probe DIR OUT: runs the program on the virtual PC with DOS's
// current directory at DIR, as torpak!.exe runs, and stops it when the frame
// loop first looks for a key: the picture is decoded, no bar is drawn yet.
// Writes the 65536 frame window bytes and the 768 DAC levels to OUT.
// Its two build constants are placeholders until a test patches them.
#include <cstdio>
#include <vector>

#include "app/launch.h"

namespace {

class FirstKeyCheck : public vpc::ServiceObserver {
public:
    void serviceCalled(vpc::Service service, vpc::VirtualPc& pc) override {
        if (service != vpc::Service::keystrokeCheck || captured) return;
        screen.assign(pc.frameWindow().begin(), pc.frameWindow().end());
        screen.insert(screen.end(), pc.dac().begin(), pc.dac().end());
        captured = true;
        pc.requestBreak();
    }
    bool captured = false;
    std::vector<uint8_t> screen;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: torpak-pack-probe DIR OUT\n");
        return 2;
    }
    vpc::VirtualPc pc;
    pc.setCurrentDirectory(argv[1]);
    FirstKeyCheck observer;
    pc.setObserver(&observer);
    const vpc::ProcessEnd end = torpak::launch(pc);
    if (!observer.captured) {
        std::fprintf(stderr, "torpak-pack-probe: the program ended with code %d before its frame loop: %s\n",
                     end.returnCode, pc.standardOutput().c_str());
        return 3;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(observer.screen.data(), 1, observer.screen.size(), out) != observer.screen.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "torpak-pack-probe: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
