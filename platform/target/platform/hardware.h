// The only code that touches the hardware. The host build swaps this header for one with the same
// names whose definitions record every access (platform/host), so the same sources run under test.
#pragma once

#include <stdint.h>

#include "cache.h"

// One 32-bit access to a device register. Volatile keeps each access, in program order, unmerged.
inline uint32_t mmio_read_32(uintptr_t address)
{
    return *reinterpret_cast<volatile uint32_t*>(address);
}

inline void mmio_write_32(uintptr_t address, uint32_t value)
{
    *reinterpret_cast<volatile uint32_t*>(address) = value;
}

// Halting: a branch to itself. Interrupts are off since startup, so only a reset ends it.
[[noreturn]] inline void halt()
{
    for (;;) {
        asm volatile(".set push\n\t"
                     ".set noreorder\n"
                     "1:\tb 1b\n\t"
                     "nop\n\t"
                     ".set pop");
    }
}

// Cache maintenance on the line that holds address, by address, never by index.
inline void cache_writeback_invalidate_data_line(uintptr_t address)
{
    asm volatile(".set push\n\t"
                 ".set noreorder\n\t"
                 "cache %0, 0(%1)\n\t"
                 ".set pop"
                 :
                 : "i"(Hit_Writeback_Inv_D), "r"(address)
                 : "memory");
}

inline void cache_invalidate_instruction_line(uintptr_t address)
{
    asm volatile(".set push\n\t"
                 ".set noreorder\n\t"
                 "cache %0, 0(%1)\n\t"
                 ".set pop"
                 :
                 : "i"(Hit_Invalidate_I), "r"(address)
                 : "memory");
}
