// The kernel stream's 13-byte header: read through read_stream_byte, properties tested and split.
#pragma once

#include <stdint.h>

extern "C" uint32_t read_stream_byte();

enum class header_result { valid, invalid };

// Consumes the 13 header bytes, stores kernel_size and, for a valid properties byte, lc, lp and pb.
header_result read_stream_header();
