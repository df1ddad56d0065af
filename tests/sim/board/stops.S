/* One way to end a run for each value of a0; each place is a global label for the tests:
   0 halt; 1 read outside RAM; 2 write outside RAM (through KSEG1); 3 fetch outside RAM; 4 break;
   5 unaligned load; 6 endless loop without a halt (for the budget); 7 a place to stop at;
   8 write to FENCED, then to fence_mark; 9 write to FENCED through KSEG1; 10 reserved instruction; 11 syscall;
   12 integer overflow; 13 load through KUSEG, which is mapped. The RAM is 64 MiB. */
#include "program.h"

#define RAM_END 0x04000000
#define FENCED 0x80020010

    .set noreorder
    ENTRY_POINT
    la t0, cases
    sll t1, a0, 2
    addu t0, t0, t1
    lw t0, 0(t0)
    jr t0
    nop

    HALT(halt_case)

read_case:
    li t0, 0x80000000 + RAM_END
    nop
    .globl read_fault
read_fault:
    lw t1, 0(t0)
    HALT(after_read)

write_case:
    li t0, 0xa0000000 + RAM_END + 8
    .globl write_fault
write_fault:
    sw t1, -8(t0)
    HALT(after_write)

fetch_case:
    li t0, 0x80000000 + RAM_END
    jr t0
    nop

break_case:
    nop
    .globl break_here
break_here:
    break
    HALT(after_break)

unaligned_case:
    la t0, cases
    .globl unaligned_load
unaligned_load:
    lw t1, 2(t0)
    HALT(after_unaligned)

    .globl budget_case
budget_case:
    addiu t1, t1, 1
    b budget_case
    nop

stop_case:
    li t1, 1
    .globl stop_here
stop_here:
    li t1, 2
    HALT(after_stop)

fence_case:
    li t0, FENCED
    li t1, 0x11111111
    la t2, fence_mark
    .globl fence_write
fence_write:
    sw t1, 0(t0)
    .globl after_fence_write
after_fence_write:
    sw t1, 0(t2)
    HALT(after_fence)

fence_alias_case:
    li t0, FENCED + 0x20000000
    .globl fence_alias_write
fence_alias_write:
    sb t1, 3(t0)
    HALT(after_fence_alias)

reserved_case:
    nop
    .globl reserved_here
reserved_here:
    .word 0x0000003f  /* dsra32: a 64-bit instruction, reserved on this core */
    HALT(after_reserved)

syscall_case:
    .globl syscall_here
syscall_here:
    syscall
    HALT(after_syscall)

overflow_case:
    li t0, 0x7fffffff
    .globl overflow_here
overflow_here:
    add t1, t0, t0
    HALT(after_overflow)

mapped_case:
    li t0, LOAD_ADDRESS - 0x80000000
    .globl mapped_load
mapped_load:
    lw t1, 0(t0)
    HALT(after_mapped)

    .balign 4
    .globl fence_mark
fence_mark:
    .word 0

cases:
    .word halt_case, read_case, write_case, fetch_case, break_case, unaligned_case, budget_case
    .word stop_case, fence_case, fence_alias_case, reserved_case, syscall_case, overflow_case, mapped_case
