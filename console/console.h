// The serial console: polled output on the SoC's UART, every line feed followed by a carriage return.
#pragma once

#include <stdarg.h>
#include <stdint.h>

extern "C" {

void uart_put_char(int32_t character);
void console_write(const char* buffer, int32_t length);
int32_t format_number(char* buffer, uint32_t value, uint32_t base, int negative, int32_t width, int left,
                      char pad, int upper);
void lp_Print(const char* format, va_list arguments);
// Each argument after the format is one 32-bit word. Does not return after an overflow of the 256-character limits.
void console_printf(const char* format, ...);

// The first item of the message block: lp_Print ends every format by sending it, and console_write
// sends nothing for it.
extern const char console_nul_buffer[4];
// The second item: what lp_Print sends, with no line feed, before it halts on an overflow.
extern const char console_overflow_message[];
}
