// The loader's memory map: every fixed address and size of its own, written once. The devices it
// uses have headers of their own (uart_registers.h, cp0.h, cache.h).
// Included by C++, by the assembly entry and by the linker script (through the C preprocessor),
// so nothing below may be more than a plain #define.
#pragma once

// RAM starts at physical address 0; KSEG0 reaches it, cached, from this address, for at most 512 MiB.
#define KSEG0_BASE 0x80000000
#define KSEG0_SIZE 0x20000000

// Where the boot firmware places the image and enters it; afterwards where the kernel is written and entered.
#define LOAD_ADDRESS 0x80060000
// Where the image is linked and runs from boot_kernel on. The kernel region is the space between the two.
#define LINK_ADDRESS 0x81800000
#define KERNEL_SIZE_LIMIT (LINK_ADDRESS - LOAD_ADDRESS)

// Eight 32-bit words, at the first cache-line boundary at or after the image end.
#define BSS_SIZE 32
#define STACK_SIZE 0x2000
// The stack pointer starts below the four argument words that a called routine may store.
#define STACK_ARGUMENT_AREA 16

// Places of the BSS words, in bytes from the BSS start.
#define BSS_STREAM_BYTES_LEFT 0
#define BSS_STREAM_CURSOR 4
#define BSS_DECODER_STATE 8
#define BSS_KERNEL_SIZE 24
#define BSS_KERNEL_LOAD_ADDRESS 28

// The decoder workspace: 32-bit probability counters from the stack top.
#define LZMA_BASE_COUNTERS 1846
#define LZMA_LITERAL_COUNTERS 768
