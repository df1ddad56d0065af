// Running the test programs of tests/sim/board/ on the board, and naming places in them.
#pragma once

#include "sim/board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files.h"
#include "names.h"

namespace sim_test {

// The path of a built test program, e.g. program("uart.elf").
std::string program(const std::string& file);

using test_support::CaseName;
using test_support::fresh_directory;
using test_support::read_file;
using test_support::write_file;

struct Run {
    std::unique_ptr<board::Board> board;
    board::Report report;

    uint32_t symbol(const std::string& name) const;
};

// A symbol of NAME.elf, known before any board runs it (for stops by address).
uint32_t program_symbol(const std::string& name, const std::string& symbol);

// Boots NAME.elf with its own symbols loaded; a0 picks the case in the programs that have several.
Run run_program(const std::string& name, board::Settings settings = {});
Run run_program(const std::string& name, uint32_t a0, board::Settings settings = {});

} // namespace sim_test
