/* The system ROM is linked for $C00000, where the board shows it. */
OUTPUT_FORMAT("elf32-m68k")
ENTRY(_start)
SECTIONS
{
    . = 0xC00000;
    .text : { *(.text) *(.rodata*) }
    /DISCARD/ : { *(.data) *(.bss) *(.comment) *(.note*) }
}
