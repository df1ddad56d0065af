// The UART model: polled output through the busy window, and every misuse recorded.
#include "sim_support.h"

#include <gtest/gtest.h>

namespace {

using sim_test::run_program;

// Each character costs one read before the store (the transmitter is idle), then the busy reads and
// one more that finds it empty again.
class PolledOutput : public testing::TestWithParam<unsigned> {};

// The parameter is how many status reads still show the transmitter busy after a store. Any other
// settings keep their defaults, so the runs differ in nothing else.
TEST_P(PolledOutput, EveryCharacterArrivesAfterTheBusyWindow)
{
    board::Settings settings;
    settings.uart_busy_reads = GetParam();
    const sim_test::Run run = run_program("uart", 0, settings);

    EXPECT_EQ(run.report.stop, board::Stop::halt);
    // Halting is not enough: the program has to halt at this label, so a halt on some other path
    // fails.
    EXPECT_EQ(run.report.at_stop.pc, run.symbol("polled_done"));
    EXPECT_EQ(run.report.serial, "ok\n");
    // Three characters at 1 + busy + 1 reads each: 6 reads for a window of 0, 15 for 3, 57 for 17.
    EXPECT_EQ(run.report.lsr_reads, 3u * (1 + GetParam() + 1));
    EXPECT_TRUE(run.report.uart_violations.empty());
}

INSTANTIATE_TEST_SUITE_P(BusyReads, PolledOutput, testing::Values(0u, 1u, 3u, 17u));

// One row pairs a mode of the program with the single record that mode must leave behind.
struct Misuse {
    uint32_t mode;  // a0 of the program
    // Label of the offending instruction, looked up in the program's symbols to give the expected
    // pc.
    const char* place;
    uint32_t offset;
    unsigned size;
    bool write;
    const char* reason;
};

class UartMisuse : public testing::TestWithParam<Misuse> {};

TEST_P(UartMisuse, IsRecordedWithItsInstruction)
{
    const Misuse& misuse = GetParam();
    const sim_test::Run run = run_program("uart", misuse.mode);

    EXPECT_EQ(run.report.stop, board::Stop::halt);
    // Fatal on failure, because the next line takes element 0. Exactly one record also means that
    // the rest of the run added none.
    ASSERT_EQ(run.report.uart_violations.size(), 1u);
    const board::UartViolation& violation = run.report.uart_violations[0];
    EXPECT_EQ(violation.pc, run.symbol(misuse.place));
    EXPECT_EQ(violation.offset, misuse.offset);
    EXPECT_EQ(violation.size, misuse.size);
    EXPECT_EQ(violation.write, misuse.write);
    EXPECT_EQ(violation.reason, misuse.reason);
}

INSTANTIATE_TEST_SUITE_P(Accesses, UartMisuse,
                         testing::Values(Misuse{1, "byte_store", 3, 1, true, "1-byte access"},
                                         Misuse{2, "control_read", 0x0c, 4, false, "register 0x0c"},
                                         Misuse{3, "busy_store", 0, 4, true, "store while busy"},
                                         Misuse{4, "halfword_read", 0x16, 2, false, "2-byte access"},
                                         Misuse{5, "receive_read", 0, 4, false, "register 0x00"},
                                         Misuse{6, "cached_store", 0, 4, true, "cached access through KSEG0"}));

} // namespace
