// The host fake of the hardware layer: a UART that records every register access and answers the
// line status register from a script, and a halt that throws so the code under test never goes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <platform/uart_registers.h>

namespace fake_hardware {

struct Access {
    bool write;
    uintptr_t address;
    unsigned width; // bits
    uint32_t value; // the word stored, or the word a read returned

    bool operator==(const Access& other) const
    {
        return write == other.write && address == other.address && width == other.width && value == other.value;
    }
};

// Line status words: ready has the holding-register-empty bit alone (the shift register is still busy),
// busy has every other bit set, so that code looking at any bit but 0x20 is caught.
constexpr uint32_t lsr_ready = UART_LSR_THRE;
constexpr uint32_t lsr_busy = ~static_cast<uint32_t>(UART_LSR_THRE);

constexpr uintptr_t thr = UART_BASE + UART_THR;
constexpr uintptr_t lsr = UART_BASE + UART_LSR;

// Thrown by halt(): the real halt never returns to its caller.
struct Halted {};
// Thrown when the line status register is read this many times in a row without a store: a wait
// that would never end on the board ends the test instead of hanging it.
constexpr unsigned poll_limit = 10000;
struct PollLimit {};

// Clears the record. busy_after_store: how many reads report busy after each store to the holding
// register; busy_now: how many report busy before the first store.
void reset(unsigned busy_after_store = 0, unsigned busy_now = 0);

const std::vector<Access>& accesses();
// The low byte of every word stored to the holding register, in order: what went out on the line.
std::string transmitted();
unsigned halts();

} // namespace fake_hardware
