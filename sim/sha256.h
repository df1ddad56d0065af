// SHA-256 of a byte string, for reports that compare memory with a file without carrying it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::vector<uint8_t>& bytes);

} // namespace board
