// The SoC's 16550 UART, reached uncached through KSEG1; one register per 32-bit word.
// Included by C++ and by assembly, so nothing below may be more than a plain #define.
#pragma once

#define UART_BASE 0xb8020000
#define UART_THR 0x00
#define UART_LSR 0x14
#define UART_LSR_THRE 0x20
