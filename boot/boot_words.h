// The eight BSS words that the boot steps share. On the target the linker script places each at its
// fixed offset from the BSS start (see BSS_* in memory_map.h); startup zeroes them all.
#pragma once

#include <stdint.h>

struct decoder_state_record {
    uint32_t lc;
    uint32_t lp;
    uint32_t pb;
    uintptr_t workspace;
};

extern "C" {
extern uint32_t stream_bytes_left;
extern uintptr_t stream_cursor;
extern decoder_state_record decoder_state;
extern uint32_t kernel_size;
extern uintptr_t kernel_load_address;
}
