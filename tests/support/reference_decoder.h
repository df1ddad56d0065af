// A second LZMA decoder, for the tests alone: written from the LZMA format and the loader's decoding
// rules, and sharing no code with the SDK's decoder that the loader runs, so that the two can be held
// against each other. It is plain and slow; it decodes into a buffer of the kernel size, with the
// output as its own dictionary and no limit on a distance but the bytes produced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

struct ReferenceDecoding {
    enum class End {
        output_full,             // the kernel size reached
        end_marker,              // a match with the distance 0xFFFFFFFF
        input_exhausted,         // the range decoder needed a byte the data does not hold
        distance_beyond_output,  // a match or repeated match reaching back further than the output
        short_repeat_first,      // a one-byte repeat before any byte
    };

    End end;
    // The bytes of every symbol decoded in full, at most the kernel size.
    std::vector<uint8_t> output;
    // The range-coded bytes taken, and the range decoder's code where decoding stopped.
    size_t taken;
    uint32_t code;

    bool success() const { return end == End::output_full || end == End::end_marker; }
};

// Decodes range-coded data with the given properties into at most size bytes.
ReferenceDecoding reference_decode(const uint8_t* data, size_t length, unsigned lc, unsigned lp, unsigned pb,
                                   uint32_t size);

// Decodes a whole kernel stream as the loader takes it: the properties byte (below 225) and the low
// half of the size field from the 13-byte header, then the range-coded data behind it.
ReferenceDecoding reference_decode_stream(const std::vector<uint8_t>& stream);

} // namespace test_support
