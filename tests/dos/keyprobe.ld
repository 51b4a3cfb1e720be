/* A .COM image: loaded at offset 100h of the PSP's segment, entered at its first byte. */
OUTPUT_ARCH(i386)
ENTRY(comEntry)
SECTIONS {
    . = 0x100;
    .text : { KEEP(*(.text.start)) *(.text .text.*) *(.rodata .rodata.*) *(.data .data.*) *(.bss .bss.*) }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
