/* Test programs for the board: one segment at PROGRAM_ADDRESS (the load address, or the link address
   for programs that move themselves there), entered at `start`. */
#include <memory_map.h>

ENTRY(start)

SECTIONS
{
    . = PROGRAM_ADDRESS;
    .text : {
        KEEP(*(.text.start))
        *(.text*)
        *(.rodata*)
        *(.data*)
        *(.bss*)
        program_end = .;
    }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.gnu.attributes) *(.comment) *(.note*) }
}
