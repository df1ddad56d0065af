// Booting images on the board simulator, with the checks that every boot must pass whatever it
// tests, and reading what a run left behind. Failures throw, which fails the test.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "sim/board.h"

namespace test_support {

// A symbol of an ELF file, read with the simulator's ELF reader.
uint32_t elf_symbol(const std::string& path, const std::string& name);
// A symbol that the board has loaded.
uint32_t board_symbol(const board::Board& board, const std::string& name);

// How the image reaches the board: as the boot firmware loads the image file (image.elf), or as
// the raw image (loader.bin) placed at the link address, as if loaded there.
enum class Entry { image_file, raw_at_link_address };

struct Boot {
    std::unique_ptr<board::Board> board;
    board::Report report;
    // The bytes at the bottom of the stack that the run left as they were.
    uint32_t stack_margin = 0;

    uint32_t symbol(const std::string& name) const;  // of the linked loader
};

// Boots the image that the image builder wrote into a directory (loader.bin, image.elf,
// loader-linked.elf), with the linked loader's symbols, and checks the run:
// - the UART used as the board needs it: no violation, and for every character a wait for the
//   holding register before the store and another after it;
// - at a hand-off, a0 to a3 as the settings gave them;
// - the stack, garbage before the boot, written only above the BSS end: the margin is recorded as
//   the test's property "stack_margin".
Boot boot(const std::string& image_directory, const board::Settings& settings = {},
          Entry entry = Entry::image_file);

// One logged event without the address of the instruction that caused it: a cache operation
// (its op and effective address), a sync, or a CP0 write (register and value).
struct Step {
    board::Event::Kind kind;
    unsigned op_or_reg;
    uint32_t value_or_address;

    bool operator==(const Step& other) const;
};
std::ostream& operator<<(std::ostream& out, const Step& step);

} // namespace test_support
