// The host's BSS words and image boundaries. On the board the linker script places them; here they
// are ordinary variables that the tests point at memory of their own.
#include <platform/layout.h>

#include "boot/boot_words.h"

uint32_t stream_bytes_left;
uintptr_t stream_cursor;
decoder_state_record decoder_state;
uint32_t kernel_size;
uintptr_t kernel_load_address;

namespace layout {

uintptr_t host_load_address, host_stream_start, host_image_end, host_stack_top;

} // namespace layout
