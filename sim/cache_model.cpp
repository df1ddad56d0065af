/*
 * Detects stale cache lines by comparing the bytes RAM holds now with snapshots taken when cache
 * operations ran. A write-back queues its snapshot in buffered_, and only a drain moves it into
 * lines_, while an instruction-cache invalidate records its snapshot in lines_ at once. The two
 * queries, one for a block about to be fetched and one for a whole range, change nothing and both
 * decide through check. Where a line has no snapshot, the bytes the firmware left stand in for it.
 */
#include "cache_model.h"

#include "memory.h"
#include "mips.h"

#include <algorithm>

namespace board {

CacheModel::CacheModel(uc_engine* uc, const Firmware& firmware, uint32_t ram_size)
    : uc_(uc), firmware_(firmware), ram_size_(ram_size)
{
}

std::optional<uint32_t> CacheModel::physical_line(uint32_t address) const
{
    const std::optional<uint32_t> at = physical(address);
    if (!at || *at >= ram_size_) {
        return std::nullopt;
    }
    return *at & ~(line_size - 1);
}

CacheModel::Line CacheModel::ram_line(uint32_t physical_line) const
{
    Line line;
    uc_mem_read(uc_, physical_line, line.data(), line.size());
    return line;
}

void CacheModel::cache_operation(unsigned op, uint32_t address)
{
    const std::optional<uint32_t> line = physical_line(address);
    if (!line) {
        return;
    }
    switch (op) {
    case mips::cache_op::hit_writeback_invalidate_d:
    case mips::cache_op::hit_writeback_d:
        // The bytes are copied now, not at the drain: a store between the write-back and the sync
        // is not in the copy, so the line still counts as unwritten afterwards.
        buffered_.emplace_back(*line, ram_line(*line));
        break;
    case mips::cache_op::hit_invalidate_i:
        lines_[*line].instruction = ram_line(*line);
        break;
    default:
        break;
    }
}

void CacheModel::drain_buffer()
{
    // Queue order matters: if a line was written back twice before the drain, the later copy must
    // overwrite the earlier one.
    for (const auto& [line, bytes] : buffered_) {
        lines_[line].memory = bytes;
    }
    buffered_.clear();
}

// The bytes [from, to) of a line: stale if they differ from what memory holds, or from what the
// instruction cache may hold when the fetch goes through it.
std::optional<CacheModel::Stale> CacheModel::check(uint32_t physical_line, const Line& now, const Line* initial,
                                                    bool through_icache, uint32_t from, uint32_t to) const
{
    const auto found = lines_.find(physical_line);
    const Record* record = found == lines_.end() ? nullptr : &found->second;
    Line computed;
    // The firmware's bytes are computed at most once per call, and only when a snapshot is lacking
    // or the caller passed none.
    auto before = [&]() -> const Line& {
        if (!initial) {
            firmware_.initial_memory(physical_line, computed.data(), line_size);
            initial = &computed;
        }
        return *initial;
    };
    auto differs = [&](const Line& other) { return !std::equal(now.begin() + from, now.begin() + to, other.begin() + from); };
    const bool not_in_memory = differs(record && record->memory ? *record->memory : before());
    const bool not_invalidated = through_icache && differs(record && record->instruction ? *record->instruction : before());
    if (!not_in_memory && !not_invalidated) {
        return std::nullopt;
    }
    // The zero addresses are placeholders; check sees only the physical line, so each caller fills
    // in the address the program used.
    return Stale{0, {0, not_in_memory, not_invalidated}};
}

// Only the words fetched count: a store beside them in the line changes no instruction.
std::optional<CacheModel::Stale> CacheModel::stale_fetch(Range block) const
{
    // An address below kseg0 wraps to a large unsigned value, so one comparison tests both ends of
    // the segment.
    const bool through_icache = block.begin - kseg0 < segment_size;
    for (uint32_t line = block.begin & ~(line_size - 1); line < block.end; line += line_size) {
        const std::optional<uint32_t> at = physical_line(line);
        if (!at) {
            continue;
        }
        const Line now = ram_line(*at);
        // A block from 0x80000028 to 0x80000044 checks words 0x28 to 0x3c of its first line, then
        // only word 0x40 of the next.
        for (uint32_t word = std::max(block.begin, line); word < block.end && word < line + line_size; word += 4) {
            if (std::optional<Stale> stale = check(*at, now, nullptr, through_icache, word - line, word - line + 4)) {
                stale->address = word;
                stale->line.line = line;
                return stale;
            }
        }
    }
    return std::nullopt;
}

std::optional<CacheModel::Stale> CacheModel::unsettled_line(Range range) const
{
    constexpr uint32_t chunk = 1u << 16;
    std::vector<uint8_t> now(chunk), initial(chunk);
    for (uint32_t at = range.begin & ~(line_size - 1); at < range.end; at += chunk) {
        const std::optional<uint32_t> begin = physical_line(at);
        if (!begin) {
            return std::nullopt;
        }
        // A tail of 0x45 bytes is read as 0x60, so the last line is compared whole. Rounding
        // cannot pass the end of RAM, whose size is a multiple of 4 KiB.
        const uint32_t length = (std::min({chunk, range.end - at, ram_size_ - *begin}) + line_size - 1) & ~(line_size - 1);
        uc_mem_read(uc_, *begin, now.data(), length);
        firmware_.initial_memory(*begin, initial.data(), length);
        for (uint32_t offset = 0; offset < length; offset += line_size) {
            Line line, before;
            std::copy_n(&now[offset], line_size, line.begin());
            std::copy_n(&initial[offset], line_size, before.begin());
            // Passing the initial bytes read for the whole chunk spares a firmware call per line.
            if (std::optional<Stale> stale = check(*begin + offset, line, &before, true, 0, line_size)) {
                stale->address = stale->line.line = at + offset;
                return stale;
            }
        }
    }
    return std::nullopt;
}

std::string CacheModel::Stale::why() const
{
    std::string text = "line " + hex(line.line) + " was written and is ";
    if (line.not_in_memory) {
        text += "not written back to memory";
    }
    if (line.not_in_memory && line.not_invalidated) {
        text += " and ";
    }
    if (line.not_invalidated) {
        text += "not invalidated in the instruction cache";
    }
    return text;
}

} // namespace board
