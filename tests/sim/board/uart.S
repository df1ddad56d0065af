/* The UART as the loader uses it, and the ways of misusing it, picked by a0:
   0 polled output of "ok\n"; 1 a byte store; 2 a read of the line control register; 3 two stores
   without polling; 4 a halfword read of the line status register; 5 a read of the receive buffer;
   6 a store through KSEG0, the cached window; 7 polled output of "ok\n", then a loop that never
   ends (no branch to itself: it runs until the budget is spent). */
#include "program.h"

    .set noreorder
    ENTRY_POINT
    lui s0, %hi(UART_BASE)
    li t0, 7
    beq a0, t0, polled
    nop
    bnez a0, misuse
    nop
polled:
    jal put_char
    li a1, 'o'
    jal put_char
    li a1, 'k'
    jal put_char
    li a1, '\n'
    li t0, 7
    beq a0, t0, spin
    nop
    HALT(polled_done)

misuse:
    li t0, 1
    beq a0, t0, byte_store
    li t0, 2
    beq a0, t0, control_read
    li t0, 3
    beq a0, t0, unpolled
    li t0, 4
    beq a0, t0, halfword_read
    li t0, 6
    beq a0, t0, cached_case
    nop
    b receive_read
    nop

    .globl byte_store
byte_store:
    sb a0, UART_THR+3(s0)
    HALT(byte_store_done)
    .globl control_read
control_read:
    lw t1, 0x0c(s0)
    HALT(control_read_done)
unpolled:
    sw a0, UART_THR(s0)
    .globl busy_store
busy_store:
    sw a0, UART_THR(s0)
    HALT(unpolled_done)
    .globl halfword_read
halfword_read:
    lhu t1, UART_LSR+2(s0)
    HALT(halfword_read_done)
    .globl receive_read
receive_read:
    lw t1, UART_THR(s0)
    HALT(receive_read_done)
cached_case:
    lui t2, %hi(UART_BASE - 0x20000000)
    .globl cached_store
cached_store:
    sw a0, UART_THR(t2)
    HALT(cached_store_done)

    .globl spin
spin:
    addiu t1, t1, 1
    b spin
    nop

/* a1: the character. Waits for the holding register before and after the store. */
put_char:
1:  lw t0, UART_LSR(s0)
    andi t0, t0, UART_LSR_THRE
    beqz t0, 1b
    nop
    .globl put_char_store
put_char_store:
    sw a1, UART_THR(s0)
2:  lw t0, UART_LSR(s0)
    andi t0, t0, UART_LSR_THRE
    beqz t0, 2b
    nop
    jr ra
    nop
