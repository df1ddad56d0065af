// Host stand-in for the hardware layer: the same names as the target's, defined by the test
// fixture, which records every access and scripts the device's answers.
#pragma once

#include <stdint.h>

uint32_t mmio_read_32(uintptr_t address);
void mmio_write_32(uintptr_t address, uint32_t value);

// Does not return to its caller: the fake ends the call under test (it throws).
[[noreturn]] void halt();

void cache_writeback_invalidate_data_line(uintptr_t address);
void cache_invalidate_instruction_line(uintptr_t address);
