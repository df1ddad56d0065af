/* The demo kernel, linked to run where the loader writes and enters a kernel. The seal is the image's
   last word: the build fills it with the CRC-32 of every byte before it. */
#include "memory_map.h"

ENTRY(demo_entry)

SECTIONS
{
    . = LOAD_ADDRESS;
    .text : {
        __demo_start = .;
        KEEP(*(.text.entry))
        *(.text*)
        *(.rodata*)
        . = ALIGN(4);
        __demo_seal = .;
        LONG(demo_seal_value)
        __demo_end = .;
    }
    /* The self-check covers only the image: the demo has no variables. */
    .data : { *(.data*) *(.sdata*) *(.bss*) *(.sbss*) *(COMMON) }
    /* The stack lies behind the image, in memory the loader does not write. */
    .stack (NOLOAD) : ALIGN(16) {
        . += 0x1000;
        __demo_stack_top = .;
    }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.eh_frame*) *(.gnu.attributes) }
}

ASSERT(SIZEOF(.data) == 0, "the demo kernel must not have variables: its image is sealed as it was built")
