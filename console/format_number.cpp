// One numeric field: digits built least significant first straight into the caller's buffer, then
// put into reading order by a single reversal in place, so no second buffer is needed.
#include "console.h"

namespace {

char digit_character(uint32_t digit, int upper)
{
    if (digit < 10) {
        return static_cast<char>('0' + digit);
    }
    return static_cast<char>((upper ? 'A' : 'a') + (digit - 10));
}

void reverse(char* buffer, int32_t length)
{
    for (int32_t i = 0; i < length - 1 - i; ++i) {
        const char swapped = buffer[i];
        buffer[i] = buffer[length - 1 - i];
        buffer[length - 1 - i] = swapped;
    }
}

} // namespace

// Callers pass a base of at least 2 and a buffer with room for the larger of width and 33 bytes.
extern "C" int32_t format_number(char* buffer, uint32_t value, uint32_t base, int negative, int32_t width,
                                 int left, char pad, int upper)
{
    int32_t count = 0;
    for (;;) {
        buffer[count++] = digit_character(value % base, upper);
        if (value < base) {
            break;
        }
        value /= base;
    }
    if (negative) {
        buffer[count++] = '-';
    }
    const int32_t field_length = width > count ? width : count;

    if (left) {
        // Left-adjusted fields are filled with spaces whatever the pad, and only the text is reversed.
        for (int32_t i = count; i < field_length; ++i) {
            buffer[i] = ' ';
        }
        reverse(buffer, count);
    } else if (negative && pad == '0') {
        // Zero fill goes between the sign and the digits: the zeros overwrite the sign written above,
        // and the sign moves to the far end, which the reversal brings to the front.
        for (int32_t i = count - 1; i < field_length - 1; ++i) {
            buffer[i] = '0';
        }
        buffer[field_length - 1] = '-';
        reverse(buffer, field_length);
    } else {
        for (int32_t i = count; i < field_length; ++i) {
            buffer[i] = pad;
        }
        reverse(buffer, field_length);
    }
    return field_length;
}
