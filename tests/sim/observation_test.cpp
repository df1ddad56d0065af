// What the board records of a run, and the state in which its firmware enters the image.
#include "sim_support.h"

#include <memory_map.h>
#include <cache.h>
#include <cp0.h>

#include <gtest/gtest.h>

#include <algorithm>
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

constexpr unsigned watch_lo = CP0_WATCHLO, watch_hi = CP0_WATCHHI, cause = CP0_CAUSE, status = CP0_STATUS,
                   compare = CP0_COMPARE, count = CP0_COUNT;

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
    uint32_t status, config;  // as the program reads them
};

board::Settings entry_settings(uint32_t status, uint32_t config, uint32_t garbage)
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

void PrintTo(const EntryCase& entry, std::ostream* out) { *out << entry.name; }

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
    EXPECT_EQ(run.board->read_word(saved + 4 * 33), entry.status) << "Status";
    EXPECT_EQ(run.board->read_word(saved + 4 * 34), entry.config) << "Config";
    EXPECT_EQ(run.report.at_stop.status, entry.status);

    // Memory that the image does not cover: below it, right after it, and at the link address.
    for (uint32_t address : {uint32_t(LOAD_ADDRESS - 4), run.symbol("program_end"), uint32_t(LINK_ADDRESS)}) {
        EXPECT_EQ(run.board->read_word(address), board::garbage_word(garbage, address)) << std::hex << address;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EntryState,
    testing::Values(
        EntryCase{"defaults", board::Settings{}, 0x00400000, 0x80008483},
        EntryCase{"bev_and_erl", entry_settings(0x00400004, 0x80008483, 0x5a5a5a5a), 0x00400004, 0x80008483},
        EntryCase{"interrupts_and_exl", entry_settings(0x0040ff03, 0x80008483, 0x01234567), 0x0040ff03, 0x80008483},
        EntryCase{"uncached_kseg0", entry_settings(0x00400000, 0x80008482, 0xfedcba98), 0x00400000, 0x80008482},
        // Bits that the emulated core keeps fixed: CU3 to CU1, RP, FR, MX, PX, KX, SX, UX; Config's
        // fields above K0.
        EntryCase{"fixed_bits_set", entry_settings(0xef8000e6, 0x7fff7ffb, 0), 0xef8000e6, 0x7fff7ffb},
        EntryCase{"every_bit_set", entry_settings(0xffffffff, 0xffffffff, 0xffffffff), 0xffffffff, 0xffffffff}),
    sim_test::CaseName());

// Reads show what the program last wrote, all 32 bits, also from a delay slot; until the first write,
// what the settings gave.
TEST(StatusAndConfig, ReadAsGivenAtEntryAndThenAsLastWritten)
{
    board::Settings settings;
    settings.status = 0xe0400001;
    settings.config = 0x00000002;
    const sim_test::Run run = run_program("status_config", settings);
    ASSERT_EQ(run.report.stop, board::Stop::halt) << run.report.message;
    ASSERT_EQ(run.report.at_stop.pc, run.symbol("read_all"));

    const uint32_t read = run.symbol("read");
    const uint32_t expected[] = {0xe0400001, 0x00000002, 0xfc00ff00, 0x12345673};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(run.board->read_word(read + 4 * i), expected[i]) << "read " << i;
    }
    EXPECT_EQ(run.symbol("status_written"), expected[2]);
    EXPECT_EQ(run.symbol("config_written"), expected[3]);
    EXPECT_EQ(run.report.at_stop.status, 0xfc00ff00u);
}

// Garbage differs from word to word, also between an image's end and the same place after its copy
// at the link address, and a second board holds the same.
TEST(Garbage, DiffersAfterTheLoadedImageAndAfterItsPlaceAtTheLinkAddress)
{
    board::Settings settings;
    settings.garbage = 0x13579bdf;
    const sim_test::Run first = run_program("entry_state", settings);
    const sim_test::Run second = run_program("entry_state", settings);
    const uint32_t end = first.symbol("program_end");
    const uint32_t at_link = end - LOAD_ADDRESS + LINK_ADDRESS;
    constexpr uint32_t length = 256;
    const std::vector<uint8_t> after_image = first.board->read_memory(end, length);
    const std::vector<uint8_t> after_link = first.board->read_memory(at_link, length);
    ASSERT_EQ(after_image.size(), length);
    for (uint32_t i = 0; i < length; i += 4) {
        EXPECT_NE(std::vector<uint8_t>(after_image.begin() + i, after_image.begin() + i + 4),
                  std::vector<uint8_t>(after_link.begin() + i, after_link.begin() + i + 4))
            << "word " << i / 4;
        EXPECT_NE(first.board->read_word(end + i), first.board->read_word(end + i + 4)) << "word " << i / 4;
    }
    EXPECT_EQ(second.board->read_memory(end, length), after_image);
    EXPECT_EQ(second.board->read_memory(at_link, length), after_link);
    // KSEG1 reaches the same garbage.
    EXPECT_EQ(first.board->read_memory(end + 0x20000000, length), after_image);
}

struct WatchCase {
    const char* name;
    std::vector<board::Range> watch, fence;
    std::vector<const char*> stores;  // the labels of the listed stores, in order
    board::Stop stop;
};

void PrintTo(const WatchCase& c, std::ostream* out) { *out << c.name; }

class WatchedStores : public testing::TestWithParam<WatchCase> {};

// The stores of the watch program into [watched, watched + 16), as it made them.
TEST_P(WatchedStores, AreListedInOrderWithTheirAddressSizeAndValue)
{
    const WatchCase& c = GetParam();
    board::Settings settings;
    settings.watch_stores = c.watch;
    settings.write_fence = c.fence;
    const sim_test::Run run = run_program("watch", settings);
    ASSERT_EQ(run.report.stop, c.stop) << run.report.message;

    const uint32_t watched = run.symbol("watched");
    struct Known {
        const char* label;
        uint32_t address;
        unsigned size;
        uint32_t value;
    };
    const Known known[] = {
        {"store_word", watched, 4, 0x11223344},
        {"store_half", watched + 6, 2, 0x3344},
        {"store_byte_kseg1", watched + 9 + 0x20000000, 1, 0x44},
        {"store_in_delay_slot", watched + 12, 4, 0},
    };
    ASSERT_EQ(run.report.watched_stores.size(), c.stores.size());
    for (size_t i = 0; i < c.stores.size(); ++i) {
        const board::Store& store = run.report.watched_stores[i];
        const Known* expected = std::find_if(std::begin(known), std::end(known),
                                             [&](const Known& k) { return std::string(k.label) == c.stores[i]; });
        ASSERT_NE(expected, std::end(known));
        EXPECT_EQ(store.pc, run.symbol(expected->label)) << i;
        EXPECT_EQ(store.address, expected->address) << i;
        EXPECT_EQ(store.size, expected->size) << i;
        EXPECT_EQ(store.value, expected->value) << i;
    }
}

constexpr uint32_t watched = LOAD_ADDRESS + 0x20000;  // the watch program's

INSTANTIATE_TEST_SUITE_P(
    Ranges, WatchedStores,
    testing::Values(
        WatchCase{"whole_range", {{watched, watched + 16}}, {},
                  {"store_word", "store_half", "store_byte_kseg1", "store_in_delay_slot"}, board::Stop::halt},
        WatchCase{"given_through_kseg1", {{watched + 0x20000000, watched + 0x20000010}}, {},
                  {"store_word", "store_half", "store_byte_kseg1", "store_in_delay_slot"}, board::Stop::halt},
        WatchCase{"two_ranges", {{watched + 12, watched + 16}, {watched, watched + 4}}, {},
                  {"store_word", "store_in_delay_slot"}, board::Stop::halt},
        // Each store once, where ranges overlap.
        WatchCase{"overlapping_ranges", {{watched, watched + 16}, {watched + 4, watched + 10}}, {},
                  {"store_word", "store_half", "store_byte_kseg1", "store_in_delay_slot"}, board::Stop::halt},
        WatchCase{"middle_bytes", {{watched + 8, watched + 10}}, {}, {"store_byte_kseg1"}, board::Stop::halt},
        // A fenced store is listed, and nothing after it.
        WatchCase{"fence_inside", {{watched, watched + 16}}, {{watched + 4, watched + 8}},
                  {"store_word", "store_half"}, board::Stop::fence},
        WatchCase{"none", {}, {}, {}, board::Stop::halt}),
    sim_test::CaseName());

} // namespace
