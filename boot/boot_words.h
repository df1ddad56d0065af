// The eight BSS words that the boot steps share. On the target the linker script places each at its
// fixed offset from the BSS start (see BSS_* in memory_map.h); startup zeroes them all.
#pragma once

#include <stdint.h>

#include "memory_map.h"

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

// The linker script places each word at its offset from the BSS start, so each must fill exactly the
// room up to the next. Only the target's addresses are 32 bits; on the host the words are ordinary
// variables and their layout does not matter.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(BSS_STREAM_CURSOR == BSS_STREAM_BYTES_LEFT + sizeof(uint32_t), "stream_bytes_left overlaps its neighbour");
static_assert(BSS_DECODER_STATE == BSS_STREAM_CURSOR + sizeof(uintptr_t), "stream_cursor overlaps its neighbour");
static_assert(BSS_KERNEL_SIZE == BSS_DECODER_STATE + sizeof(decoder_state_record),
              "the decoder state record does not fill its place in the BSS");
static_assert(BSS_KERNEL_LOAD_ADDRESS == BSS_KERNEL_SIZE + sizeof(uint32_t), "kernel_size overlaps its neighbour");
static_assert(BSS_SIZE == BSS_KERNEL_LOAD_ADDRESS + sizeof(uintptr_t), "the BSS words do not fill the BSS");
#endif
