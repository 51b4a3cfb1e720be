/* The DOS load image: one 64 KiB segment from offset 0, the start-up code
   first (the header's entry point), then the rest of the code, then the data.
   CS = DS = ES = SS; the header puts the stack behind the image. */
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS {
    . = 0;
    .text : {
        KEEP(*(.text.start))
        KEEP(*(.text._Z12programEntryv))   /* entered by falling through */
        *(.text .text.*)
    }
    .data : {
        *(SORT_BY_ALIGNMENT(.data.*))   /* widest first: no fill between them */
        *(.data .rodata .rodata.*)
        *(.bss .bss.* COMMON)   /* written out as zeros: the image is all there is */
    }
    imageEnd = .;
    /* Nothing runs before programEntry: a static constructor would never be called. */
    .init : { *(.init_array* .ctors* .preinit_array*) }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
ASSERT(startEnd == _Z12programEntryv, "the start-up code must run straight into programEntry")
ASSERT(SIZEOF(.init) == 0, "a static initialiser needs code to run; the DOS build has none")
ASSERT(imageEnd <= 0x10000 - 1024, "the load image and its stack must fit one segment")
