// Helpers for running the two kernel stream steps on the host: making kernel streams with the SDK's
// encoder or symbol by symbol, and host memory laid out as the steps find it on the board, with guard
// zones that show any access outside it. Shared by the unit tests and by anything else that feeds
// the steps with streams of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "boot/decompress.h"
#include "boot/stream_header.h"

namespace stream_test {

using Bytes = std::vector<uint8_t>;

constexpr size_t header_length = 13;
// Byte 0 of the header, then the dictionary size (bytes 1 to 4) and the size (bytes 5 to 12).
constexpr size_t dictionary_size_offset = 1;
constexpr size_t size_offset = 5;

struct Properties {
    unsigned lc, lp, pb;

    uint8_t byte() const { return static_cast<uint8_t>((pb * 5 + lp) * 9 + lc); }
    // The decoder's probability counters for these properties, 32 bits each.
    size_t counters() const { return 1846 + (size_t{768} << (lc + lp)); }
};

// The properties of the kernel stream the image is built with.
constexpr Properties as_built{1, 2, 2};

inline void PrintTo(const Properties& properties, std::ostream* out)
{
    *out << "lc " << properties.lc << " lp " << properties.lp << " pb " << properties.pb;
}

Bytes stream_header(uint8_t properties, uint32_t dictionary_size, uint64_t size);
// The stream with header fields rewritten.
Bytes with_size(Bytes stream, uint64_t size);
Bytes with_dictionary_size(Bytes stream, uint32_t dictionary_size);

struct EncoderSettings {
    Properties properties = as_built;
    uint32_t dictionary_size = 1 << 20;
    bool end_marker = false;
};

// A whole kernel stream from the SDK's encoder: the header, with the data's length as the size, and
// the range-coded data.
Bytes encode(const Bytes& data, const EncoderSettings& settings = {});

// The same bytes on every run: incompressible ones, and text-like ones that the encoder codes with
// literals, matches and repeated matches alike.
Bytes pseudo_random_bytes(size_t length, uint32_t seed);
Bytes text_like_bytes(size_t length, uint32_t seed);

// Range-coded data written one LZMA symbol at a time, with the probability model the decoder keeps,
// for streams that hold symbols an encoder would never choose. Distances count from 1, the byte just
// produced. It also keeps the bytes the symbols stand for, while they are valid.
class SymbolEncoder {
public:
    explicit SymbolEncoder(Properties properties = as_built);

    void literal(uint8_t byte);
    void literals(const Bytes& bytes);
    // A match with a new distance; length 2 to 273.
    void match(uint32_t distance, unsigned length);
    // A repeated match with one of the four most recent distances (index 0 to 3); length 2 to 273.
    void repeated_match(unsigned index, unsigned length);
    // One byte from the most recent distance.
    void short_repeat();
    void end_marker();

    // The range-coded data, flushed: exactly the bytes that decoding these symbols takes.
    Bytes finish();

    // Whether the decoder, after the last symbol, must take one more byte to bring its range back
    // up to 2^24 (the last bit left the range below it).
    bool needs_final_byte() const { return last_bit_normalised; }
    // The bytes the symbols stand for (up to the first one that copies from outside them).
    const Bytes& plain() const { return produced; }

private:
    void encode_bit(uint32_t& probability, unsigned bit);
    void encode_direct_bits(uint32_t value, unsigned count);
    void encode_tree(uint32_t* probabilities, unsigned bits, uint32_t value);
    void encode_reverse_tree(uint32_t* probabilities, unsigned bits, uint32_t value);
    void encode_length(uint32_t* coder, unsigned length);
    void shift_low();
    unsigned position_state() const;
    void copy(uint32_t distance, unsigned length);

    Properties properties;
    std::vector<uint32_t> probabilities;
    unsigned state = 0;
    uint32_t reps[4] = {1, 1, 1, 1};
    uint32_t position = 0;
    Bytes produced;
    bool tracking = true;

    uint64_t low = 0;
    uint32_t range = 0xFFFFFFFF;
    uint8_t cache = 0;
    uint64_t cache_size = 1;
    bool last_bit_normalised = false;
    Bytes output;
};

// Host memory for the two steps, laid out as the main sequence leaves it on the board: the stream
// ends against an inaccessible page, so that reading past its end faults; the kernel region
// (at the load address) and the workspace (at the stack top) lie between guard zones. Every byte
// of the region and of the workspace starts out as `untouched`.
class StepMemory {
public:
    static constexpr uint8_t untouched = 0xa5;
    static constexpr size_t guard_length = 256;

    StepMemory(const Bytes& stream, size_t region_length);
    ~StepMemory();
    StepMemory(const StepMemory&) = delete;
    StepMemory& operator=(const StepMemory&) = delete;

    // The main sequence's part before the header step: the BSS words as startup left them (zero),
    // the load address, then the stream words at the stream's first byte and its length.
    void prepare();
    // prepare(), then the header step.
    header_result read_header();
    // For a stream of range-coded data alone: prepare(), then the words as a header step with
    // these results would leave them.
    void assume_header(Properties properties, uint32_t size);
    // The decoding step, with a workspace for the lc and lp in the record.
    decode_result decompress();

    uintptr_t stream_start() const { return reinterpret_cast<uintptr_t>(stream); }
    size_t stream_length() const { return length; }

    const uint8_t* region() const { return region_memory.data() + guard_length; }
    size_t region_length() const { return region_memory.size() - 2 * guard_length; }
    Bytes region_bytes(size_t count) const { return Bytes(region(), region() + count); }
    // How many bytes from the region's start equal those of expected.
    size_t matching_prefix(const Bytes& expected) const;
    bool region_untouched_from(size_t offset) const;
    bool region_guards_intact() const;

    // The workspace of the last decoding: its counters, and whether the words around them held.
    const uint32_t* workspace() const { return workspace_memory.data() + workspace_guard_words; }
    size_t workspace_counters() const { return workspace_memory.size() - 2 * workspace_guard_words; }
    bool workspace_guards_intact() const;

private:
    static constexpr size_t workspace_guard_words = 64;

    uint8_t* mapping = nullptr;
    size_t mapping_length = 0;
    uint8_t* stream = nullptr;
    size_t length = 0;
    Bytes region_memory;
    std::vector<uint32_t> workspace_memory;
};

} // namespace stream_test
