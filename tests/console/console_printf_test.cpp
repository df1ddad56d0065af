// The whole console, from console_printf to the bytes on the fake UART.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "fake_hardware.h"

using namespace std::string_literals;

namespace {

// Checks the bytes that formatted text finally puts on the line, with line ends, NULs and overflow
// as the edge cases. SetUp clears the record and makes the UART report busy for two reads after
// each byte sent, so longer output also has to wait between bytes.
class ConsolePrintf : public testing::Test {
protected:
    void SetUp() override { fake_hardware::reset(2); }
};

TEST_F(ConsolePrintf, HandOffMessageEndsInTwoLineFeedsEachFollowedByACarriageReturn)
{
    console_printf("Starting kernel at %08x...\n\n", 0x80060000u);
    EXPECT_EQ(fake_hardware::transmitted(), "Starting kernel at 80060000...\n\r\n\r");
}

TEST_F(ConsolePrintf, CharacterNulAloneReachesNothingButInAWiderFieldIsSent)
{
    // An empty access list asks for more than empty output: even a read of the status register
    // would fail here.
    console_printf("%c%1c", 0, 0);
    EXPECT_TRUE(fake_hardware::accesses().empty());

    console_printf("%2c|%-2c", 0, 0);
    EXPECT_EQ(fake_hardware::transmitted(), " \0|\0 "s);
}

TEST_F(ConsolePrintf, HighBytesReachTheLineUnchanged)
{
    console_printf("\x80%c%s", 0xff, "\xfe");
    EXPECT_EQ(fake_hardware::transmitted(), "\x80\xff\xfe");
}

// The limit counts the characters of the format, not the carriage returns added on the line.
TEST_F(ConsolePrintf, RunOf256LineFeedsIsSentWithItsCarriageReturns)
{
    std::string line_ends;
    for (int i = 0; i < 256; ++i) {
        line_ends += "\n\r";
    }
    console_printf(std::string(256, '\n').c_str());
    EXPECT_EQ(fake_hardware::transmitted(), line_ends);
    EXPECT_EQ(fake_hardware::halts(), 0u);
}

TEST_F(ConsolePrintf, OverflowSendsWhatCameBeforeThenTheMessageAndHalts)
{
    // The run after %d is 261 characters, 257 z's and "tail", over the limit of 256, so none of it
    // is sent, while "xy" and "5" have already gone out.
    const std::string format = "xy%d" + std::string(257, 'z') + "tail";
    EXPECT_THROW(console_printf(format.c_str(), 5), fake_hardware::Halted);
    EXPECT_EQ(fake_hardware::transmitted(), "xy5fatal error in lp_Print!");
    EXPECT_EQ(fake_hardware::halts(), 1u);
}

} // namespace
