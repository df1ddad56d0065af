/*
 * Builds compressed streams for the boot tests and gives the boot steps memory to run in. Streams
 * come either from the SDK's encoder through encode(), or symbol by symbol from SymbolEncoder,
 * whose finish() has to come last and whose output has no header. StepMemory places a stream
 * against an inaccessible page and points the layout and the global boot words at it. Its
 * prepare() runs first, through read_header() or assume_header(), and decompress() then sizes the
 * workspace from the properties these left in decoder_state. Filler bytes around and inside the
 * output region and workspace show afterwards what was written.
 */
#include "stream_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <platform/layout.h>

#include "LzmaEnc.h"
#include "boot/boot_words.h"

namespace stream_test {

namespace {

// Writes the lowest byte first: 0x00800000 with width 4 becomes 00 00 80 00. at() throws if the
// field does not fit, for instance when a stream is shorter than its header.
void put_little_endian(Bytes& bytes, size_t offset, uint64_t value, size_t width)
{
    for (size_t byte = 0; byte < width; ++byte) {
        bytes.at(offset + byte) = static_cast<uint8_t>(value >> (8 * byte));
    }
}

// Callbacks for the SDK's allocator interface; the first parameter, the allocator itself, is not
// needed.
void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }

// The places of the counter groups in the decoder's workspace, in counters.
constexpr size_t is_match = 0;
// Each group begins where the one before it ends. is_match has 12 states times 16 position states,
// hence 192; is_rep and the three after it have 12 each; a length coder has 2 + 128 + 128 + 256 =
// 514. The encoder indexes by these sums, so a changed size moves every later group.
constexpr size_t is_rep = 192;
constexpr size_t is_rep_g0 = 204;
constexpr size_t is_rep_g1 = 216;
constexpr size_t is_rep_g2 = 228;
constexpr size_t is_rep0_long = 240;
constexpr size_t position_slot_coder = 432;
constexpr size_t special_positions = 688;
constexpr size_t align_coder = 802;
constexpr size_t length_coder = 818;
constexpr size_t repeat_length_coder = 1332;
constexpr size_t literal_coders = 1846;
constexpr size_t literal_coder_size = 768;

// States below 7 mean that the last symbol was a literal; from 7 up it was some kind of match.
constexpr unsigned literal_states = 7;
constexpr uint32_t top_value = 1u << 24;
constexpr uint32_t probability_total = 1u << 11;

// The slot is twice the position of the top bit plus the bit below it. For 100, binary 1100100,
// the top bit is 6 and the next bit is 1, so the slot is 13. Values below 4 are their own slot,
// which also keeps zero away from __builtin_clz, where it is undefined.
unsigned position_slot(uint32_t distance)
{
    if (distance < 4) {
        return distance;
    }
    const unsigned top_bit = 31 - static_cast<unsigned>(__builtin_clz(distance));
    return (top_bit << 1) | ((distance >> (top_bit - 1)) & 1);
}

} // namespace

Bytes stream_header(uint8_t properties, uint32_t dictionary_size, uint64_t size)
{
    Bytes header(header_length);
    header[0] = properties;
    put_little_endian(header, dictionary_size_offset, dictionary_size, 4);
    put_little_endian(header, size_offset, size, 8);
    return header;
}

// Takes the stream by value, so the caller's copy stays as it was. Only the header field changes,
// not the coded data.
Bytes with_size(Bytes stream, uint64_t size)
{
    put_little_endian(stream, size_offset, size, 8);
    return stream;
}

Bytes with_dictionary_size(Bytes stream, uint32_t dictionary_size)
{
    put_little_endian(stream, dictionary_size_offset, dictionary_size, 4);
    return stream;
}

// The size field gets the true data length even when an end marker is written, so a caller who
// wants decoding to reach the marker raises it with with_size().
Bytes encode(const Bytes& data, const EncoderSettings& settings)
{
    CLzmaEncProps properties;
    LzmaEncProps_Init(&properties);
    properties.lc = static_cast<int>(settings.properties.lc);
    properties.lp = static_cast<int>(settings.properties.lp);
    properties.pb = static_cast<int>(settings.properties.pb);
    properties.dictSize = settings.dictionary_size;
    properties.numThreads = 1;

    ISzAlloc allocator = {allocate, release};
    // Half as much again plus 1024 leaves room for data that does not compress: 1000 bytes get
    // 2524. coded_length carries this capacity in and the length used out.
    Bytes coded(data.size() + data.size() / 2 + 1024);
    SizeT coded_length = coded.size();
    Byte encoded_properties[LZMA_PROPS_SIZE];
    SizeT properties_length = sizeof encoded_properties;
    const SRes result = LzmaEncode(coded.data(), &coded_length, data.data(), data.size(), &properties,
                                   encoded_properties, &properties_length, settings.end_marker ? 1 : 0,
                                   nullptr, &allocator, &allocator);
    if (result != SZ_OK) {
        throw std::runtime_error("the SDK's encoder failed with " + std::to_string(result));
    }
    coded.resize(coded_length);

    Bytes stream = stream_header(encoded_properties[0], 0, data.size());
    // The SDK returns the properties byte followed by four bytes of dictionary size. Those four
    // replace the 0 written above, so the header states the size the encoder reports rather than
    // the one requested.
    std::copy(encoded_properties + 1, encoded_properties + LZMA_PROPS_SIZE, stream.begin() + dictionary_size_offset);
    stream.insert(stream.end(), coded.begin(), coded.end());
    return stream;
}

// A xorshift generator, so the same seed gives the same bytes on every run. The state must not be
// zero, as zero would only produce zeros; setting the lowest bit ensures that, and makes seeds 22
// and 23 give the same sequence.
Bytes pseudo_random_bytes(size_t length, uint32_t seed)
{
    Bytes bytes(length);
    uint32_t state = seed | 1;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return bytes;
}

// Repeated words yield matches and repeats, while picks below 24, about one in eleven, are emitted
// as bytes themselves. The last word may overshoot, so the result is cut to length. With length 0
// the loop does not run, and the modulo by the size of the empty choices is never evaluated.
Bytes text_like_bytes(size_t length, uint32_t seed)
{
    static const char* const words[] = {"kernel ", "loader ", "stream ", "cache ", "line ", "boot ",
                                        "mips ", "range ", "coder ", "\n", "0x81800000 ", "lzma "};
    const Bytes choices = pseudo_random_bytes(length, seed);
    Bytes bytes;
    for (size_t choice = 0; bytes.size() < length; ++choice) {
        const uint8_t pick = choices[choice % choices.size()];
        if (pick < 24) {
            // Now and then a byte no word holds, so that literals keep coming.
            bytes.push_back(pick);
            continue;
        }
        const char* word = words[pick % (sizeof words / sizeof words[0])];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
    }
    bytes.resize(length);
    return bytes;
}

// All counters start at 1024 of 2048, an even chance for 0 and 1, which a decoder must assume as
// well.
SymbolEncoder::SymbolEncoder(Properties properties)
    : properties(properties), probabilities(properties.counters(), probability_total / 2)
{
}

// The low pb bits of the position: with pb 2, position 7 gives 3.
unsigned SymbolEncoder::position_state() const
{
    return static_cast<unsigned>(position & ((1u << properties.pb) - 1));
}

// Moves the top byte of low towards the output. A later carry can still change a byte already
// shifted out, so one byte is held in cache and any 0xFF bytes after it are only counted in
// cache_size. With cache 0x12, cache_size 3 and low 0x123456789, the carry makes the output 13 00
// 00, cache becomes 0x23 and low 0x45678900. cache_size must be at least 1 on entry, which the
// increment restores.
void SymbolEncoder::shift_low()
{
    if (static_cast<uint32_t>(low) < 0xFF000000u || (low >> 32) != 0) {
        const uint8_t carry = static_cast<uint8_t>(low >> 32);
        uint8_t pending = cache;
        do {
            output.push_back(static_cast<uint8_t>(pending + carry));
            pending = 0xFF;
        } while (--cache_size != 0);
        cache = static_cast<uint8_t>(low >> 24);
    }
    ++cache_size;
    low = (low & 0x00FFFFFF) << 8;
}

// A 0 takes the lower part of the range, a 1 the part above bound. The counter then moves a 32nd
// of the way towards the bit seen: from 1024 to 1056 after a 0, to 992 after a 1. The truncating
// shifts keep it between 31 and 2017, so neither part ever becomes empty.
void SymbolEncoder::encode_bit(uint32_t& probability, unsigned bit)
{
    const uint32_t bound = (range >> 11) * probability;
    if (bit == 0) {
        range = bound;
        probability += (probability_total - probability) >> 5;
    } else {
        low += bound;
        range -= bound;
        probability -= probability >> 5;
    }
    // One shift always suffices, as in the decoder: no probability brings the range below 2^16.
    last_bit_normalised = range < top_value;
    if (last_bit_normalised) {
        range <<= 8;
        shift_low();
    }
}

// Bits at even odds, highest first, using no counter: each halves the range, and a 1 takes the
// upper half. One shift is enough here too, since a range of at least 2^24 is still 2^23 after
// halving.
void SymbolEncoder::encode_direct_bits(uint32_t value, unsigned count)
{
    while (count-- != 0) {
        range >>= 1;
        if ((value >> count) & 1) {
            low += range;
        }
        last_bit_normalised = range < top_value;
        if (last_bit_normalised) {
            range <<= 8;
            shift_low();
        }
    }
}

// Codes the highest bit first, each with the counter for the bits before it. The leading 1 in node
// keeps prefixes of different lengths apart: value 5 in 3 bits uses counters 1, 3 and 6. Entry 0
// is not used.
void SymbolEncoder::encode_tree(uint32_t* coder, unsigned bits, uint32_t value)
{
    uint32_t node = 1;
    while (bits-- != 0) {
        const unsigned bit = (value >> bits) & 1;
        encode_bit(coder[node], bit);
        node = (node << 1) | bit;
    }
}

// The same tree walked from the lowest bit: value 4 in 5 bits uses counters 1, 2, 4, 9 and 18.
void SymbolEncoder::encode_reverse_tree(uint32_t* coder, unsigned bits, uint32_t value)
{
    uint32_t node = 1;
    for (unsigned place = 0; place < bits; ++place) {
        const unsigned bit = (value >> place) & 1;
        encode_bit(coder[node], bit);
        node = (node << 1) | bit;
    }
}

// Lengths 2 to 9 and 10 to 17 take 3 bits from a coder chosen by position state; 18 to 273 take 8
// bits from one shared coder. Length 12 gives value 10, which is coded in the middle group as 2;
// length 273 gives 255 in the high one.
void SymbolEncoder::encode_length(uint32_t* coder, unsigned length)
{
    if (length < 2 || length > 273) {
        throw std::invalid_argument("a match length is 2 to 273");
    }
    const unsigned value = length - 2;
    const unsigned low_coders = 2, middle_coders = 130, high_coder = 258;
    if (value < 8) {
        encode_bit(coder[0], 0);
        encode_tree(coder + low_coders + (position_state() << 3), 3, value);
    } else if (value < 16) {
        encode_bit(coder[0], 1);
        encode_bit(coder[1], 0);
        encode_tree(coder + middle_coders + (position_state() << 3), 3, value - 8);
    } else {
        encode_bit(coder[0], 1);
        encode_bit(coder[1], 1);
        encode_tree(coder + high_coder, 8, value - 16);
    }
}

// Goes byte by byte because source and destination may overlap: distance 2 and length 5 behind
// "ab" append "ababa".
void SymbolEncoder::copy(uint32_t distance, unsigned length)
{
    for (unsigned byte = 0; byte < length; ++byte) {
        // A distance beyond the output ends tracking for good. From then on produced stays as it
        // is and only position advances, so literals fall back on 0 for the bytes they depend on.
        tracking = tracking && distance <= produced.size();
        if (tracking) {
            produced.push_back(produced[produced.size() - distance]);
        }
    }
    position += length;
}

void SymbolEncoder::literal(uint8_t byte)
{
    encode_bit(probabilities[is_match + (state << 4) + position_state()], 0);

    uint32_t* coder = &probabilities[literal_coders];
    // Picks one of the literal coders by the low lp bits of the position and the top lc bits of
    // the previous byte. With lc 3, lp 0 and previous byte 0x61 it is coder 3, 2304 counters in.
    if (position != 0) {
        const uint32_t previous = tracking && !produced.empty() ? produced.back() : 0;
        const uint32_t lp_mask = (1u << properties.lp) - 1;
        coder += literal_coder_size * (((position & lp_mask) << properties.lc) + (previous >> (8 - properties.lc)));
    }
    if (state < literal_states) {
        encode_tree(coder, 8, byte);
    } else {
        // After a match the literal is coded against the byte at the most recent distance.
        unsigned match_byte = tracking && reps[0] <= produced.size() ? produced[produced.size() - reps[0]] : 0;
        // offset stays 0x100 while the bits coded so far equal those of the match byte, and
        // match_bit then selects the counters from 0x100 or 0x200. At the first difference it
        // drops to 0 and the rest uses the plain tree. For byte 0x40 against 0x60 the indexes are
        // 0x101, 0x202, 0x205, then 10 and on.
        unsigned offset = 0x100;
        unsigned symbol = 1;
        for (int place = 7; place >= 0; --place) {
            const unsigned bit = (byte >> place) & 1;
            match_byte <<= 1;
            const unsigned match_bit = match_byte & offset;
            encode_bit(coder[offset + match_bit + symbol], bit);
            symbol = (symbol << 1) | bit;
            offset &= bit ? match_bit : ~match_bit;
        }
    }
    // Successive literals lead back to state 0: 7 goes to 4, then 1, then 0, and 10 goes to 4.
    state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
    if (tracking) {
        produced.push_back(byte);
    }
    ++position;
}

void SymbolEncoder::literals(const Bytes& bytes)
{
    for (uint8_t byte : bytes) {
        literal(byte);
    }
}

// Distances count from 1 and are coded less one. Distance 0 stands for the end marker: it wraps to
// 0xffffffff, which gives slot 63 with every remaining bit set.
void SymbolEncoder::match(uint32_t distance, unsigned length)
{
    const bool marker = distance == 0;
    const uint32_t coded = distance - 1;
    encode_bit(probabilities[is_match + (state << 4) + position_state()], 1);
    encode_bit(probabilities[is_rep + state], 0);
    encode_length(&probabilities[length_coder], length);

    // encode_length has already thrown for lengths below 2, so this subtraction cannot wrap.
    // Lengths of 5 and more share the last slot coder.
    const unsigned length_state = std::min(length - 2, 3u);
    const unsigned slot = position_slot(coded);
    encode_tree(&probabilities[position_slot_coder + (length_state << 6)], 6, slot);
    if (slot >= 4) {
        const unsigned footer_bits = (slot >> 1) - 1;
        // base is the smallest value in the slot. For distance 101 the coded value is 100, the
        // slot 13, footer_bits 5 and base 96, which leaves 4 to code.
        const uint32_t base = (2 | (slot & 1)) << footer_bits;
        const uint32_t reduced = coded - base;
        if (slot < 14) {
            // The 1 is taken off because tree nodes start at 1. Slot 4 thus begins at counter 688,
            // and slot 13 ends at 801, just before align_coder.
            encode_reverse_tree(&probabilities[special_positions + base - slot - 1], footer_bits, reduced);
        } else {
            // From slot 14 on, the middle bits go out at even odds and only the lowest four have
            // counters, shared by all these slots.
            encode_direct_bits(reduced >> 4, footer_bits - 4);
            encode_reverse_tree(&probabilities[align_coder], 4, reduced & 15);
        }
    }
    // The marker copies nothing, so the distances, state and position stay as they were.
    if (marker) {
        return;
    }
    reps[3] = reps[2];
    reps[2] = reps[1];
    reps[1] = reps[0];
    reps[0] = distance;
    state = state < literal_states ? 7 : 10;
    copy(distance, length);
}

// index, 0 to 3, selects one of the recent distances, which then moves to the front: index 2 turns
// 5, 9, 20, 31 into 20, 5, 9, 31. For index 0 the order stays, and a further bit of 1 sets it
// apart from short_repeat(), which codes 0 there.
void SymbolEncoder::repeated_match(unsigned index, unsigned length)
{
    encode_bit(probabilities[is_match + (state << 4) + position_state()], 1);
    encode_bit(probabilities[is_rep + state], 1);
    if (index == 0) {
        encode_bit(probabilities[is_rep_g0 + state], 0);
        encode_bit(probabilities[is_rep0_long + (state << 4) + position_state()], 1);
    } else {
        encode_bit(probabilities[is_rep_g0 + state], 1);
        if (index == 1) {
            encode_bit(probabilities[is_rep_g1 + state], 0);
        } else {
            encode_bit(probabilities[is_rep_g1 + state], 1);
            encode_bit(probabilities[is_rep_g2 + state], index == 2 ? 0 : 1);
        }
        const uint32_t distance = reps[index];
        for (unsigned place = index; place > 0; --place) {
            reps[place] = reps[place - 1];
        }
        reps[0] = distance;
    }
    encode_length(&probabilities[repeat_length_coder], length);
    state = state < literal_states ? 8 : 11;
    copy(reps[0], length);
}

// Copies one byte from the most recent distance. No length is coded, as the last bit already
// implies it.
void SymbolEncoder::short_repeat()
{
    encode_bit(probabilities[is_match + (state << 4) + position_state()], 1);
    encode_bit(probabilities[is_rep + state], 1);
    encode_bit(probabilities[is_rep_g0 + state], 0);
    encode_bit(probabilities[is_rep0_long + (state << 4) + position_state()], 0);
    state = state < literal_states ? 9 : 11;
    copy(reps[0], 1);
}

void SymbolEncoder::end_marker()
{
    match(0, 2);
}

// Five shifts push out the held byte, any counted 0xFF bytes and the four bytes of low. This
// alters the coder, so it is called once, after the last symbol.
Bytes SymbolEncoder::finish()
{
    for (int byte = 0; byte < 5; ++byte) {
        shift_low();
    }
    return output;
}

// The stream ends exactly where the protected page starts, so reading one byte too many faults.
// With 4096-byte pages, 18 bytes take two pages and start at offset 4078. An empty stream maps the
// protected page alone.
StepMemory::StepMemory(const Bytes& stream_bytes, size_t region_length)
    : length(stream_bytes.size()),
      region_memory(region_length + 2 * guard_length, untouched)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data_pages = (length + page - 1) / page;
    mapping_length = (data_pages + 1) * page;
    void* mapped = mmap(nullptr, mapping_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::runtime_error("cannot map the stream's pages");
    }
    mapping = static_cast<uint8_t*>(mapped);
    uint8_t* end = mapping + data_pages * page;
    if (mprotect(end, page, PROT_NONE) != 0) {
        // The destructor does not run when a constructor throws, so the pages are released here.
        munmap(mapping, mapping_length);
        throw std::runtime_error("cannot protect the page behind the stream");
    }
    stream = end - length;
    std::copy(stream_bytes.begin(), stream_bytes.end(), stream);
}

StepMemory::~StepMemory()
{
    munmap(mapping, mapping_length);
}

// Resets the boot words, then sets the layout's places before querying them for the starting
// values. These are globals, so the StepMemory prepared last is the one the steps work on.
void StepMemory::prepare()
{
    stream_bytes_left = 0;
    stream_cursor = 0;
    decoder_state = {};
    kernel_size = 0;
    kernel_load_address = 0;

    layout::host_load_address = reinterpret_cast<uintptr_t>(region());
    layout::host_stream_start = stream_start();
    layout::host_image_end = stream_start() + length;
    layout::host_stack_top = 0;

    kernel_load_address = layout::load_address();
    stream_cursor = layout::stream_start();
    stream_bytes_left = static_cast<uint32_t>(layout::image_end() - layout::stream_start());
}

header_result StepMemory::read_header()
{
    prepare();
    return read_stream_header();
}

// Stands in for the header step. No header is consumed, so the cursor remains at the first byte of
// the stream.
void StepMemory::assume_header(Properties properties, uint32_t size)
{
    prepare();
    decoder_state.lc = properties.lc;
    decoder_state.lp = properties.lp;
    decoder_state.pb = properties.pb;
    kernel_size = size;
}

// Needs lc, lp and pb in decoder_state, from read_header() or assume_header(), because they
// determine how many counters the workspace holds. The workspace is refilled on each call, and its
// address is taken only afterwards, as assign() may move it.
decode_result StepMemory::decompress()
{
    const Properties properties{decoder_state.lc, decoder_state.lp, decoder_state.pb};
    const uint32_t filler = untouched * 0x01010101u;
    workspace_memory.assign(properties.counters() + 2 * workspace_guard_words, filler);
    layout::host_stack_top = reinterpret_cast<uintptr_t>(workspace());
    return decompress_kernel();
}

// Returns the index of the first difference, or the compared length if there is none. A result
// equal to expected.size() therefore means that all expected bytes are in the region.
size_t StepMemory::matching_prefix(const Bytes& expected) const
{
    const size_t limit = std::min(expected.size(), region_length());
    return static_cast<size_t>(std::mismatch(region(), region() + limit, expected.begin()).first - region());
}

// offset may be at most region_length(); at exactly that value nothing is left to check and the
// result is true. A written byte that equals the filler goes unnoticed.
bool StepMemory::region_untouched_from(size_t offset) const
{
    return std::all_of(region() + offset, region() + region_length(), [](uint8_t byte) { return byte == untouched; });
}

bool StepMemory::region_guards_intact() const
{
    auto untouched_byte = [](uint8_t byte) { return byte == untouched; };
    return std::all_of(region_memory.begin(), region_memory.begin() + guard_length, untouched_byte) &&
           std::all_of(region_memory.end() - guard_length, region_memory.end(), untouched_byte);
}

// Call this only after decompress(), which allocates the workspace together with its guards.
bool StepMemory::workspace_guards_intact() const
{
    const uint32_t filler = untouched * 0x01010101u;
    auto untouched_word = [filler](uint32_t word) { return word == filler; };
    return std::all_of(workspace_memory.begin(), workspace_memory.begin() + workspace_guard_words, untouched_word) &&
           std::all_of(workspace_memory.end() - workspace_guard_words, workspace_memory.end(), untouched_word);
}

} // namespace stream_test
