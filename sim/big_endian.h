// The board is big-endian: its words, as stored in memory and in its files, most significant byte first.
#pragma once

#include <cstdint>

namespace board {

inline uint32_t load_big_endian_32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace board
