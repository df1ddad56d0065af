// The decoding step: the LZMA SDK's decoder, called once over the whole range-coded data where it
// lies, writes the kernel image to the load address. The kernel region is both the output and the
// decoder's dictionary, so nothing is copied and no memory is allocated.
#include "decompress.h"

#include <platform/layout.h>

#include "LzmaDec.h"
#include "boot_words.h"

namespace {

// The decoder limits a distance to its dictionary size only once it has produced that many bytes.
// It never produces this many, so a distance is limited by the bytes produced alone, and the
// dictionary size in the stream's header has no effect.
constexpr UInt32 dictionary_without_limit = 0xFFFFFFFF;

} // namespace

decode_result decompress_kernel()
{
    // The counters lie above the stack, 4 x (1846 + 768 x 2^(lc + lp)) bytes; the decoder sets them
    // all before it takes any input, so nothing clears them here.
    decoder_state.workspace = layout::stack_top();
    const uintptr_t input = stream_cursor;
    SizeT input_length = stream_bytes_left;
    const uint32_t output_size = kernel_size;

    CLzmaDec decoder = {};
    decoder.prop.lc = decoder_state.lc;
    decoder.prop.lp = decoder_state.lp;
    decoder.prop.pb = decoder_state.pb;
    decoder.prop.dicSize = dictionary_without_limit;
    decoder.probs = reinterpret_cast<CLzmaProb*>(decoder_state.workspace);
    decoder.dic = reinterpret_cast<Byte*>(layout::load_address());
    decoder.dicBufSize = output_size;
    LzmaDec_Init(&decoder);

    ELzmaStatus status;
    const SRes result = LzmaDec_DecodeToDic(&decoder, output_size, reinterpret_cast<const Byte*>(input),
                                            &input_length, LZMA_FINISH_ANY, &status);

    // The decoder stops with the output full or at an end marker. Short input makes it ask for more,
    // which on a stream held whole in memory means the data ran out: a data error like any other.
    // That holds with a size of 0 too, whose output is full from the start: the decoder still asks
    // for its five start bytes.
    if (result == SZ_OK && status != LZMA_STATUS_NEEDS_MORE_INPUT &&
        (decoder.dicPos == output_size || status == LZMA_STATUS_FINISHED_WITH_MARK)) {
        return decode_result::success;
    }
    return decode_result::data_error;
}
