/* The game's 5 MB program image: the first megabyte at $000000, then four
   one-megabyte banks that all show at $200000, one at a time. */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(game_entry)
SECTIONS
{
    .text 0x000000 : {
        KEEP(*(.vectors))
        *(.text*)
        *(.rodata*)
        . = ALIGN(2);
    }
    .bss 0x100000 (NOLOAD) : {
        __bss_start = .;
        *(.bss*) *(COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }
    .ramcode 0x10E000 : AT(LOADADDR(.text) + SIZEOF(.text)) {
        __ramcode_start = .;
        *(.ramcode)
        . = ALIGN(2);
        __ramcode_end = .;
    }
    __ramcode_load = LOADADDR(.ramcode);
    ASSERT(LOADADDR(.ramcode) + SIZEOF(.ramcode) <= 0x100000, "the fixed program ROM is full")
    ASSERT(__bss_end <= 0x10E000, "the variables run into the work-RAM code")
    /* Nothing copies initialised variables into RAM: there must be none. */
    .data 0x10E800 (NOLOAD) : { *(.data*) }
    ASSERT(SIZEOF(.data) == 0, "initialised variables are not supported; set them in code")

    .bank0 0x200000 : AT(0x100000) { KEEP(*(.bank0)) }
    .bank1 0x200000 : AT(0x200000) { KEEP(*(.bank1)) }
    .bank2 0x200000 : AT(0x300000) { KEEP(*(.bank2)) }
    .bank3 0x200000 : AT(0x400000) { KEEP(*(.bank3)) }
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
