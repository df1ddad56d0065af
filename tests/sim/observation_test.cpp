// What the board records of a run, and the state in which its firmware enters the image.
#include "sim_support.h"

#include <memory_map.h>
#include <cache.h>

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

namespace board {

// Events compare by everything they record; printed so that a failing list can be read.
bool operator==(const Event& left, const Event& right)
{
    return std::tie(left.kind, left.pc, left.op_or_reg, left.select, left.value_or_address) ==
           std::tie(right.kind, right.pc, right.op_or_reg, right.select, right.value_or_address);
}

std::ostream& operator<<(std::ostream& out, const Event& event)
{
    static const char* const kinds[] = {"cache", "sync", "cp0 write"};
    return out << kinds[event.kind] << " at 0x" << std::hex << event.pc << " (0x" << event.op_or_reg << ", "
               << event.select << ", 0x" << event.value_or_address << ")" << std::dec;
}

} // namespace board

namespace {

using board::Event;
using sim_test::run_program;

constexpr unsigned watch_lo = 18, watch_hi = 19, cause = 13, status = 12, compare = 11, count = 9;

Event cache(uint32_t pc, unsigned op, uint32_t address) { return {Event::cache, pc, op, 0, address}; }
Event sync(uint32_t pc) { return {Event::sync, pc, 0, 0, 0}; }
Event cp0(uint32_t pc, unsigned reg, uint32_t value) { return {Event::cp0_write, pc, reg, 0, value}; }

// The program's own order, including an op in a branch delay slot and a routine that only exists
// as a copy the program made; the firmware's own CP0 writes are not among them.
TEST(Observation, CacheSyncAndCp0EventsInTheOrderTheyRan)
{
    const sim_test::Run run = run_program("observe");
    ASSERT_EQ(run.report.stop, board::Stop::halt) << run.report.message;

    const uint32_t watch = run.symbol("watch_writes");
    const uint32_t loop = run.symbol("line_loop");
    const uint32_t lines = run.symbol("lines");
    const uint32_t copy_sync = run.symbol("copy_sync");
    const uint32_t copy = run.symbol("routine_copy");
    std::vector<Event> expected = {
        cp0(watch, watch_lo, 0), cp0(watch + 4, watch_hi, 0), cp0(watch + 8, cause, 0),
        cp0(run.symbol("status_write"), status, 0x10400000), cp0(run.symbol("compare_write"), compare, 0x12345678),
    };
    for (uint32_t line = lines; line < lines + 3 * CACHE_LINE_SIZE; line += CACHE_LINE_SIZE) {
        expected.push_back(cache(loop, Hit_Writeback_Inv_D, line));
        expected.push_back(cache(loop + 12, Hit_Invalidate_I, line));
    }
    expected.insert(expected.end(), {
        sync(run.symbol("first_sync")),
        cache(copy_sync, Hit_Writeback_Inv_D, copy), cache(copy_sync + 4, Hit_Invalidate_I, copy), sync(copy_sync + 8),
        cache(copy, Hit_Writeback_Inv_D, copy + 8), sync(copy + 4), cp0(copy + 8, count, 0x0bad0000),
    });
    EXPECT_EQ(run.report.events, expected);

    // The per-kind logs hold the same events.
    EXPECT_EQ(run.report.cache_ops().size() + run.report.syncs().size() + run.report.cp0_writes().size(),
              expected.size());
    EXPECT_EQ(run.report.syncs().back(), copy + 4);
}

struct EntryCase {
    const char* name;
    board::Settings settings;
    uint32_t config;  // as the program reads it
};

board::Settings entry_settings(uint32_t status, std::optional<uint32_t> config, uint32_t garbage)
{
    board::Settings settings;
    settings.status = status;
    settings.config = config;
    settings.garbage = garbage;
    settings.a[0] = 0;
    settings.a[1] = 0xffffffff;
    settings.a[2] = 0x80060000;
    settings.a[3] = 0x00000001;
    return settings;
}

class EntryState : public testing::TestWithParam<EntryCase> {};

// General registers 1 to 31 in order, then HI, LO, Status and Config.
TEST_P(EntryState, IsWhatTheSettingsAskForAndGarbageElsewhere)
{
    const EntryCase& entry = GetParam();
    const sim_test::Run run = run_program("entry_state", entry.settings);
    ASSERT_EQ(run.report.stop, board::Stop::halt) << run.report.message;

    const uint32_t saved = run.symbol("saved");
    const uint32_t garbage = entry.settings.garbage;
    for (unsigned reg = 1; reg < 32; ++reg) {
        const uint32_t expected = reg >= 4 && reg <= 7 ? entry.settings.a[reg - 4] : garbage;
        EXPECT_EQ(run.board->read_word(saved + 4 * (reg - 1)), expected) << "register " << reg;
    }
    EXPECT_EQ(run.board->read_word(saved + 4 * 31), garbage) << "HI";
    EXPECT_EQ(run.board->read_word(saved + 4 * 32), garbage) << "LO";
    EXPECT_EQ(run.board->read_word(saved + 4 * 33), entry.settings.status) << "Status";
    EXPECT_EQ(run.board->read_word(saved + 4 * 34), entry.config) << "Config";

    // Memory that the image does not cover: below it, right after it, and at the link address.
    for (uint32_t address : {uint32_t(LOAD_ADDRESS - 4), run.symbol("program_end"), uint32_t(LINK_ADDRESS)}) {
        EXPECT_EQ(run.board->read_word(address), garbage) << std::hex << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EntryState,
    testing::Values(EntryCase{"defaults", board::Settings{}, 0x80008483},
                    EntryCase{"bev_and_erl", entry_settings(0x00400004, std::nullopt, 0x5a5a5a5a), 0x80008483},
                    EntryCase{"interrupts_and_exl", entry_settings(0x0040ff03, std::nullopt, 0x01234567), 0x80008483},
                    EntryCase{"uncached_kseg0", entry_settings(0x00400000, 0x80008482, 0xfedcba98), 0x80008482}),
    sim_test::CaseName());

} // namespace
