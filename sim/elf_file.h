// Reading ELF32 big-endian MIPS files: the loadable segments and entry of an executable as the boot
// firmware sees them, and the symbols of a linked program.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace board {

struct ElfSegment {
    uint32_t address;            // p_vaddr
    uint32_t memory_size;        // p_memsz: the bytes past the file's part are zero
    std::vector<uint8_t> bytes;  // p_filesz bytes from p_offset
};

struct ElfFile {
    uint16_t type = 0;  // e_type
    uint32_t entry = 0;
    std::vector<ElfSegment> segments;  // PT_LOAD only, in file order
    std::map<std::string, uint32_t> symbols;
};

// Reads and checks the file; returns an error message that names the file, empty on success.
std::string read_elf(const std::string& path, ElfFile& file);


} // namespace board
