// Whole files as bytes, for the tests' own fixtures. Failures throw, which fails the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

} // namespace test_support
