// The formatted output engine. Literal text goes out straight from the format; each converted field
// is built in a 256-byte buffer on the stack and sent by its length. A run or field that would not
// fit that limit prints the overflow message and halts.
#include "console.h"

#include <platform/hardware.h>
#include <platform/message_block.h>

extern "C" {
// The message block starts with these two items, in this order.
MESSAGE_BLOCK_ITEM(00) const char console_nul_buffer[4] = "";
MESSAGE_BLOCK_ITEM(01) const char console_overflow_message[] = "fatal error in lp_Print!";
}

namespace {

constexpr uint32_t field_limit = 256;

[[noreturn]] void overflow()
{
    console_write(console_overflow_message, sizeof(console_overflow_message) - 1);
    halt();
}

bool is_decimal_digit(char character)
{
    return character >= '0' && character <= '9';
}

// The radix of a number conversion, or 0 when the character is not one. An if-chain, not a switch,
// so that the compiler builds no table of values in memory.
uint32_t number_base(char conversion)
{
    if (conversion == 'd' || conversion == 'D' || conversion == 'u' || conversion == 'U') {
        return 10;
    }
    if (conversion == 'x' || conversion == 'X') {
        return 16;
    }
    if (conversion == 'o' || conversion == 'O') {
        return 8;
    }
    if (conversion == 'b') {
        return 2;
    }
    return 0;
}

// The fields of "c" and "s": the text, never cut, in a field of at least width characters whose fill
// is always spaces. The size is tested before anything is written.
void send_text_field(char* field, const char* text, uint32_t length, uint32_t width, bool left)
{
    const uint32_t size = width > length ? width : length;
    if (size > field_limit) {
        overflow();
    }
    const uint32_t text_start = left ? 0 : size - length;
    for (uint32_t i = 0; i < size; ++i) {
        field[i] = ' ';
    }
    for (uint32_t i = 0; i < length; ++i) {
        field[text_start + i] = text[i];
    }
    console_write(field, static_cast<int32_t>(size));
}

} // namespace

extern "C" void lp_Print(const char* format, va_list arguments)
{
    char field[field_limit];
    const char* position = format;

    for (;;) {
        const char* run = position;
        while (*position != '\0' && *position != '%') {
            ++position;
        }
        const uint32_t run_length = static_cast<uint32_t>(position - run);
        if (run_length > field_limit) {
            overflow();
        }
        console_write(run, static_cast<int32_t>(run_length));
        if (*position == '\0') {
            console_write(console_nul_buffer, 1);
            return;
        }
        ++position;

        // A conversion's fields come in this order, each at most once; a character
        // out of order is taken as the conversion character.
        if (*position == 'l') {
            ++position; // every argument is one word already
        }
        bool left = false;
        if (*position == '-') {
            left = true;
            ++position;
        }
        char pad = ' ';
        if (*position == '0') {
            pad = '0';
            ++position;
        }
        uint32_t width_digits = 0; // wraps modulo 2^32, however many digits there are
        while (is_decimal_digit(*position)) {
            width_digits = width_digits * 10 + static_cast<uint32_t>(*position - '0');
            ++position;
        }
        const int32_t signed_width = static_cast<int32_t>(width_digits);
        const uint32_t width = signed_width < 0 ? 0 : static_cast<uint32_t>(signed_width);
        if (*position == '.') {
            ++position; // the precision has no effect
            while (is_decimal_digit(*position)) {
                ++position;
            }
        }
        const char* const conversion = position;

        const uint32_t base = number_base(*conversion);
        if (base != 0) {
            const uint32_t word = va_arg(arguments, uint32_t);
            const bool negative = (*conversion == 'd' || *conversion == 'D') && static_cast<int32_t>(word) < 0;
            // A number is at most 33 characters, so only the width can make its field too large.
            if (width > field_limit) {
                overflow();
            }
            const int32_t length = format_number(field, negative ? 0u - word : word, base, negative,
                                                 static_cast<int32_t>(width), left, pad, *conversion == 'X');
            console_write(field, length);
        } else if (*conversion == 'c') {
            const char character = static_cast<char>(va_arg(arguments, uint32_t));
            send_text_field(field, &character, 1, width, left);
        } else if (*conversion == 's') {
            const char* const string = va_arg(arguments, const char*);
            uint32_t length = 0;
            while (string[length] != '\0') {
                ++length;
            }
            send_text_field(field, string, length, width, left);
        } else if (*conversion != '\0') {
            // Any other character stands for itself; the flags and width before it are dropped.
            console_write(conversion, 1);
        }

        // A format that ends inside a conversion goes on from its NUL: an empty run, then the end.
        position = *conversion == '\0' ? conversion : conversion + 1;
    }
}

extern "C" void console_printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    lp_Print(format, arguments);
    va_end(arguments);
}
