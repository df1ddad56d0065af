// The board's memory as the simulator's parts see it: RAM from physical 0, reached through the
// unmapped segments KSEG0 (cached) and KSEG1 (uncached), and the SoC's UART; and how an address is
// written in a message.
#pragma once

#include <memory_map.h>
#include <uart_registers.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace board {

constexpr uint32_t kseg0 = KSEG0_BASE;
constexpr uint32_t segment_size = KSEG0_SIZE;
constexpr uint32_t kseg1 = kseg0 + segment_size;
constexpr uint32_t uart_physical = UART_BASE - kseg1;
constexpr uint32_t uart_window = 0x1000;
constexpr uint32_t ram_limit = 0x18000000;  // the SoC's registers start here
constexpr uint32_t page_size = 0x1000;

inline bool in_unmapped_segment(uint32_t address) { return address >= kseg0 && address - kseg0 < 2 * segment_size; }

// The physical address behind a KSEG0/KSEG1 address; lower addresses are taken as physical already.
inline std::optional<uint32_t> physical(uint32_t address)
{
    if (address < kseg0) {
        return address;
    }
    if (in_unmapped_segment(address)) {
        return address & (segment_size - 1);
    }
    return std::nullopt;
}

inline std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

} // namespace board
