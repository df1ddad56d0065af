// The block tracker: what the board knows of the code that runs. Each block of code is decoded once,
// when it first runs, and only the instructions that matter to the board get a hook of their own;
// every run of a block is counted, so the instruction count is exact, and with profiling so is each
// block's number of runs. Code rewritten in place after it ran is decoded again only where the board
// forgets it, as at the hand-off, where the kernel replaces the loader's first copy.
#pragma once

#include "board.h"
#include "memory.h"

#include <unicorn/unicorn.h>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace board {

class BlockTracker {
public:
    using CodeHook = void (*)(uc_engine*, uint64_t address, uint32_t size, void* user);

    // Hooked instructions go to on_code with `user`.
    BlockTracker(uc_engine* uc, const Settings& settings, CodeHook on_code, void* user);

    // Whether the block from start, of size bytes, has been decoded: its first and last words.
    bool is_decoded(uint32_t start, uint32_t size) const { return is_decoded(start) && is_decoded(start + size - 4); }

    // Decodes a block that is about to run for the first time and hooks the instructions that
    // matter. Unicorn translates it again afterwards, with the hooks in it.
    void decode(Range block);
    // Code that must be decoded again when it next runs, through KSEG0 and KSEG1.
    void forget(Range kseg0_range);
    // A hook of its own for the instruction at an address.
    void hook(uint32_t address);

    // A decoded block is about to run: it counts whole, until cut_short says otherwise.
    void enter(uint32_t start, uint32_t size)
    {
        instructions_ += size / 4;
        if (profile_) {
            ++runs_[key(start, size / 4)];
        }
        block_ = {start, start + size};
        counted_ = true;
    }
    // The block that ran last ran to its end.
    void leave() { counted_ = false; }
    // The run stopped at `now`: if that is inside the block that counted whole, take off what did not run.
    void cut_short(uint32_t now);

    uint64_t instructions() const { return instructions_; }
    // The block that runs, once it has counted.
    Range block() const { return block_; }
    // Runs per block, in address order; runs cut short are blocks of their own.
    std::vector<BlockRuns> profile() const;

private:
    static uint64_t key(uint32_t start, uint32_t instructions) { return uint64_t(start) << 32 | instructions; }
    // The bit of an instruction word in `decoded_`, if it is in RAM through KSEG0 or KSEG1.
    std::optional<uint32_t> decoded_bit(uint32_t address) const
    {
        const uint32_t offset = address - kseg0;
        const uint32_t in_segment = offset & (segment_size - 1);
        if (offset >= 2 * segment_size || in_segment >= ram_size_) {
            return std::nullopt;
        }
        return (offset >> 29) * (ram_size_ / 4) + in_segment / 4;
    }
    bool is_decoded(uint32_t address) const
    {
        if (const std::optional<uint32_t> bit = decoded_bit(address)) {
            return decoded_[*bit / 64] >> (*bit % 64) & 1;
        }
        return decoded_elsewhere_has(address);
    }
    [[gnu::noinline]] bool decoded_elsewhere_has(uint32_t address) const;
    void mark_decoded(uint32_t address, bool value);
    uint32_t word_at(uint32_t address) const;

    uc_engine* uc_;
    uint32_t ram_size_;
    bool profile_;
    CodeHook on_code_;
    void* user_;
    uint64_t instructions_ = 0;
    Range block_{0, 0};
    bool counted_ = false;
    // Which instruction words have been decoded, one bit each, for RAM through KSEG0 and then
    // through KSEG1; code run from anywhere else is remembered by address.
    std::vector<uint64_t> decoded_;
    std::unordered_set<uint32_t> decoded_elsewhere_;
    std::unordered_set<uint32_t> hooked_;
    // Runs per block, keyed by its start (high word) and instruction count (low word).
    std::unordered_map<uint64_t, uint64_t> runs_;
};

} // namespace board
