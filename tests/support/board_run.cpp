#include "board_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <stdexcept>

#include "memory_map.h"
#include "sim/elf_file.h"
#include "sim/memory.h"

namespace test_support {

namespace {

// The UART's use: the loader waits until the holding register is empty before each store and again
// after it. Between two of its stores, then, one status read ends the wait after the first and
// another begins the wait before the second, and both find the register empty. Only the loader's own
// stores are judged: a kernel that runs on after the hand-off prints in its own way.
void check_uart(const Boot& boot)
{
    const board::Report& report = boot.report;
    if (!report.uart_violations.empty()) {
        const board::UartViolation& first = report.uart_violations.front();
        throw std::runtime_error("UART misused at pc " + board::hex(first.pc) + ": " + first.reason);
    }
    const uint32_t code_end = boot.symbol("__stream_start");
    const auto by_loader = [&](const board::UartStore& store) { return store.pc - LINK_ADDRESS < code_end - LINK_ADDRESS; };
    const std::vector<board::UartStore>& stores = report.uart_stores;
    for (size_t character = 0; character < stores.size(); ++character) {
        const unsigned needed = character == 0 ? 1 : 2;
        if (by_loader(stores[character]) && stores[character].empty_reads_before < needed) {
            throw std::runtime_error("character " + std::to_string(character) + " of the console, stored at pc " +
                                     board::hex(stores[character].pc) + ", came after " +
                                     std::to_string(stores[character].empty_reads_before) +
                                     " status reads that found the holding register empty, not " +
                                     std::to_string(needed) + ": a wait before or after a store is missing");
        }
    }
    // Where the loader ended the run, its last character was waited for as well.
    const bool loader_finished = report.stop == board::Stop::handoff || report.stop == board::Stop::halt;
    if (loader_finished && !stores.empty() && by_loader(stores.back()) && report.uart_empty_reads_after_last_store == 0) {
        throw std::runtime_error("no wait for the holding register after the console's last character");
    }
}

void check_handoff(const board::Report& report, const board::Settings& settings)
{
    if (!report.at_handoff) {
        return;
    }
    for (unsigned i = 0; i < 4; ++i) {
        if (report.at_handoff->a[i] != settings.a[i]) {
            throw std::runtime_error("a" + std::to_string(i) + " at the hand-off is " + board::hex(report.at_handoff->a[i]) +
                                     ", not the boot argument " + board::hex(settings.a[i]));
        }
    }
}

// The stack holds garbage before the boot, so the lowest word that differs from it is as deep as
// the stack went; it must stay above the BSS end.
uint32_t stack_margin(const Boot& boot, const board::Settings& settings)
{
    const uint32_t bss_end = boot.symbol("__bss_end");
    const uint32_t stack_top = boot.symbol("__stack_top");
    for (uint32_t word = bss_end; word < stack_top; word += 4) {
        if (boot.board->read_word(word) != board::garbage_word(settings.garbage, word)) {
            if (word == bss_end) {
                throw std::runtime_error("the stack reached down to the BSS end at " + board::hex(bss_end));
            }
            return word - bss_end;
        }
    }
    return stack_top - bss_end;
}

} // namespace

uint32_t elf_symbol(const std::string& path, const std::string& name)
{
    board::ElfFile file;
    if (const std::string error = board::read_elf(path, file); !error.empty()) {
        throw std::runtime_error(error);
    }
    const auto found = file.symbols.find(name);
    if (found == file.symbols.end()) {
        throw std::runtime_error(path + ": no symbol " + name);
    }
    return found->second;
}

uint32_t board_symbol(const board::Board& board, const std::string& name)
{
    const std::optional<uint32_t> address = board.symbol(name);
    if (!address) {
        throw std::runtime_error("no symbol " + name + " loaded");
    }
    return *address;
}

uint32_t Boot::symbol(const std::string& name) const { return board_symbol(*board, name); }

Boot boot(const std::string& image_directory, const board::Settings& settings, Entry entry)
{
    Boot result{std::make_unique<board::Board>(settings), {}};
    const std::string load = entry == Entry::image_file
                                 ? result.board->load_elf(image_directory + "/image.elf")
                                 : result.board->load_raw(image_directory + "/loader.bin", LINK_ADDRESS);
    for (const std::string& error : {load, result.board->load_symbols(image_directory + "/loader-linked.elf")}) {
        if (!error.empty()) {
            throw std::runtime_error(error);
        }
    }
    result.report = result.board->run();
    check_uart(result);
    check_handoff(result.report, settings);
    result.stack_margin = stack_margin(result, settings);
    if (testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        testing::Test::RecordProperty("stack_margin", static_cast<int>(result.stack_margin));
    }
    return result;
}

bool Step::operator==(const Step& other) const
{
    return kind == other.kind && op_or_reg == other.op_or_reg && value_or_address == other.value_or_address;
}

std::ostream& operator<<(std::ostream& out, const Step& step)
{
    static const char* const kinds[] = {"cache", "sync", "cp0 write"};
    std::ostringstream text;
    text << kinds[step.kind] << " 0x" << std::hex << step.op_or_reg << " 0x" << step.value_or_address;
    return out << text.str();
}

} // namespace test_support
