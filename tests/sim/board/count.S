/* A loop of a0 rounds (a0 >= 1), four instructions each, after two instructions of set-up: the
   halt is reached after exactly 2 + 4 * a0 instructions. */
#include "program.h"

    .set noreorder
    ENTRY_POINT
    move t0, a0
    li t1, 0
    .globl loop
loop:
    addiu t1, t1, 1
    addiu t0, t0, -1
    bnez t0, loop
    nop
    HALT(counted)
