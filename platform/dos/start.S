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
    push %cs
    pop %es                 // the compiler's string instructions take ES = DS
    movzwl %sp, %esp        // the compiled code addresses the stack through ESP
    push $0xa000
    pop %fs                 // FS: the frame window, for the whole run (services.cpp)
    cld
    jmp _Z12programEntryv

    .section .note.GNU-stack, "", @progbits
