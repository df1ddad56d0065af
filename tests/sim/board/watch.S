/* Stores around the 16 bytes at WATCHED, the range that the tests watch: a word just below it, a
   word, a halfword, a byte through KSEG1 and a word in a branch's delay slot inside it, a word just
   past it; then halts. */
#include "program.h"

#define WATCHED (LOAD_ADDRESS + 0x20000)
    .globl watched
    .set watched, WATCHED

    .set noreorder
    ENTRY_POINT
    li t0, WATCHED
    li t1, 0x11223344
    sw t1, -4(t0)
    .globl store_word
store_word:
    sw t1, 0(t0)
    .globl store_half
store_half:
    sh t1, 6(t0)
    lui t2, 0x2000
    addu t3, t0, t2
    .globl store_byte_kseg1
store_byte_kseg1:
    sb t1, 9(t3)
    sw t1, 16(t0)
    b 1f
    .globl store_in_delay_slot
store_in_delay_slot:
    sw zero, 12(t0)
1:
    HALT(stored)
