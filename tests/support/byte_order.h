// Big-endian numbers in the tests' byte buffers, read as the board reads its own (sim/big_endian.h),
// with the buffer's end checked.
#pragma once

#include "sim/big_endian.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace test_support {

inline uint32_t big_endian_32(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        throw std::out_of_range("a 32-bit word past the end of the bytes");
    }
    return board::load_big_endian_32(bytes.data() + offset);
}

inline uint16_t big_endian_16(const std::vector<uint8_t>& bytes, size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        throw std::out_of_range("a 16-bit word past the end of the bytes");
    }
    return board::load_big_endian_16(bytes.data() + offset);
}

} // namespace test_support
