/* Copies `routine` (two lines long) to COPY, maintains the caches over the copy in one of several
   ways picked by a0, and calls it; the routine returns and the program halts at `ran_copy`.
   0 both lines written back and invalidated, then sync; 1 no write-back; 2 no invalidation;
   3 no sync; 4 the first line only; 5 a read of the UART's line status register in place of the
   sync; 6 Hit_Writeback_D in place of Hit_Writeback_Inv_D; 7 as 2, and the copy called through
   KSEG1. */
#include "program.h"

#define COPY (LOAD_ADDRESS + 0x10000)
    .globl copy
    .set copy, COPY

    .set noreorder
    ENTRY_POINT
    la t0, routine
    la t1, routine_end
    li t2, COPY
1:  lw t3, 0(t0)
    sw t3, 0(t2)
    addiu t0, t0, 4
    bne t0, t1, 1b
    addiu t2, t2, 4

    li t0, COPY
    li t1, 1
    beq a0, t1, no_write_back
    li t1, 2
    beq a0, t1, no_invalidation
    li t1, 7
    beq a0, t1, no_invalidation
    li t1, 6
    beq a0, t1, write_back_only
    nop
    cache Hit_Writeback_Inv_D, 0(t0)
    cache Hit_Invalidate_I, 0(t0)
    li t1, 4
    beq a0, t1, maintained
    nop
    cache Hit_Writeback_Inv_D, CACHE_LINE_SIZE(t0)
    b maintained
    cache Hit_Invalidate_I, CACHE_LINE_SIZE(t0)

no_write_back:
    cache Hit_Invalidate_I, 0(t0)
    b maintained
    cache Hit_Invalidate_I, CACHE_LINE_SIZE(t0)

no_invalidation:
    cache Hit_Writeback_Inv_D, 0(t0)
    b maintained
    cache Hit_Writeback_Inv_D, CACHE_LINE_SIZE(t0)

/* Hit_Writeback_D, op 0x19 */
write_back_only:
    cache 0x19, 0(t0)
    cache Hit_Invalidate_I, 0(t0)
    cache 0x19, CACHE_LINE_SIZE(t0)
    cache Hit_Invalidate_I, CACHE_LINE_SIZE(t0)

maintained:
    li t1, 3
    beq a0, t1, done
    li t1, 5
    bne a0, t1, 2f
    nop
    lui t1, %hi(UART_BASE)
    b done
    lw t1, UART_LSR(t1)
2:  sync
done:
    li t1, 7
    bne a0, t1, 3f
    nop
    lui t1, 0x2000
    addu t0, t0, t1
3:  jalr t0
    nop
    HALT(ran_copy)

/* Runs only as its copy: two lines, the second reached by falling through. */
    .balign CACHE_LINE_SIZE
    .globl routine
routine:
    .rept CACHE_LINE_SIZE / 4
    nop
    .endr
    .globl second_line
second_line:
    addiu v0, zero, 1
    jr ra
    nop
    .globl routine_end
routine_end:
