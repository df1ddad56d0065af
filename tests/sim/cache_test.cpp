// The cache model on small programs: a copied routine runs only when its lines are written back,
// invalidated and synchronised; otherwise the run stops at the first instruction fetched stale.
#include "sim_support.h"

#include <memory_map.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

namespace {

struct CacheCase {
    const char* name;
    uint32_t mode;            // a0 of the caches program
    uint32_t stale_offset;    // from the copy: the first instruction fetched stale; ~0: none
    bool not_in_memory, not_invalidated;
};

void PrintTo(const CacheCase& c, std::ostream* out) { *out << c.name; }

class CopiedRoutine : public testing::TestWithParam<CacheCase> {};

constexpr uint32_t none = ~0u;

TEST_P(CopiedRoutine, RunsOnlyWhenItsLinesAreInMemoryAndInvalidated)
{
    const CacheCase& c = GetParam();
    const sim_test::Run run = sim_test::run_program("caches", c.mode);
    const uint32_t copy = run.symbol("copy");
    if (c.stale_offset == none) {
        EXPECT_EQ(run.report.stop, board::Stop::halt) << run.report.message;
        EXPECT_EQ(run.report.at_stop.pc, run.symbol("ran_copy"));
        EXPECT_FALSE(run.report.stale_line);
        return;
    }
    EXPECT_EQ(run.report.stop, board::Stop::stale_cache) << run.report.message;
    EXPECT_EQ(board::exit_status(run.report.stop), 16);
    EXPECT_EQ(run.report.at_stop.pc, copy + c.stale_offset) << run.report.message;
    ASSERT_TRUE(run.report.stale_line);
    EXPECT_EQ(run.report.stale_line->line, copy + (c.stale_offset & ~31u));
    EXPECT_EQ(run.report.stale_line->not_in_memory, c.not_in_memory);
    EXPECT_EQ(run.report.stale_line->not_invalidated, c.not_invalidated);
    char where[48];
    std::snprintf(where, sizeof where, "stale instruction fetch at 0x%08x", copy + c.stale_offset);
    EXPECT_NE(run.report.message.find(where), std::string::npos) << run.report.message;
}

INSTANTIATE_TEST_SUITE_P(
    Maintenance, CopiedRoutine,
    testing::Values(CacheCase{"complete", 0, none, false, false},
                    CacheCase{"no_write_back", 1, 0, true, false},
                    CacheCase{"no_invalidation", 2, 0, false, true},
                    // The write-backs wait in the write buffer.
                    CacheCase{"no_sync", 3, 0, true, false},
                    // The first line's eight instructions run; the second line's first does not.
                    CacheCase{"first_line_only", 4, 32, true, true},
                    CacheCase{"uart_read_drains_the_write_buffer", 5, none, false, false},
                    CacheCase{"hit_writeback_without_invalidation_of_the_data_line", 6, none, false, false},
                    CacheCase{"fetch_through_kseg1_needs_no_invalidation", 7, none, false, false}),
    sim_test::CaseName());

// Without the model the board runs stale code as memory holds it.
TEST(CacheModelOff, RunsACopyWithoutMaintenance)
{
    board::Settings settings;
    settings.cache_model = false;
    const sim_test::Run run = sim_test::run_program("caches", 1, settings);
    EXPECT_EQ(run.report.stop, board::Stop::halt) << run.report.message;
    EXPECT_EQ(run.report.at_stop.pc, run.symbol("ran_copy"));
}

} // namespace
