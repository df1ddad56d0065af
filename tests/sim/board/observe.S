/* Cache operations, syncs and CP0 writes in a known order, some of them in code that the program
   writes at run time: a copy of `routine` at ROUTINE_COPY, called after its lines are synchronised. */
#include "program.h"

#define ROUTINE_COPY (LOAD_ADDRESS + 0x10000)
    .globl routine_copy
    .set routine_copy, ROUTINE_COPY

    .set noreorder
    ENTRY_POINT
    .globl watch_writes
watch_writes:
    mtc0 zero, CP0_REGISTER(CP0_WATCHLO)
    mtc0 zero, CP0_REGISTER(CP0_WATCHHI)
    mtc0 zero, CP0_REGISTER(CP0_CAUSE)
    li t0, 0x10400000
    .globl status_write
status_write:
    mtc0 t0, CP0_REGISTER(CP0_STATUS)
    ehb
    li t1, 0x12345678
    .globl compare_write
compare_write:
    mtc0 t1, CP0_REGISTER(CP0_COMPARE), 0

    /* Three lines from `lines`: write back, then invalidate in the branch's delay slot. */
    la t2, lines
    addiu t3, t2, 3 * CACHE_LINE_SIZE
    .globl line_loop
line_loop:
    cache Hit_Writeback_Inv_D, 0(t2)
    addiu t2, t2, CACHE_LINE_SIZE
    bne t2, t3, line_loop
    cache Hit_Invalidate_I, -CACHE_LINE_SIZE(t2)
    .globl first_sync
first_sync:
    sync

    /* Copy the routine, make it visible to instruction fetch, call it. */
    la t0, routine
    la t1, routine_end
    li t2, ROUTINE_COPY
1:  lw t3, 0(t0)
    sw t3, 0(t2)
    addiu t0, t0, 4
    bne t0, t1, 1b
    addiu t2, t2, 4
    li t2, ROUTINE_COPY
    .globl copy_sync
copy_sync:
    cache Hit_Writeback_Inv_D, 0(t2)
    cache Hit_Invalidate_I, 0(t2)
    sync
    jalr t2
    lui t4, 0x0bad
    HALT(observed)

/* Runs only as its copy. */
    .globl routine
routine:
    cache Hit_Writeback_Inv_D, 8(t2)
    sync
    mtc0 t4, CP0_REGISTER(CP0_COUNT)
    jr ra
    nop
    .globl routine_end
routine_end:

    .balign CACHE_LINE_SIZE
    .globl lines
lines:
    .space 3 * CACHE_LINE_SIZE
