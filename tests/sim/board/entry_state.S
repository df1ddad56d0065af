/* Saves what the firmware left: general registers 1 to 31, HI, LO, Status and Config, in that
   order, as words at `saved`; then halts. */
#include "program.h"

    .set noreorder
    .set noat
    ENTRY_POINT
    /* k0 is kept in ErrorEPC meanwhile: it holds the address. */
    mtc0 $26, $30
    la $26, saved
    sw $1, 0($26)
    sw $2, 4($26)
    sw $3, 8($26)
    sw $4, 12($26)
    sw $5, 16($26)
    sw $6, 20($26)
    sw $7, 24($26)
    sw $8, 28($26)
    sw $9, 32($26)
    sw $10, 36($26)
    sw $11, 40($26)
    sw $12, 44($26)
    sw $13, 48($26)
    sw $14, 52($26)
    sw $15, 56($26)
    sw $16, 60($26)
    sw $17, 64($26)
    sw $18, 68($26)
    sw $19, 72($26)
    sw $20, 76($26)
    sw $21, 80($26)
    sw $22, 84($26)
    sw $23, 88($26)
    sw $24, 92($26)
    sw $25, 96($26)
    sw $27, 104($26)
    sw $28, 108($26)
    sw $29, 112($26)
    sw $30, 116($26)
    sw $31, 120($26)
    mfhi $1
    sw $1, 124($26)
    mflo $1
    sw $1, 128($26)
    mfc0 $1, CP0_REGISTER(CP0_STATUS)
    sw $1, 132($26)
    mfc0 $1, CP0_REGISTER(CP0_CONFIG)
    sw $1, 136($26)
    mfc0 $1, $30
    sw $1, 100($26)
    HALT(saved_all)

    .balign 4
    .globl saved
saved:
    .space 4 * 35
