#include "block_tracker.h"

#include "big_endian.h"
#include "mips.h"

#include <algorithm>

namespace board {

BlockTracker::BlockTracker(uc_engine* uc, const Settings& settings, CodeHook on_code, void* user)
    : uc_(uc), ram_size_(settings.ram_size), profile_(settings.profile_blocks), on_code_(on_code), user_(user),
      decoded_(2 * (settings.ram_size / 4) / 64, 0)
{
}

bool BlockTracker::decoded_elsewhere_has(uint32_t address) const { return decoded_elsewhere_.count(address) != 0; }

void BlockTracker::mark_decoded(uint32_t address, bool value)
{
    if (const std::optional<uint32_t> bit = decoded_bit(address)) {
        const uint64_t mask = uint64_t(1) << (*bit % 64);
        decoded_[*bit / 64] = value ? decoded_[*bit / 64] | mask : decoded_[*bit / 64] & ~mask;
    } else if (value) {
        decoded_elsewhere_.insert(address);
    } else {
        decoded_elsewhere_.erase(address);
    }
}

uint32_t BlockTracker::word_at(uint32_t address) const
{
    uint8_t bytes[4] = {};
    uc_mem_read(uc_, address, bytes, 4);
    return load_big_endian_32(bytes);
}

void BlockTracker::hook(uint32_t address)
{
    if (!hooked_.insert(address).second) {
        return;
    }
    uc_hook handle;
    uc_hook_add(uc_, &handle, UC_HOOK_CODE, reinterpret_cast<void*>(on_code_), user_, address, address);
}

void BlockTracker::decode(Range block)
{
    for (uint32_t pc = block.begin; pc < block.end; pc += 4) {
        mark_decoded(pc, true);
        const uint32_t word = word_at(pc);
        if (mips::is_cache(word) || mips::is_sync(word) || mips::is_mtc0(word) || mips::is_branch_to_self(word, pc)) {
            hook(pc);
        }
        // The board puts its own value into the register that the move wrote, before the next
        // instruction runs: in this block, or in the next one, whose start the board sees anyway.
        if (mips::is_mfc0(word) && mips::moves_status_or_config(word)) {
            hook(pc);
            if (pc + 4 < block.end) {
                hook(pc + 4);
            }
        }
    }
    uc_ctl_remove_cache(uc_, uint64_t(block.begin), uint64_t(block.end));
}

void BlockTracker::forget(Range kseg0_range)
{
    for (uint32_t word = kseg0_range.begin; word < kseg0_range.end; word += 4) {
        mark_decoded(word, false);
        mark_decoded(word + (kseg1 - kseg0), false);
    }
}

void BlockTracker::cut_short(uint32_t now)
{
    if (counted_ && now >= block_.begin && now < block_.end) {
        instructions_ -= (block_.end - now) / 4;
        if (profile_) {
            --runs_[key(block_.begin, (block_.end - block_.begin) / 4)];
            if (now > block_.begin) {
                ++runs_[key(block_.begin, (now - block_.begin) / 4)];
            }
        }
    }
    counted_ = false;
}

std::vector<BlockRuns> BlockTracker::profile() const
{
    std::vector<BlockRuns> blocks;
    for (const auto& [block, runs] : runs_) {
        if (runs != 0) {
            blocks.push_back({uint32_t(block >> 32), uint32_t(block), runs});
        }
    }
    std::sort(blocks.begin(), blocks.end(), [](const BlockRuns& a, const BlockRuns& b) { return a.begin < b.begin; });
    return blocks;
}

} // namespace board
