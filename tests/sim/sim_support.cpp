/*
 * Finds the built test programs, gives tests clean directories, and boots a program on a board to
 * collect its report. run_program loads the image and then its symbols before it runs, so
 * Run::symbol can ask the board; program_symbol reads the ELF file itself and needs no board.
 * Failed loads and unknown symbols throw, which ends the calling test.
 */
#include "sim_support.h"

#include "sim/elf_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sim_test {

std::string program(const std::string& file) { return std::string(SIM_PROGRAMS) + "/" + file; }

std::string fresh_directory(const std::string& name)
{
    const std::filesystem::path directory = std::filesystem::path(WORK_DIRECTORY) / name;
    // Files left by an earlier run must go first; a directory that does not exist yet is no error
    // here.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory.string();
}



uint32_t Run::symbol(const std::string& name) const
{
    const std::optional<uint32_t> address = board->symbol(name);
    if (!address) {
        throw std::runtime_error("no symbol " + name);
    }
    return *address;
}

uint32_t program_symbol(const std::string& name, const std::string& symbol)
{
    board::ElfFile file;
    if (const std::string error = board::read_elf(program(name + ".elf"), file); !error.empty()) {
        throw std::runtime_error(error);
    }
    const auto found = file.symbols.find(symbol);
    if (found == file.symbols.end()) {
        throw std::runtime_error("no symbol " + symbol + " in " + name);
    }
    return found->second;
}

Run run_program(const std::string& name, board::Settings settings)
{
    Run run{std::make_unique<board::Board>(settings), {}};
    const std::string elf = program(name + ".elf");
    // Both loads run, in this order, before the loop looks at either result, so an image error is
    // thrown ahead of a symbol error.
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
    // Replaces any a0 the caller had set, in this function's own copy of the settings.
    settings.a[0] = a0;
    return run_program(name, settings);
}

} // namespace sim_test
