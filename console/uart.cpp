// Polled output on the SoC's UART. The boot firmware has configured the line; only the transmit
// holding register and the line status register are ever touched, always with 32-bit accesses.
#include "console.h"

#include <platform/hardware.h>

#include "uart_registers.h"

namespace {

// No time-out: a transmitter that never empties stops the boot here, which is all that could be done.
void wait_until_transmitter_empty()
{
    while ((mmio_read_32(UART_BASE + UART_LSR) & UART_LSR_THRE) == 0) {
    }
}

} // namespace

extern "C" void uart_put_char(int32_t character)
{
    wait_until_transmitter_empty();
    // The whole word is stored; the UART sends bits 0-7 and ignores the rest.
    mmio_write_32(UART_BASE + UART_THR, static_cast<uint32_t>(character));
    // Waiting again means that at most this one character is still being shifted out on return.
    wait_until_transmitter_empty();
}

extern "C" void console_write(const char* buffer, int32_t length)
{
    // lp_Print ends every text with a one-byte NUL buffer; it must not reach the line.
    if (length == 1 && buffer[0] == '\0') {
        return;
    }
    for (int32_t i = 0; i < length; ++i) {
        const int32_t character = static_cast<int8_t>(buffer[i]);
        uart_put_char(character);
        if (character == '\n') {
            uart_put_char('\r');
        }
    }
}
