// The boot firmware: everything the board holds before the image's first instruction runs. It fills
// RAM with garbage, loads the image (the loadable segments of an ELF executable, or a raw file at an
// address), and places its own last instructions, the stub, which leave Config and Status as the
// board was asked to and jump into the image with the entry registers set.
#pragma once

#include "board.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace board {

class Firmware {
public:
    Firmware(uc_engine* uc, const Settings& settings);

    // Garbage everywhere, so that nothing relies on zeros it was not given.
    void fill_ram_with_garbage();

    // Each returns an error message, empty on success; nothing is loaded on error.
    std::string load_elf(const std::string& path);
    std::string load_raw(const std::string& path, uint32_t address);

    bool loaded() const { return loaded_; }
    // The physical ranges that the image covers.
    const std::vector<Range>& image() const { return image_; }

    // Places the stub and sets the registers the image is entered with; returns the stub's place
    // (KSEG0), where the run starts, or nothing when the image leaves no room for it.
    std::optional<Range> prepare_entry();

private:
    std::string check_placement(uint32_t address, uint32_t size, const std::string& what) const;
    void place(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t memory_size);
    bool covered(uint32_t begin, uint32_t end) const;
    std::vector<uint32_t> stub_code() const;
    void set_entry_registers();

    uc_engine* uc_;
    const Settings& settings_;
    bool loaded_ = false;
    uint32_t entry_ = 0;
    std::vector<Range> image_;
};

} // namespace board
