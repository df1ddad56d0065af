// The caches as the loader maintains them, by address and line by line.
// Included by C++, by the assembly entry and by the linker script, so nothing below may be more
// than a plain #define.
#pragma once

// The cache line is a constant of the cores this loader is for; it is never read from Config1.
#define CACHE_LINE_SIZE 32

// Cache operation codes, as the MIPS32 manual names them.
#define Hit_Invalidate_I 0x10
#define Hit_Writeback_Inv_D 0x15
