// The target build of the console against the host build: the board program's serial bytes on the
// simulator must equal, byte for byte, what the same formats give on the fake UART.
#include <gtest/gtest.h>

#include <string>

#include "board/print_formats.h"
#include "fake_hardware.h"
#include "sim/board.h"

namespace {

std::string host_output()
{
    fake_hardware::reset(3);
    try {
        print_formats();
    } catch (const fake_hardware::Halted&) {
    }
    EXPECT_EQ(fake_hardware::halts(), 1u);
    return fake_hardware::transmitted();
}

TEST(ConsoleOnTheBoard, PrintsWhatTheHostBuildPrintsThenHalts)
{
    const std::string expected = host_output();
    // The host side is checked by the unit tests; here only that it is the output of these formats.
    ASSERT_EQ(expected.rfind("Starting kernel at 80060000...\n\r\n\r", 0), 0u);
    ASSERT_EQ(expected.substr(expected.size() - 27), "xy5fatal error in lp_Print!");

    board::Board board{board::Settings{}};
    ASSERT_EQ(board.load_elf(CONSOLE_BOARD_ELF), "");
    const board::Report report = board.run();

    EXPECT_EQ(report.stop, board::Stop::halt) << board::stop_name(report.stop) << ": " << report.message;
    EXPECT_TRUE(report.uart_violations.empty()) << "every UART access is a 32-bit load or store";
    EXPECT_EQ(report.serial, expected);
}

} // namespace
