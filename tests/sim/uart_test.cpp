// The UART model: the device alone, polled output through the busy window, and every misuse
// recorded with its instruction.
#include "sim_support.h"

#include "sim/uart.h"

#include <uart_registers.h>

#include <gtest/gtest.h>

namespace {

using sim_test::run_program;

// ---- The device alone ----------------------------------------------------------------------------

constexpr uint32_t empty = 0x60;  // holding register and shift register empty

class Transmitter : public testing::TestWithParam<unsigned> {};

// Each character makes the transmitter busy for exactly the set number of status reads.
TEST_P(Transmitter, IsBusyForTheSetReadsAfterEachCharacter)
{
    board::Uart uart(GetParam());
    EXPECT_EQ(uart.read(UART_LSR, 4).value, empty);
    for (char c : {'h', 'i'}) {
        EXPECT_EQ(uart.write(UART_THR, 4, 0x12345600u | uint8_t(c)), "");
        for (unsigned read = 0; read < GetParam(); ++read) {
            const board::Uart::Read busy = uart.read(UART_LSR, 4);
            EXPECT_EQ(busy.value & UART_LSR_THRE, 0u) << "read " << read;
            EXPECT_EQ(busy.problem, "");
        }
        EXPECT_EQ(uart.read(UART_LSR, 4).value, empty);
    }
    EXPECT_EQ(uart.sent(), "hi");
    EXPECT_EQ(uart.status_reads(), 3u + 2 * GetParam());
}

INSTANTIATE_TEST_SUITE_P(BusyReads, Transmitter, testing::Values(0u, 1u, 5u));

struct DeviceMisuse {
    const char* name;
    bool write;
    uint32_t offset;
    unsigned size;
    const char* problem;
    const char* sent;  // what reached the line
};

class DeviceMisuses : public testing::TestWithParam<DeviceMisuse> {};

// Misuse is named and still served: a narrow store into the holding register's word sends its byte;
// a misused read is no status read.
TEST_P(DeviceMisuses, AreNamed)
{
    const DeviceMisuse& misuse = GetParam();
    board::Uart uart(0);
    const std::string problem =
        misuse.write ? uart.write(misuse.offset, misuse.size, 'x') : uart.read(misuse.offset, misuse.size).problem;
    EXPECT_EQ(problem, misuse.problem);
    EXPECT_EQ(uart.sent(), misuse.sent);
    EXPECT_EQ(uart.status_reads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Accesses, DeviceMisuses,
    testing::Values(DeviceMisuse{"receive_buffer_read", false, 0x00, 4, "register 0x00", ""},
                    DeviceMisuse{"line_control_read", false, 0x0c, 4, "register 0x0c", ""},
                    DeviceMisuse{"halfword_status_read", false, UART_LSR + 2, 2, "2-byte access", ""},
                    DeviceMisuse{"byte_store", true, UART_THR + 3, 1, "1-byte access", "x"},
                    DeviceMisuse{"store_to_line_control", true, 0x0c, 4, "register 0x0c", ""}),
    sim_test::CaseName());

// What tells a driver's waits apart: the reads that found the holding register empty, counted from
// one store to the next. Busy reads and misused reads do not count.
TEST(Transmitter, CountsTheReadsFindingItEmptySinceTheLastStore)
{
    board::Uart uart(2);
    EXPECT_EQ(uart.read(UART_LSR, 4).value, empty);
    EXPECT_EQ(uart.empty_reads_since_last_store(), 1u);
    EXPECT_EQ(uart.write(UART_THR, 4, 'a'), "");
    EXPECT_EQ(uart.empty_reads_since_last_store(), 0u);
    for (int read = 0; read < 4; ++read) {
        uart.read(UART_LSR, 4);  // two busy, two empty
    }
    EXPECT_EQ(uart.read(UART_LSR + 2, 2).problem, "2-byte access");
    EXPECT_EQ(uart.read(0x0c, 4).problem, "register 0x0c");
    EXPECT_EQ(uart.empty_reads_since_last_store(), 2u);
    // A narrow store sends its byte, so it starts the count again too.
    EXPECT_EQ(uart.write(UART_THR + 3, 1, 'b'), "1-byte access");
    EXPECT_EQ(uart.empty_reads_since_last_store(), 0u);
}

TEST(Transmitter, NamesAStoreWhileBusyAndSendsIt)
{
    board::Uart uart(2);
    EXPECT_EQ(uart.write(UART_THR, 4, 'a'), "");
    EXPECT_EQ(uart.write(UART_THR, 4, 'b'), "store while busy");
    EXPECT_EQ(uart.sent(), "ab");
}

// ---- Through the core ----------------------------------------------------------------------------

// Each character costs one read before the store (the transmitter is idle), then the busy reads and
// one more that finds it empty again.
class PolledOutput : public testing::TestWithParam<unsigned> {};

TEST_P(PolledOutput, EveryCharacterArrivesAfterTheBusyWindow)
{
    board::Settings settings;
    settings.uart_busy_reads = GetParam();
    const sim_test::Run run = run_program("uart", 0, settings);

    EXPECT_EQ(run.report.stop, board::Stop::halt);
    EXPECT_EQ(run.report.at_stop.pc, run.symbol("polled_done"));
    EXPECT_EQ(run.report.serial, "ok\n");
    EXPECT_EQ(run.report.lsr_reads, 3u * (1 + GetParam() + 1));
    // The program waits before and after each store: one empty read before the first, then the one
    // that ends the wait after a store and the one that starts the next character's wait.
    ASSERT_EQ(run.report.uart_stores.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(run.report.uart_stores[i].pc, run.symbol("put_char_store")) << i;
        EXPECT_EQ(run.report.uart_stores[i].empty_reads_before, i == 0 ? 1u : 2u) << i;
    }
    EXPECT_EQ(run.report.uart_empty_reads_after_last_store, 1u);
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
