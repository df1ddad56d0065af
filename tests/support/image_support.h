// Helpers of the image builder's and the ELF wrapper's tests: the tools run as commands, a reader of
// big-endian ELF32 files of its own (independent of the tools under test), and the images that
// several tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"
#include "commands.h"
#include "files.h"
#include "names.h"

namespace image_test {

using Bytes = std::vector<uint8_t>;

using test_support::big_endian_16;
using test_support::big_endian_32;
using test_support::directory_entries;
using test_support::read_file;
using test_support::ScratchDirectory;
using test_support::test_name;
using test_support::write_file;

using test_support::CommandResult;
using test_support::is_one_line_starting;
using test_support::run_command;

// vandrel-mkimage with these arguments.
CommandResult run_mkimage(const std::vector<std::string>& arguments);
// A path the image builder was configured with: the value of its line variable='value'.
std::string builder_setting(const std::string& variable);

struct ElfSection {
    std::string name;
    uint32_t name_offset, type, flags, address, offset, size, link, info, alignment, entry_size;
};
struct ElfSymbol {
    std::string name;
    uint32_t name_offset, value, size;
    uint8_t info, other;
    uint16_t section;
};

// The sections and symbols of an ELF32 big-endian file, read straight from its bytes.
struct ElfFile {
    explicit ElfFile(const std::string& path);
    Bytes bytes;
    std::vector<ElfSection> sections;
    std::vector<ElfSymbol> symbols;
    const ElfSection& section(const std::string& name) const;
};

// An image built by vandrel-mkimage, with the addresses that its linked loader names.
struct Image {
    std::string directory;
    Bytes raw;  // loader.bin
    uint32_t stream_start, image_end, bss_start, bss_end, stack_top, boot_kernel;
    std::string raw_path() const { return directory + "/loader.bin"; }
    std::string elf_path() const { return directory + "/image.elf"; }
    std::string linked_path() const { return directory + "/loader-linked.elf"; }
    Bytes stream() const;  // the kernel stream as it stands in the raw image
};
// Reads back an image that vandrel-mkimage wrote into directory.
Image read_image(const std::string& directory);

// A kernel of the tests' own: bytes that compress to a stream of a few kilobytes.
Bytes test_kernel(size_t length = 6000);

// Images shared by the tests of one process, each built on first use under a scratch directory
// that lives as long as the process.
const Image& kernel_image();  // from test_kernel() through --kernel
// A ready stream (the kernel image's stream with bytes appended) whose image end lies gap bytes
// below the next 32-byte boundary.
const Image& stream_image_with_gap(unsigned gap);
// A ready stream of the given length: the kernel image's stream, cut or padded with bytes that the
// decoder never reaches.
Bytes stream_of_length(size_t length);
// The kernel image's stream with header bytes replaced: properties, and the 64-bit size field.
Bytes stream_with_header(uint8_t properties, uint64_t size);

} // namespace image_test
