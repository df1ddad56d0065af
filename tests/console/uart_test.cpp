// uart_put_char's register accesses and console_write's bytes on the line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "fake_hardware.h"

using namespace std::string_literals;
using fake_hardware::Access;

namespace {

// Describes one 32-bit read of the status register that returned value. The first field is false
// for a read, and true in store below.
Access status_read(uint32_t value)
{
    return {false, fake_hardware::lsr, 32, value};
}

Access store(uint32_t value)
{
    return {true, fake_hardware::thr, 32, value};
}

// Counts of status reads that report busy, first ahead of the store and then following it. Each
// run is closed by one further read that reports ready.
struct PutCharCase {
    unsigned busy_before;
    unsigned busy_after;
};

std::ostream& operator<<(std::ostream& out, const PutCharCase& c)
{
    return out << c.busy_before << " busy before, " << c.busy_after << " busy after";
}

class UartPutChar : public testing::TestWithParam<PutCharCase> {};

// Poll until empty, one store of the whole word, poll until empty again; nothing else is touched.
TEST_P(UartPutChar, PollsStoresAndPollsAgain)
{
    const PutCharCase c = GetParam();
    // reset takes the counts in the opposite order to the struct's fields. The lopsided cases {3,
    // 0} and {0, 3} would fail if the two were swapped.
    fake_hardware::reset(c.busy_after, c.busy_before);

    uart_put_char('A');

    // For {2, 5} this builds two busy reads, a ready read, the store, five busy reads and a ready
    // read: ten accesses, compared in order.
    std::vector<Access> expected(c.busy_before, status_read(fake_hardware::lsr_busy));
    expected.push_back(status_read(fake_hardware::lsr_ready));
    expected.push_back(store('A'));
    expected.insert(expected.end(), c.busy_after, status_read(fake_hardware::lsr_busy));
    expected.push_back(status_read(fake_hardware::lsr_ready));
    EXPECT_EQ(fake_hardware::accesses(), expected);
}

INSTANTIATE_TEST_SUITE_P(BusyWindows, UartPutChar,
                         testing::Values(PutCharCase{0, 0}, PutCharCase{3, 0}, PutCharCase{0, 3},
                                         PutCharCase{2, 5}));

TEST(UartPutCharWord, StoresTheWholeWordOfANegativeCharacter)
{
    fake_hardware::reset();
    uart_put_char(-1);
    uart_put_char(0x1234541);
    // With no busy reads each call makes three accesses (read, store, read), so the stores sit at
    // indexes 1 and 4. The assertion stops the test before those indexes could run out of range.
    ASSERT_EQ(fake_hardware::accesses().size(), 6u);
    EXPECT_EQ(fake_hardware::accesses()[1], store(0xffffffff));
    // A store cut down to the low byte would show 0x41 here.
    EXPECT_EQ(fake_hardware::accesses()[4], store(0x1234541));
}

// length is kept apart from the buffer's own size, so that a case can pass fewer bytes than the
// buffer holds, as count_not_terminator does with 2 of 3.
struct WriteCase {
    const char* name;
    std::string buffer;
    int32_t length;
    std::string line;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c)
{
    return out << c.name;
}

class ConsoleWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ConsoleWrite, SendsTheBytesWithACarriageReturnAfterEachLineFeed)
{
    const WriteCase& c = GetParam();
    fake_hardware::reset(2);
    console_write(c.buffer.data(), c.length);
    EXPECT_EQ(fake_hardware::transmitted(), c.line);
    // Only lone_nul expects an empty line: a single NUL with length 1 is dropped before the first
    // poll, whereas two_nuls sends both of its bytes.
    if (c.line.empty()) {
        EXPECT_TRUE(fake_hardware::accesses().empty()) << "no register is read or written";
    }
}

// Buffers and lines with a NUL need the s suffix, because a std::string built from a plain literal
// ends at the first NUL. A carriage return already in the buffer does not suppress the added one:
// "\r\n" goes out as "\r\n\r".
INSTANTIATE_TEST_SUITE_P(
    Buffers, ConsoleWrite,
    testing::Values(WriteCase{"lone_nul", "\0"s, 1, ""},
                    WriteCase{"lone_letter", "A", 1, "A"},
                    WriteCase{"lone_line_feed", "\n", 1, "\n\r"},
                    WriteCase{"count_not_terminator", "abc", 2, "ab"},
                    WriteCase{"two_nuls", "\0\0"s, 2, "\0\0"s},
                    WriteCase{"nul_inside", "a\0b"s, 3, "a\0b"s},
                    WriteCase{"nul_then_line_feed", "\0\n"s, 2, "\0\n\r"s},
                    WriteCase{"nul_buffer_of_four", "\0\0\0\0"s, 4, "\0\0\0\0"s},
                    WriteCase{"carriage_return_line_feed", "\r\n", 2, "\r\n\r"},
                    WriteCase{"two_line_feeds", "\n\n", 2, "\n\r\n\r"},
                    WriteCase{"done", "done!\n", 6, "done!\n\r"},
                    WriteCase{"high_bytes", "\x80\xff", 2, "\x80\xff"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

// No byte is read for a length of zero or below: a null buffer would fault if it were.
TEST(ConsoleWriteLength, NonPositiveLengthsTouchNothing)
{
    // INT32_MIN has no positive counterpart in int32_t, so it also covers code that would negate
    // the length or count down from it.
    for (const int32_t length : {0, -1, -256, INT32_MIN}) {
        fake_hardware::reset();
        console_write(nullptr, length);
        EXPECT_TRUE(fake_hardware::accesses().empty()) << length;
    }
}

// Bytes from 0x80 up are widened as signed: the stored word has bits 8-31 set, the line byte is unchanged.
TEST(ConsoleWriteLength, HighBytesAreStoredSignExtended)
{
    fake_hardware::reset();
    console_write("\x80\xff\x7f", 3);
    std::vector<uint32_t> stored;
    for (const Access& access : fake_hardware::accesses()) {
        // Status polls are left out, so the comparison depends on the stored words alone and not
        // on how often the register was read.
        if (access.write) {
            stored.push_back(access.value);
        }
    }
    EXPECT_EQ(stored, (std::vector<uint32_t>{0xffffff80, 0xffffffff, 0x7f}));
}

} // namespace
