// The machine-readable form of a run's report, for tests and scripts that drive the command line.
#pragma once

#include "board.h"

#include <cstdint>
#include <string>
#include <vector>

namespace board {

// A memory range whose SHA-256 after the run goes into the report.
struct Dump {
    uint32_t address;
    uint32_t length;
};

// One JSON object: stop, exit_status, message, pc, a (a0-a3), sp, ra, status, handoff (or null),
// serial (each byte one character, U+0000 to U+00FF), events, uart_violations, lsr_reads,
// fence_hit (or null), fault_address, cause, instructions, dumps ({address, length, sha256}).
// Numbers are plain JSON numbers.
std::string report_json(const Report& report, const Board& board, const std::vector<Dump>& dumps);

} // namespace board
