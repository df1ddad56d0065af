// The SoC's 16550-compatible UART, as far as the loader uses it: output only, polled, one register
// per 32-bit word. After each character the transmitter reports itself busy for a set number of
// line status reads, then empty again. Every access the loader must not make is named as a problem
// and still served, so that a run goes on and a test sees all of them.
#pragma once

#include <cstdint>
#include <string>

namespace board {

class Uart {
public:
    // busy_reads: line status reads that find the transmitter busy after each character.
    explicit Uart(unsigned busy_reads);

    struct Read {
        uint32_t value;
        std::string problem;  // empty for a proper access
    };
    // An access at an offset into the UART's window, of 1, 2 or 4 bytes.
    Read read(uint32_t offset, unsigned size);
    std::string write(uint32_t offset, unsigned size, uint32_t value);  // the problem, or empty

    const std::string& sent() const { return sent_; }
    uint64_t status_reads() const { return status_reads_; }  // proper reads of the line status register
    // The status reads that found the holding register empty since the last character was stored
    // (since the start, before the first). A driver that waits before and after each store makes at
    // least two between two stores.
    unsigned empty_reads_since_last_store() const { return empty_reads_; }

private:
    unsigned busy_reads_;
    unsigned busy_ = 0;
    std::string sent_;
    uint64_t status_reads_ = 0;
    unsigned empty_reads_ = 0;
};

} // namespace board
