/* Entry of the console's board program: a stack, the formats, then a branch to itself should
   print_formats ever return. */
#include <platform/memory_map.h>

    .section .text.entry, "ax", @progbits
    .globl board_entry
    .ent board_entry
    .set noreorder
board_entry:
    lui $sp, %hi(__board_stack_top - STACK_ARGUMENT_AREA)
    jal print_formats
    addiu $sp, $sp, %lo(__board_stack_top - STACK_ARGUMENT_AREA)    /* delay slot: before the call */
1:  b 1b
    nop
    .end board_entry
