// keyprobe.com: ends with the ASCII code of the keystroke waiting in the BIOS
// keyboard buffer (its scan code when it has none), or 0 when none waits.
// The end-to-end test runs it after torpak!.exe to see the key left behind.
// A .COM file: DOS enters at CS:0100h with CS = DS = ES = SS.
#include <stdint.h>

[[noreturn]] void probe();

// The compiled code addresses the stack through ESP: clear its top half.
asm(".section .text.start, \"ax\"\n"
    "    .globl comEntry\n"
    "comEntry:\n"
    "    movzwl %sp, %esp\n"
    "    jmp _Z5probev\n");

void probe() {
    uint16_t ax = 0x0100;
    bool waiting;
    asm volatile("int $0x16" : "+a"(ax), "=@ccnz"(waiting));
    uint8_t code = 0;
    if (waiting) {
        ax = 0x0000;   // AH=00h takes the keystroke, so that nothing after us sees it
        asm volatile("int $0x16" : "+a"(ax));
        code = static_cast<uint8_t>(ax) ? static_cast<uint8_t>(ax) : static_cast<uint8_t>(ax >> 8);
    }
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)));
    __builtin_unreachable();
}
