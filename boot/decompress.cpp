// The decoding step: the LZMA SDK's decoder, called once over the range-coded data where it lies,
// writes the kernel image to the load address. The kernel region is both the output and the
// decoder's dictionary, so nothing is copied and no memory is allocated.
//
// The decoder's own start is not used as it stands: it tests the first start byte for zero, sets the
// counters only once it has output to make (not at all for a size of 0), and after an end marker
// refuses a range decoder whose code is not back at zero. The format asks none of that, and the
// bytes decoded are the same either way, so this step starts the decoder itself through the
// record's fields and reads the end marker from the record.
#include "decompress.h"

#include <platform/layout.h>

#include "LzmaDec.h"
#include "boot_words.h"

namespace {

// The decoder limits a distance to its dictionary size only once it has produced that many bytes.
// It never produces this many, so a distance is limited by the bytes produced alone, and the
// dictionary size in the stream's header has no effect.
constexpr UInt32 dictionary_without_limit = 0xFFFFFFFF;

// The range decoder starts from five bytes; the first is shifted out of the 32-bit code.
constexpr uint32_t start_bytes = 5;
constexpr UInt32 start_range = 0xFFFFFFFF;
// Each counter starts at half of the 11-bit probability scale.
constexpr CLzmaProb start_probability = 1 << 10;

// What the decoder leaves in remainLen when, and only when, it has decoded an end marker: one more
// than the longest match (2 + 8 + 8 + 256). Its data errors return before remainLen is stored, and
// it stops with a marker only once the marker's last bit and the final normalisation have found
// their bytes; short of them, it asks for more input instead.
constexpr unsigned end_marker_decoded = 274;

} // namespace

decode_result decompress_kernel()
{
    // The counters lie above the stack, 4 x (1846 + 768 x 2^(lc + lp)) bytes. They are set here,
    // before any input is taken, at every decoding: whatever the workspace held does not matter.
    decoder_state.workspace = layout::stack_top();
    CLzmaProb* const counters = reinterpret_cast<CLzmaProb*>(decoder_state.workspace);
    const uint32_t counter_count = LZMA_BASE_COUNTERS + (LZMA_LITERAL_COUNTERS << (decoder_state.lc + decoder_state.lp));
    for (uint32_t counter = 0; counter < counter_count; ++counter) {
        counters[counter] = start_probability;
    }

    const Byte* const input = reinterpret_cast<const Byte*>(stream_cursor);
    const uint32_t input_length = stream_bytes_left;
    const uint32_t output_size = kernel_size;
    if (input_length < start_bytes) {
        return decode_result::data_error;
    }

    CLzmaDec decoder = {};
    decoder.prop.lc = decoder_state.lc;
    decoder.prop.lp = decoder_state.lp;
    decoder.prop.pb = decoder_state.pb;
    decoder.prop.dicSize = dictionary_without_limit;
    decoder.probs = counters;
    decoder.dic = reinterpret_cast<Byte*>(layout::load_address());
    decoder.dicBufSize = output_size;
    LzmaDec_Init(&decoder);
    // The range decoder, started here instead of from the decoder's own collection of the five bytes.
    decoder.code = UInt32{input[1]} << 24 | UInt32{input[2]} << 16 | UInt32{input[3]} << 8 | input[4];
    decoder.range = start_range;
    decoder.needFlush = 0;
    // The rest of the state that the decoder sets along with the counters: the four recent distances
    // at 1 and the state after a literal.
    decoder.reps[0] = decoder.reps[1] = decoder.reps[2] = decoder.reps[3] = 1;
    decoder.state = 0;
    decoder.needInitState = 0;

    SizeT data_length = input_length - start_bytes;
    ELzmaStatus status;
    const SRes result = LzmaDec_DecodeToDic(&decoder, output_size, input + start_bytes, &data_length,
                                            LZMA_FINISH_ANY, &status);

    // An end marker is success whatever the code holds afterwards; the decoder's result then only
    // says whether the code is zero.
    if (decoder.remainLen == end_marker_decoded) {
        return decode_result::success;
    }
    // Otherwise success is the output full: the decoder stops there only once the final
    // normalisation has its byte. Short of input it stops before, asking for more, which on a stream
    // held whole in memory means the data ran out: a data error like any other.
    if (result == SZ_OK && decoder.dicPos == output_size) {
        return decode_result::success;
    }
    return decode_result::data_error;
}
