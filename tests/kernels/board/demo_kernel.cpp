// The demo kernel: what a kernel sees at the hand-off, shown on one line of the serial port. It
// prints the four boot arguments it received and whether its own image still matches the CRC-32 that
// the build sealed into it, then halts. The line is made of key=value fields so tests can read it.
#include <stdint.h>

#include <platform/hardware.h>
#include "uart_registers.h"

extern "C" const uint8_t __demo_start[];
extern "C" const uint32_t __demo_seal[];

namespace {

// Polled, one 32-bit access at a time, as the UART is reached by the loader.
void put_char(char character)
{
    while ((mmio_read_32(UART_BASE + UART_LSR) & UART_LSR_THRE) == 0) {
    }
    mmio_write_32(UART_BASE + UART_THR, static_cast<uint8_t>(character));
}

// Line ends as the loader sends them: a carriage return after every line feed.
void put_text(const char* text)
{
    for (; *text != '\0'; ++text) {
        put_char(*text);
        if (*text == '\n') {
            put_char('\r');
        }
    }
}

void put_hex(uint32_t value)
{
    for (int shift = 28; shift >= 0; shift -= 4) {
        put_char("0123456789abcdef"[(value >> shift) & 0xf]);
    }
}

void put_field(const char* name, uint32_t value)
{
    put_text(name);
    put_hex(value);
}

// The reflected CRC-32 of zlib and Ethernet, bit by bit: small, and a table would only be more to check.
uint32_t crc32(const uint8_t* bytes, const uint8_t* end)
{
    uint32_t crc = 0xffffffff;
    for (; bytes != end; ++bytes) {
        crc ^= *bytes;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

} // namespace

// demo_entry jumps here with the boot arguments as the loader passed them.
extern "C" [[noreturn]] void demo_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
    const uint32_t computed = crc32(__demo_start, reinterpret_cast<const uint8_t*>(__demo_seal));
    const uint32_t sealed = *__demo_seal;

    put_text("Demo kernel:");
    put_field(" a0=", a0);
    put_field(" a1=", a1);
    put_field(" a2=", a2);
    put_field(" a3=", a3);
    put_field(" crc32=", computed);
    put_field(" sealed=", sealed);
    put_text(computed == sealed ? " self-check=passed\n" : " self-check=failed\n");
    halt();
}
