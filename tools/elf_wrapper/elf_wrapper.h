// The image file: an ELF32 big-endian MIPS executable around the raw image, which the boot firmware
// loads at the load address and enters at its first byte. Nothing in the loader reads this wrapper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace elf_wrapper {

// The file offset of the raw image: one page, so that the segment's offset and address agree modulo
// its alignment.
constexpr uint32_t raw_image_offset = 0x1000;

struct Result {
    std::vector<uint8_t> file;  // empty on error
    std::string error;          // one line, empty on success
};

// "_binary_" and the file name with every character that cannot stand in a symbol turned into an
// underscore: "loader.bin" gives "_binary_loader_bin".
std::string symbol_stem(const std::string& raw_image_name);

// The whole image file for a raw image of at least one byte that fits between the load address and
// the link address. raw_image_name is the raw image's file name (its directory is ignored); the
// symbols that frame the raw image are named after it.
Result wrap(const std::vector<uint8_t>& raw_image, const std::string& raw_image_name);

} // namespace elf_wrapper
