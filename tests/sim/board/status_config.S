/* Reads Status and Config (select 0) as the board models them, into the words at `read`, in order:
   both at entry (two reads in a row); Status after a write of STATUS_WRITTEN; Config after a write of
   CONFIG_WRITTEN, read in a branch's delay slot, the last instruction of its block; then halts. The
   written values have bits that the emulated core keeps fixed. */
#include "program.h"

#define STATUS_WRITTEN 0xfc00ff00
#define CONFIG_WRITTEN 0x12345673
    .globl status_written, config_written
    .set status_written, STATUS_WRITTEN
    .set config_written, CONFIG_WRITTEN

    .set noreorder
    ENTRY_POINT
    la t5, read
    mfc0 t0, CP0_REGISTER(CP0_STATUS)
    mfc0 t1, CP0_REGISTER(CP0_CONFIG)
    sw t0, 0(t5)
    sw t1, 4(t5)
    li t2, STATUS_WRITTEN
    mtc0 t2, CP0_REGISTER(CP0_STATUS)
    ehb
    li t3, CONFIG_WRITTEN
    mtc0 t3, CP0_REGISTER(CP0_CONFIG)
    ehb
    mfc0 t0, CP0_REGISTER(CP0_STATUS)
    sw t0, 8(t5)
    b 1f
    mfc0 t1, CP0_REGISTER(CP0_CONFIG)
1:  sw t1, 12(t5)
    HALT(read_all)

    /* A line of its own: stores into the halt's line would make it stale for fetch. */
    .balign CACHE_LINE_SIZE
    .globl read
read:
    .space 4 * 4
