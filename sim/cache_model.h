// The cache model: the 24Kc's write-back data cache and its instruction cache, line by line (32
// bytes), in the worst case, where no line ever leaves a cache by itself.
//
// A store through KSEG0 leaves its line dirty: memory does not hold it until a cache operation writes
// the line back (Hit_Writeback_Inv_D or Hit_Writeback_D). A written-back line waits in the core's
// write buffer, which never drains by itself either: it reaches memory at the next `sync`, or at the
// next access to the UART (an uncached access, which the core makes only behind the write buffer's
// earlier entries). A line written since the last Hit_Invalidate_I of its address may be held by
// the instruction cache with older contents: it is stale for instruction fetch, as is a line that
// memory does not hold. A fetch through KSEG1 bypasses the instruction cache and needs only memory.
// What the firmware placed before the entry counts as memory, and as seen by the instruction cache.
//
// Stores are not hooked, which would slow every store of the run: the model keeps, for each line
// that a cache operation touched, what memory holds and what the instruction cache may hold, and a
// line counts as written where RAM differs from that (elsewhere from what the firmware left). So
// the windows are not told apart for stores (one through KSEG1 counts as one through KSEG0), and a
// store of the bytes that were there already is no write, as neither cache could then differ.
// Index operations, which pick a cache place rather than an address, and Hit_Invalidate_D are not
// modelled.
#pragma once

#include "board.h"
#include "firmware.h"

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace board {

class CacheModel {
public:
    static constexpr uint32_t line_size = 32;

    CacheModel(uc_engine* uc, const Firmware& firmware, uint32_t ram_size);

    // A cache instruction with this op on this effective address.
    void cache_operation(unsigned op, uint32_t address);
    // A sync, or an access to the UART: written-back lines reach memory.
    void drain() { if (!buffered_.empty()) drain_buffer(); }

    // A stale line, and in a fetch the first instruction in it.
    struct Stale {
        uint32_t address;
        StaleLine line;
        // e.g. "line 0x81800120 was written and is not written back to memory"
        std::string why() const;
    };
    // The first instruction of a block about to be fetched (KSEG0 or KSEG1) that would be fetched stale.
    std::optional<Stale> stale_fetch(Range block) const;
    // The first line of a KSEG0 range that was written and is not both in memory and invalidated in
    // the instruction cache.
    std::optional<Stale> unsettled_line(Range range) const;

private:
    using Line = std::array<uint8_t, line_size>;
    struct Record {
        std::optional<Line> memory;       // what memory holds, once a write-back reached it
        std::optional<Line> instruction;  // the line as it was at its last Hit_Invalidate_I
    };
    [[gnu::noinline]] void drain_buffer();
    Line ram_line(uint32_t physical_line) const;
    std::optional<Stale> check(uint32_t physical_line, const Line& now, const Line* initial, bool through_icache,
                               uint32_t from, uint32_t to) const;

    std::optional<uint32_t> physical_line(uint32_t address) const;

    uc_engine* uc_;
    const Firmware& firmware_;
    uint32_t ram_size_;
    std::unordered_map<uint32_t, Record> lines_;  // by physical line address
    std::vector<std::pair<uint32_t, Line>> buffered_;
};

} // namespace board
