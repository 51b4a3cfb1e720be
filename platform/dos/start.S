// Start-up of the DOS build, at the first byte of the load image.
// The MZ loader enters here with CS:IP = load segment:0 and SS:SP = load
// segment:top of the stack behind the image (from our header); DS and ES
// still point at the PSP.
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    push %cs
    pop %ds                 // the data lies in the image: DS = CS
    // Up to is386 every instruction runs on an 8086 (no 386 prefix yet): FLAGS
    // bits 12-15 read back all set on an 8086/186, all clear on a 286 in real
    // mode; a 386 keeps bit 15 clear and some of bits 12-14 (IOPL, NT) set.
    pushf
    mov $0x7000, %ax
    push %ax
    popf
    pushf
    pop %ax
    popf                    // the loader's flags back
    and $0xf0, %ah          // SF: bit 15 stuck on; ZF: 12-15 stuck off
    jg is386
    mov $needs386, %dx
    mov $0x09, %ah
    int $0x21
    mov $0x4c01, %ax        // return code 1
    int $0x21
is386:
    push %cs
    pop %es                 // the compiler's string instructions take ES = DS
    movzwl %sp, %esp        // the compiled code addresses the stack through ESP
    push $0xa000
    pop %fs                 // FS: the frame window, for the whole run (services.cpp)
    cld
    .globl startEnd
startEnd:                   // programEntry follows here (torpak.ld)

    .section .rodata.needs386, "a"
needs386:
    .ascii "torpak!.exe needs a 386\r\n$"

    .section .note.GNU-stack, "", @progbits
