// The coprocessor 0 registers that startup writes, all at select 0, and the bits it sets or clears.
// Included by C++ and by the assembly entry, so nothing below may be more than a plain #define;
// assembly names a register as CP0_REGISTER(CP0_STATUS).
#pragma once

#define CP0_COUNT 9
#define CP0_COMPARE 11
#define CP0_STATUS 12
#define CP0_CAUSE 13
#define CP0_CONFIG 16
#define CP0_WATCHLO 18
#define CP0_WATCHHI 19

// Status: CU0 set; KSU, ERL, EXL and IE (bits 4 to 0) cleared. Every other bit is kept.
#define ST0_CU0 0x10000000
#define ST0_KSU_ERL_EXL_IE 0x1f
// Config: K0, the KSEG0 cache mode, made cacheable, noncoherent, write-back, write-allocate.
// Every other bit is kept.
#define CONF_K0_MASK 7
#define CONF_K0_WRITE_BACK 3

#define CP0_REGISTER_NAME(number) $##number
#define CP0_REGISTER(number) CP0_REGISTER_NAME(number)
