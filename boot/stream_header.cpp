// The kernel stream's header: the properties byte with the dictionary size (the five bytes the LZMA
// format calls its properties), then the 64-bit uncompressed size. Only the properties byte and the
// low half of the size are used; the dictionary size means nothing here, since the decoder's
// dictionary is its whole output buffer.
#include "stream_header.h"

#include "boot_words.h"

namespace {

constexpr unsigned properties_length = 5;
constexpr unsigned size_low_length = 4;
constexpr unsigned size_high_length = 4;

// properties byte = (pb * 5 + lp) * 9 + lc, with lc below 9 and lp and pb below 5.
constexpr uint32_t lc_values = 9;
constexpr uint32_t lp_values = 5;
constexpr uint32_t properties_limit = lc_values * lp_values * 5;

} // namespace

// Kept out of line: the header step is 13 calls of it, which a simulated boot can count, and each
// call is a point by which the stores before it have been made.
extern "C" __attribute__((noinline)) uint32_t read_stream_byte()
{
    const uint8_t value = *reinterpret_cast<const uint8_t*>(stream_cursor);
    stream_cursor += 1;
    stream_bytes_left -= 1;
    return value;
}

header_result read_stream_header()
{
    uint8_t properties[properties_length];
    for (uint8_t& byte : properties) {
        byte = static_cast<uint8_t>(read_stream_byte());
    }

    // Stored before the remaining reads: whatever the properties byte turns out to be, the size is known.
    uint32_t size = 0;
    for (unsigned byte = 0; byte < size_low_length; ++byte) {
        size |= read_stream_byte() << (8 * byte);
    }
    kernel_size = size;

    for (unsigned byte = 0; byte < size_high_length; ++byte) {
        read_stream_byte();
    }

    uint32_t value = properties[0];
    if (value >= properties_limit) {
        return header_result::invalid;
    }

    // Repeated subtraction: each loop runs at most four times, and no division routine is needed.
    uint32_t pb = 0;
    while (value >= lc_values * lp_values) {
        value -= lc_values * lp_values;
        ++pb;
    }
    uint32_t lp = 0;
    while (value >= lc_values) {
        value -= lc_values;
        ++lp;
    }
    decoder_state.lc = value;
    decoder_state.lp = lp;
    decoder_state.pb = pb;
    return header_result::valid;
}
