/* Shared by the test programs: register names, the UART and a halt. */
#include <cache.h>
#include <cp0.h>
#include <memory_map.h>
#include <uart_registers.h>

#define zero $0
#define v0 $2
#define a0 $4
#define a1 $5
#define a2 $6
#define a3 $7
#define t0 $8
#define t1 $9
#define t2 $10
#define t3 $11
#define t4 $12
#define t5 $13
#define s0 $16
#define sp $29
#define ra $31


/* An endless branch to itself at a global label, so that tests can name it. */
#define HALT(label) \
    .globl label;   \
label:              \
    b label;        \
    nop

/* Program entry: the first instruction of the image. */
#define ENTRY_POINT         \
    .section .text.start, "ax"; \
    .globl start;           \
start:
