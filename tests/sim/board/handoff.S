/* A loader in miniature, linked at the link address: wherever it is loaded it copies itself to the
   link address, goes on there, writes its kernel at the load address and calls it with a0-a3 as it
   got them, each copy written back and invalidated in the caches before it runs. The kernel prints "K" and halts; its halt lies where this program's first instructions
   were, so the simulator must see the kernel's code there, not the copy loop that ran before. */
#include "program.h"

    .set noreorder
    ENTRY_POINT
    bal 1f
    nop
1:  la t0, 1b
    subu t1, ra, t0          /* run-time minus link address */
    la t2, start
    la t3, program_end
    addu t4, t2, t1
2:  lw t5, 0(t4)
    sw t5, 0(t2)
    addiu t4, t4, 4
    bne t2, t3, 2b
    addiu t2, t2, 4
    la t2, start
    bal sync_lines
    addiu t3, t3, 4          /* delay slot: the loop copied the word at program_end too */
    la t0, at_link
    jr t0
    nop

/* Writes back and invalidates the lines from t2 up to the one that holds t3 - 1, then syncs; runs
   where the program was loaded and at the link address alike. */
sync_lines:
    cache Hit_Writeback_Inv_D, 0(t2)
    cache Hit_Invalidate_I, 0(t2)
    addiu t2, t2, CACHE_LINE_SIZE
    sltu t4, t2, t3
    bnez t4, sync_lines
    nop
    jr ra
    sync

at_link:
    la t0, kernel
    la t1, kernel_end
    li t2, LOAD_ADDRESS
3:  lw t5, 0(t0)
    sw t5, 0(t2)
    addiu t0, t0, 4
    bne t0, t1, 3b
    addiu t2, t2, 4
    move t3, t2
    li t2, LOAD_ADDRESS
    bal sync_lines
    nop
    li t0, LOAD_ADDRESS
    jalr t0
    nop
/* Runs at the load address only. */
    .globl kernel
kernel:
    lui s0, %hi(UART_BASE)
1:  lw t0, UART_LSR(s0)
    andi t0, t0, UART_LSR_THRE
    beqz t0, 1b
    li t1, 'K'
    sw t1, UART_THR(s0)
    .globl kernel_halt
kernel_halt:
    b kernel_halt
    nop
    .globl kernel_end
kernel_end:
