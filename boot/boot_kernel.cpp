// The main sequence: everything between the relocation and the jump into the kernel, in one straight
// run on the stack that startup set up. It owns both error exits; the stream steps only report.
#include <stdint.h>

#include <platform/hardware.h>
#include <platform/layout.h>
#include <platform/message_block.h>

#include "boot_words.h"
#include "console/console.h"
#include "decompress.h"
#include "stream_header.h"

namespace {

// Every text stands once in the message block; the keys give their order there.
MESSAGE_BLOCK_ITEM(02) const char banner_message[] = "\n\nVandrel kernel loader for AR7XXX/AR9XXX\n";
MESSAGE_BLOCK_ITEM(03) const char purpose_message[] = "Decompresses the kernel built into this image and starts it\n";
MESSAGE_BLOCK_ITEM(04) const char properties_message[] = "Incorrect LZMA stream properties!\n";
// Both error exits end with this one copy.
MESSAGE_BLOCK_ITEM(05) const char halt_message[] = "\nSystem halted!\n";
MESSAGE_BLOCK_ITEM(06) const char progress_message[] = "Decompressing kernel... ";
MESSAGE_BLOCK_ITEM(07) const char done_message[] = "done!\n";
MESSAGE_BLOCK_ITEM(08) const char failed_message[] = "failed, ";
MESSAGE_BLOCK_ITEM(09) const char data_error_message[] = "data error!\n";
MESSAGE_BLOCK_ITEM(10) const char start_message[] = "Starting kernel at %08x...\n\n";

// The kernel's first byte, called as a routine of the four boot arguments that never returns.
typedef void (*kernel_entry)(uint32_t, uint32_t, uint32_t, uint32_t) __attribute__((noreturn));

// Keeps the compiler from reordering the stores around it, so the BSS words are written in the
// order the boot is described in.
inline void store_barrier()
{
    asm volatile("" ::: "memory");
}

[[noreturn]] void stop_with(const char* reason)
{
    console_printf(reason);
    console_printf(halt_message);
    halt();
}

// Test builds may define one TEST_FAULT_ macro to spoil the cache maintenance on purpose; the loader
// as built has none.
#if defined(TEST_FAULT_KERNEL_NO_MAINTENANCE)
constexpr bool maintains_lines = false;
#else
constexpr bool maintains_lines = true;
#endif
#if defined(TEST_FAULT_KERNEL_NO_INSTRUCTION_INVALIDATION)
constexpr bool invalidates_instruction_lines = false;
#else
constexpr bool invalidates_instruction_lines = true;
#endif
#if defined(TEST_FAULT_KERNEL_LOOP_LINE_SHORT)
constexpr uintptr_t bytes_left_out = CACHE_LINE_SIZE;
#else
constexpr uintptr_t bytes_left_out = 0;
#endif

// The decoder wrote the kernel through the data cache. Writing each line back and dropping it from
// both caches makes memory hold the kernel and keeps instruction fetch from finding stale lines.
// The end test follows the two operations, so the line holding the last byte is included. A size of 0
// would have no last line: then nothing is maintained, as nothing was decoded.
void make_kernel_executable(uintptr_t start, uint32_t size)
{
    if (size == 0) {
        return;
    }
    const uintptr_t line_mask = ~static_cast<uintptr_t>(CACHE_LINE_SIZE - 1);
    const uintptr_t last = ((start + size - 1) & line_mask) - bytes_left_out;
    for (uintptr_t line = start & line_mask;; line += CACHE_LINE_SIZE) {
        if (maintains_lines) {
            cache_writeback_invalidate_data_line(line);
            if (invalidates_instruction_lines) {
                cache_invalidate_instruction_line(line);
            }
        }
        if (line == last) {
            break;
        }
    }
}

} // namespace

// startup jumps here, without a return address, with the boot arguments still in a0 to a3:
// it depends on this name, the C linkage and the four 32-bit parameters.
extern "C" [[noreturn]] void boot_kernel(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
    console_printf(banner_message);
    console_printf(purpose_message);

    kernel_load_address = layout::load_address();
    store_barrier();
    stream_cursor = layout::stream_start();
    store_barrier();
    stream_bytes_left = layout::image_end() - layout::stream_start();

    if (read_stream_header() != header_result::valid) {
        stop_with(properties_message);
    }

    console_printf(progress_message);
    if (decompress_kernel() != decode_result::success) {
        console_printf(failed_message);
        stop_with(data_error_message);
    }
    console_printf(done_message);

    make_kernel_executable(kernel_load_address, kernel_size);

    console_printf(start_message, kernel_load_address);
    reinterpret_cast<kernel_entry>(kernel_load_address)(a0, a1, a2, a3);
}
