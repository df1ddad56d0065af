// format_number's fields: digits, sign, fill on either side, and nothing written past the field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "console/console.h"

namespace {

// Runs format_number over a table of arguments and expected fields. Each row becomes one test that
// calls it on a prefilled buffer, then compares the returned length, the bytes of the field and
// the byte just after them. The stream operator describes the row's arguments when a test reports
// it.
struct NumberCase {
    uint32_t value;
    uint32_t base;
    // When set, a minus sign goes in front of the digits; value is the magnitude, so 42 gives
    // "-42".
    int negative;
    int32_t width;
    int left;
    // Fills on the left only: a left-aligned field ends in spaces even when this is '0'.
    char pad;
    int upper;
    std::string field;
};

std::ostream& operator<<(std::ostream& out, const NumberCase& c)
{
    return out << "value " << c.value << " base " << c.base << " negative " << c.negative << " width " << c.width
               << " left " << c.left << " pad '" << c.pad << "' upper " << c.upper;
}

class FormatNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(FormatNumber, BuildsTheFieldAndLeavesTheNextByte)
{
    const NumberCase& c = GetParam();
    // Larger than the longest field in the table, 256 characters, so the byte after a field still
    // lies inside the buffer.
    char buffer[300];
    // No expected field contains '#', so a terminator or extra fill written just past the end
    // shows up below.
    std::memset(buffer, '#', sizeof buffer);

    const int32_t length = format_number(buffer, c.value, c.base, c.negative, c.width, c.left, c.pad, c.upper);

    // Has to end the test on a mismatch, because length is used next as a count and as an index.
    ASSERT_EQ(length, static_cast<int32_t>(c.field.size()));
    EXPECT_EQ(std::string(buffer, length), c.field);
    EXPECT_EQ(buffer[length], '#');
}

std::string repeat(int count, char character)
{
    return std::string(count, character);
}

// Width is a minimum: -42 in width 2 stays "-42". Zero fill goes after the sign, giving "-00042"
// in width 6, while space fill goes before it, giving "   -42".
INSTANTIATE_TEST_SUITE_P(
    Fields, FormatNumber,
    testing::Values(
        NumberCase{42, 10, 0, 0, 0, ' ', 0, "42"},
        NumberCase{42, 10, 0, -5, 0, '0', 0, "42"},
        NumberCase{42, 10, 0, INT32_MIN, 0, '0', 0, "42"},
        NumberCase{42, 10, 0, 6, 0, ' ', 0, "    42"},
        NumberCase{42, 10, 0, 6, 0, '0', 0, "000042"},
        NumberCase{42, 10, 0, 6, 1, '0', 0, "42    "},
        NumberCase{42, 10, 1, 0, 0, '0', 0, "-42"},
        NumberCase{42, 10, 1, 2, 0, '0', 0, "-42"},
        NumberCase{42, 10, 1, 3, 0, '0', 0, "-42"},
        NumberCase{42, 10, 1, 4, 0, '0', 0, "-042"},
        NumberCase{42, 10, 1, 6, 0, '0', 0, "-00042"},
        NumberCase{42, 10, 1, 4, 0, ' ', 0, " -42"},
        NumberCase{42, 10, 1, 6, 0, ' ', 0, "   -42"},
        NumberCase{42, 10, 1, 6, 1, ' ', 0, "-42   "},
        NumberCase{42, 10, 1, 6, 1, '0', 0, "-42   "},
        NumberCase{1, 10, 1, 2, 0, '0', 0, "-1"},
        NumberCase{0, 10, 0, 0, 0, ' ', 0, "0"},
        NumberCase{0, 16, 0, 8, 0, '0', 0, "00000000"},
        NumberCase{5, 2, 0, 8, 0, '0', 0, "00000101"},
        NumberCase{8, 8, 0, 0, 0, ' ', 0, "10"},
        NumberCase{255, 16, 0, 1, 0, '0', 0, "ff"},
        NumberCase{255, 16, 0, 0, 0, ' ', 1, "FF"},
        NumberCase{0xabcdef, 16, 0, 0, 0, ' ', 0, "abcdef"},
        NumberCase{0x80060000, 16, 0, 8, 0, '0', 0, "80060000"},
        NumberCase{0x80000000, 10, 1, 0, 0, ' ', 0, "-2147483648"},
        NumberCase{UINT32_MAX, 2, 0, 0, 0, ' ', 0, repeat(32, '1')},
        NumberCase{UINT32_MAX, 2, 1, 0, 0, ' ', 0, "-" + repeat(32, '1')},
        NumberCase{UINT32_MAX, 8, 0, 0, 0, ' ', 0, "37777777777"},
        NumberCase{UINT32_MAX, 10, 0, 0, 0, ' ', 0, "4294967295"},
        NumberCase{UINT32_MAX, 16, 0, 0, 0, ' ', 0, "ffffffff"},
        NumberCase{UINT32_MAX, 16, 0, 0, 0, ' ', 1, "FFFFFFFF"},
        NumberCase{42, 10, 1, 256, 0, '0', 0, "-" + repeat(253, '0') + "42"},
        NumberCase{42, 10, 0, 256, 1, ' ', 0, "42" + repeat(254, ' ')},
        // Any nonzero flag is set.
        NumberCase{42, 10, 256, 5, 0, ' ', 0, "  -42"},
        NumberCase{42, 10, 0, 5, 256, '0', 0, "42   "},
        NumberCase{0xab, 16, 0, 0, 0, ' ', 256, "AB"}));

} // namespace
