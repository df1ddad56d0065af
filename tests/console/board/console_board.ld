/* The console's board program: one loadable segment at the load address, code first, then the two
   message items and the program's own texts. The stack is plain RAM above the image. */
ENTRY(board_entry)

PHDRS
{
    image PT_LOAD FLAGS(5);
}

SECTIONS
{
    . = 0x80060000;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    } :image
    .rodata : {
        KEEP(*(SORT(.rodata.messages.*)))
        *(.rodata .rodata.*)
    } :image
    ASSERT(SIZEOF(.rodata) > 0, "the console's message items are missing")
    .data : { *(.data .data.* .sdata .sdata.*) } :image
    ASSERT(SIZEOF(.data) == 0, "the console keeps no writable data")
    .bss : { *(.bss .bss.* .sbss .sbss.* COMMON) }
    ASSERT(SIZEOF(.bss) == 0, "the console keeps no writable data")

    __board_stack_top = ALIGN(ADDR(.rodata) + SIZEOF(.rodata), 16) + 0x2000;

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note .note.*)
        *(.eh_frame) *(.mdebug.*)
    }
}
