// A handful of formats that cover every conversion, the flags, width wrap, the "c" and "s" field
// rules, bytes from 0x80 up and, last, an overflow after some output.
#include "print_formats.h"

#include <stdint.h>

#include "console/console.h"
#include <platform/hardware.h>

extern "C" void print_formats()
{
    console_printf("Starting kernel at %08x...\n\n", 0x80060000u);
    console_printf("%d %D %u %U %o %O %x %X %b\n", -42, INT32_MIN, UINT32_MAX, 7u, 8u, 8u, 0xabu, 0xabu, 5u);
    console_printf("[%05d] [%-05d] [%5.2d] [%l04x] [%0-5d] [%4294967301d]\n", -42, -42, 42, 0x12u, 7);
    console_printf("[%c] [%03c] [%-2c] [%2c] [%c]\n", 0x141, 0x41, 0, 0, 0);
    console_printf("[%s] [%05s] [%-5s] [%3s] [%s]\r\n", "abc", "abc", "ab", "", "\x80\xff");
    console_printf("%q%%%i\n");
    console_printf("xy%d%257c", 5, 'A');
    halt();
}
