// Host stand-in for the image boundaries: the test fixture points them at buffers of its own.
#pragma once

#include <stdint.h>

#include "memory_map.h"

namespace layout {

extern uintptr_t host_load_address, host_stream_start, host_image_end, host_stack_top;

inline uintptr_t load_address() { return host_load_address; }
inline uintptr_t stream_start() { return host_stream_start; }
inline uintptr_t image_end() { return host_image_end; }
inline uintptr_t stack_top() { return host_stack_top; }

} // namespace layout
