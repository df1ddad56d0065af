/*
 * Simulates a UART and the halt with a few globals that the functions here share. A store to thr
 * reloads the busy count, lsr reads use it up, and both land in one ordered record from which
 * transmitted() rebuilds the output. The globals outlive a test, so reset has to run before the
 * next one.
 */
#include "fake_hardware.h"

#include <platform/hardware.h>

namespace fake_hardware {
namespace {

std::vector<Access> recorded;
unsigned busy_reads_left = 0;
unsigned busy_reads_per_store = 0;
unsigned reads_since_store = 0;
unsigned halt_count = 0;

} // namespace

void reset(unsigned busy_after_store, unsigned busy_now)
{
    recorded.clear();
    busy_reads_per_store = busy_after_store;
    busy_reads_left = busy_now;
    reads_since_store = 0;
    halt_count = 0;
}

const std::vector<Access>& accesses()
{
    return recorded;
}

std::string transmitted()
{
    std::string line;
    for (const Access& access : recorded) {
        if (access.write && access.address == thr) {
            line += static_cast<char>(access.value & 0xff);
        }
    }
    return line;
}

unsigned halts()
{
    return halt_count;
}

} // namespace fake_hardware

using namespace fake_hardware;

uint32_t mmio_read_32(uintptr_t address)
{
    uint32_t value = 0;
    if (address == lsr) {
        if (++reads_since_store > poll_limit) {
            // Thrown before the read is recorded: 10000 reads in a row pass and the next one
            // throws.
            throw PollLimit{};
        }
        // After reset(2), a store is followed by two busy answers, then by ready ones until the
        // next store.
        value = busy_reads_left > 0 ? lsr_busy : lsr_ready;
        if (busy_reads_left > 0) {
            --busy_reads_left;
        }
    }
    recorded.push_back({false, address, 32, value});
    return value;
}

void mmio_write_32(uintptr_t address, uint32_t value)
{
    recorded.push_back({true, address, 32, value});
    if (address == thr) {
        busy_reads_left = busy_reads_per_store;
        reads_since_store = 0;
    }
}

void halt()
{
    ++halt_count;
    throw Halted{};
}

void cache_writeback_invalidate_data_line(uintptr_t) {}
void cache_invalidate_instruction_line(uintptr_t) {}
