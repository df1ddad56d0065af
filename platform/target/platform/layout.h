// The boundaries of the linked image. Each is a symbol of the linker script, so its address reaches
// the instructions as an immediate (lui/addiu); none is stored in memory or searched for.
#pragma once

#include <stdint.h>

#include "memory_map.h"

extern "C" char __stream_start[], __image_end[], __stack_top[];

namespace layout {

inline uintptr_t load_address() { return LOAD_ADDRESS; }
inline uintptr_t stream_start() { return reinterpret_cast<uintptr_t>(__stream_start); }
inline uintptr_t image_end() { return reinterpret_cast<uintptr_t>(__image_end); }
inline uintptr_t stack_top() { return reinterpret_cast<uintptr_t>(__stack_top); }

} // namespace layout
