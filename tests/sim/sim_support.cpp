/*
 * Boots a named test program on a board of its own and hands back the board with the report, so
 * that a test can still read memory and look up symbols after the run.
 */
#include "sim_support.h"

#include "board_run.h"

#include <stdexcept>

namespace sim_test {

std::string program(const std::string& file) { return std::string(SIM_PROGRAMS) + "/" + file; }

uint32_t Run::symbol(const std::string& name) const { return test_support::board_symbol(*board, name); }

uint32_t program_symbol(const std::string& name, const std::string& symbol)
{
    return test_support::elf_symbol(program(name + ".elf"), symbol);
}

Run run_program(const std::string& name, board::Settings settings)
{
    Run run{std::make_unique<board::Board>(settings), {}};
    const std::string elf = program(name + ".elf");
    // Both loads are done before either result is looked at; the first error is thrown, so no
    // program runs without its image or symbols.
    for (const std::string& error : {run.board->load_elf(elf), run.board->load_symbols(elf)}) {
        if (!error.empty()) {
            throw std::runtime_error(error);
        }
    }
    run.report = run.board->run();
    return run;
}

Run run_program(const std::string& name, uint32_t a0, board::Settings settings)
{
    // The case number replaces any a0 already in the settings.
    settings.a[0] = a0;
    return run_program(name, settings);
}

} // namespace sim_test
