/*
 * Decodes LZMA data in layers: RangeDecoder turns bytes into bits, LengthModel and the methods of
 * Decoder turn bits into lengths, distances and literals, and Decoder's main loop applies these to
 * the output. Each decoded bit adapts the probability it was decoded with, and the state, the
 * recent distances and the output choose the probabilities for the next one, so the order of the
 * decoding calls is part of the format. Input that runs out is thrown from the lowest layer and
 * caught in run(), which still hands over the output so far. A Decoder serves for one run. The
 * stream entry point only unpacks the header and passes the rest on.
 */
#include "reference_decoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace test_support {

namespace {

using Probability = uint16_t;

// A probability is the chance of a 0 bit in 2048ths, so one half is 1024. Each bit moves it by a
// 32nd of the way to its limit: from 1024, a 0 leads to 1056 and a 1 to 992.
constexpr unsigned probability_bits = 11;
constexpr Probability half_probability = 1 << (probability_bits - 1);
constexpr unsigned adaptation_shift = 5;
constexpr uint32_t range_floor = 1u << 24;
constexpr unsigned start_bytes = 5;

constexpr unsigned state_count = 12;
// States 0 to 6 follow a literal; 7 to 11 a match, a repeated match or a short repeat.
constexpr unsigned first_state_after_match = 7;
constexpr unsigned position_states_max = 16;
// Lengths 2, 3 and 4 have distance slots of their own; 5 and longer share the last set.
constexpr unsigned length_states = 4;
constexpr unsigned first_slot_with_direct_bits = 14;
constexpr unsigned align_bits = 4;
constexpr uint32_t end_marker_distance = 0xFFFFFFFF;
constexpr unsigned shortest_match = 2;

// Thrown by next_byte() at whatever depth a byte is missing, and caught in Decoder::run().
struct InputExhausted {};

// The range decoder. Every bit it decodes leaves the range at 2^16 or more (no probability is
// below 31/2048 or above 2017/2048), so one byte always brings it back to 2^24 or more. It takes
// that byte right after the bit; the loader's decoder takes it before the next bit, or at the end.
// Both need the same bytes: a symbol counts as decoded only once its last bit's byte is there.
class RangeDecoder {
public:
    // Throws InputExhausted if there are fewer than five bytes, so it has to be constructed inside
    // run()'s try block.
    RangeDecoder(const uint8_t* data, size_t length) : data(data), length(length)
    {
        // The first byte is shifted out of the 32-bit code again: its value never counts.
        for (unsigned byte = 0; byte < start_bytes; ++byte) {
            code = code << 8 | next_byte();
        }
    }

    unsigned bit(Probability& probability)
    {
        // The part of the range below split stands for 0, the rest for 1. With the range at
        // 0xFFFFFFFF and a probability of 1024, split is 0x1FFFFF * 1024 = 0x7FFFFC00. It must be
        // computed before the probability adapts.
        const uint32_t split = (range >> probability_bits) * probability;
        unsigned bit;
        if (code < split) {
            range = split;
            probability = static_cast<Probability>(probability + (((1u << probability_bits) - probability) >> adaptation_shift));
            bit = 0;
        } else {
            range -= split;
            code -= split;
            probability = static_cast<Probability>(probability - (probability >> adaptation_shift));
            bit = 1;
        }
        normalise();
        return bit;
    }

    // Bits of a fixed probability of one half, most significant first.
    uint32_t direct_bits(unsigned count)
    {
        uint32_t value = 0;
        while (count-- != 0) {
            // Halving leaves at least 2^23 of a range that was 2^24 or more, so here too a single
            // byte restores it.
            range >>= 1;
            unsigned bit = 0;
            if (code >= range) {
                code -= range;
                bit = 1;
            }
            value = value << 1 | bit;
            normalise();
        }
        return value;
    }

    // A value of count bits through a tree of probabilities, most significant bit first.
    uint32_t tree(Probability* probabilities, unsigned count)
    {
        // The node starts at 1 and gathers the bits behind that leading one, so entry 0 is unused
        // and the array needs 2^count entries. For three bits 1, 0, 1 it uses entries 1, 3 and 6
        // and ends at 13; 13 - 8 gives 5.
        uint32_t node = 1;
        for (unsigned place = 0; place < count; ++place) {
            node = node << 1 | bit(probabilities[node]);
        }
        return node - (1u << count);
    }

    // The same, least significant bit first.
    uint32_t reverse_tree(Probability* probabilities, unsigned count)
    {
        uint32_t node = 1, value = 0;
        for (unsigned place = 0; place < count; ++place) {
            const unsigned bit = this->bit(probabilities[node]);
            // The path through the tree follows the bits as they arrive; only their places in
            // value are reversed. Bits 1, 1, 0 use entries 1, 3 and 7 and give the value 3.
            node = node << 1 | bit;
            value |= bit << place;
        }
        return value;
    }

    // Includes the five start bytes.
    size_t taken() const { return position; }
    uint32_t code_value() const { return code; }

private:
    uint8_t next_byte()
    {
        if (position == length) {
            throw InputExhausted{};
        }
        return data[position++];
    }

    void normalise()
    {
        if (range < range_floor) {
            range <<= 8;
            // Range and code must be shifted together, or the code would no longer be a position
            // within the range.
            code = code << 8 | next_byte();
        }
    }

    const uint8_t* data;
    size_t length;
    size_t position = 0;
    uint32_t range = 0xFFFFFFFF;
    uint32_t code = 0;
};

// The arrays have no initial values of their own, so every one of them has to pass through here
// before its first bit is decoded.
template <size_t count>
void fill_half(std::array<Probability, count>& probabilities)
{
    probabilities.fill(half_probability);
}

// The lengths of matches and of repeated matches, each with a model of its own: 2 to 9 by the
// position state, 10 to 17 by the position state, or 18 to 273.
struct LengthModel {
    Probability choice = half_probability;
    Probability second_choice = half_probability;
    std::array<std::array<Probability, 8>, position_states_max> short_lengths;
    std::array<std::array<Probability, 8>, position_states_max> middle_lengths;
    std::array<Probability, 256> long_lengths;

    LengthModel()
    {
        for (auto& tree : short_lengths) {
            fill_half(tree);
        }
        for (auto& tree : middle_lengths) {
            fill_half(tree);
        }
        fill_half(long_lengths);
    }

    // Up to two choice bits pick the group, then a tree picks the length in it. Choices 1 and 0
    // with a tree value of 5 give 2 + 8 + 5 = 15; the longest is 2 + 16 + 255 = 273.
    unsigned decode(RangeDecoder& decoder, unsigned position_state)
    {
        if (decoder.bit(choice) == 0) {
            return shortest_match + decoder.tree(short_lengths[position_state].data(), 3);
        }
        if (decoder.bit(second_choice) == 0) {
            return shortest_match + 8 + decoder.tree(middle_lengths[position_state].data(), 3);
        }
        return shortest_match + 16 + decoder.tree(long_lengths.data(), 8);
    }
};

class Decoder {
public:
    // Expects lc, lp and pb within the limits that reference_decode() tests. Each literal context
    // takes 0x300 probabilities, so lc 3 with lp 0 makes 8 * 768 = 6144.
    Decoder(const uint8_t* data, size_t length, unsigned lc, unsigned lp, unsigned pb, uint32_t size)
        : data(data), length(length), lc(lc), lp_mask((1u << lp) - 1), pb_mask((1u << pb) - 1), size(size),
          literal_coders(size_t{0x300} << (lc + lp), half_probability)
    {
        for (auto* group : {&is_match, &is_long_repeat}) {
            for (auto& row : *group) {
                fill_half(row);
            }
        }
        for (auto* group : {&is_repeat, &is_first_repeat, &is_second_repeat, &is_third_repeat}) {
            fill_half(*group);
        }
        for (auto& slots : distance_slots) {
            fill_half(slots);
        }
        // Slots 4 to 13 have trees of 1 to 5 bits: slot 4 gets 2 entries, slot 13 gets 32. The
        // vectors of slots 0 to 3 stay empty, as coded_distance() returns before using them.
        for (unsigned slot = 4; slot < first_slot_with_direct_bits; ++slot) {
            distance_footers[slot].assign(size_t{1} << ((slot >> 1) - 1), half_probability);
        }
        fill_half(align);
    }

    ReferenceDecoding run()
    {
        // These values stand if the input runs out: the assignments in the try block are skipped,
        // so code remains 0, and taken becomes the whole length. Output is a member and so
        // survives the exception.
        ReferenceDecoding result{ReferenceDecoding::End::input_exhausted, {}, 0, 0};
        try {
            RangeDecoder decoder(data, length);
            result.end = decode(decoder);
            result.taken = decoder.taken();
            result.code = decoder.code_value();
        } catch (const InputExhausted&) {
            result.taken = length;
        }
        result.output = std::move(output);
        return result;
    }

private:
    using End = ReferenceDecoding::End;

    End decode(RangeDecoder& decoder)
    {
        // Tested before each symbol, so a size of 0 ends with output_full after the start bytes
        // alone, and an end marker behind a full output is not read.
        while (output.size() < size) {
            const unsigned position_state = static_cast<unsigned>(output.size()) & pb_mask;
            if (decoder.bit(is_match[state][position_state]) == 0) {
                literal(decoder);
                continue;
            }
            uint32_t distance;
            unsigned match_length;
            if (decoder.bit(is_repeat[state]) == 0) {
                // The length has to come first, because the distance slot is decoded with
                // probabilities chosen by it.
                match_length = match_lengths.decode(decoder, position_state);
                const uint32_t coded = coded_distance(decoder, match_length);
                // Tested before 1 is added, which would wrap the marker to a distance of 0.
                if (coded == end_marker_distance) {
                    return End::end_marker;
                }
                distance = coded + 1;
                // Distances {a, b, c, d} become {new, a, b, c}; copying from the back keeps each
                // from being overwritten before it has moved.
                std::copy_backward(recent.begin(), recent.end() - 1, recent.end());
                recent[0] = distance;
                state = state < first_state_after_match ? 7 : 10;
            } else {
                if (decoder.bit(is_first_repeat[state]) == 0) {
                    if (decoder.bit(is_long_repeat[state][position_state]) == 0) {
                        // The initial distances of 1 reach a byte only once there is one. From
                        // then on every recent distance lies within the output, since a longer one
                        // ends the decoding below.
                        if (output.empty()) {
                            return End::short_repeat_first;
                        }
                        state = state < first_state_after_match ? 9 : 11;
                        output.push_back(output.at(output.size() - recent[0]));
                        continue;
                    }
                } else {
                    // An index of 2 turns {10, 20, 30, 40} into {30, 10, 20, 40}.
                    unsigned index = 1;
                    if (decoder.bit(is_second_repeat[state]) != 0) {
                        index = decoder.bit(is_third_repeat[state]) == 0 ? 2 : 3;
                    }
                    // The distance used moves to the front; the ones before it move back by one.
                    std::rotate(recent.begin(), recent.begin() + index, recent.begin() + index + 1);
                }
                match_length = repeat_lengths.decode(decoder, position_state);
                // Changed only after the repeat bits above, which are decoded with the state
                // before this match.
                state = state < first_state_after_match ? 8 : 11;
            }
            distance = recent[0];
            // Also ends a long repeat that comes before any output: its distance is 1 and the
            // output size 0.
            if (distance > output.size()) {
                return End::distance_beyond_output;
            }
            // A match running past the kernel size is cut there.
            for (unsigned byte = 0; byte < match_length && output.size() < size; ++byte) {
                // Copied one byte at a time because a match may overlap its own output: distance 1
                // and length 5 repeat the last byte five times.
                output.push_back(output[output.size() - distance]);
            }
        }
        return End::output_full;
    }

    void literal(RangeDecoder& decoder)
    {
        const unsigned previous = output.empty() ? 0 : output.back();
        // The context joins the low lp bits of the position with the top lc bits of the previous
        // byte. For lc 3, lp 1, position 5 and previous byte 0xE1 it is (1 << 3) + 7 = 15.
        const size_t context = ((output.size() & lp_mask) << lc) + (previous >> (8 - lc));
        Probability* coder = &literal_coders[context * 0x300];
        unsigned symbol = 1;
        if (state >= first_state_after_match) {
            // After a match the bits are coded against those of the byte at the latest distance, as
            // long as the two agree.
            unsigned match_byte = output.at(output.size() - recent[0]);
            while (symbol < 0x100) {
                const unsigned match_bit = (match_byte >> 7) & 1;
                match_byte <<= 1;
                // Entries from 0x100 serve a match bit of 0, those from 0x200 a match bit of 1;
                // below 0x100 are the plain ones. A first match bit of 1 uses entry 0x201.
                const unsigned bit = decoder.bit(coder[((1 + match_bit) << 8) + symbol]);
                symbol = symbol << 1 | bit;
                if (bit != match_bit) {
                    break;
                }
            }
        }
        // Decodes the whole literal after a literal, or what remains once a bit has differed from
        // the match byte. The leading one reaches bit 8 after eight bits, ends the loop and is
        // dropped by the cast below.
        while (symbol < 0x100) {
            symbol = symbol << 1 | decoder.bit(coder[symbol]);
        }
        output.push_back(static_cast<uint8_t>(symbol));
        // Literals lead back to state 0 in steps: 7 goes to 4, then 1, then 0; 10 and 11 go to 4
        // and 5.
        state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
    }

    // A new distance less one: a slot by the match length, then the slot's low bits.
    uint32_t coded_distance(RangeDecoder& decoder, unsigned match_length)
    {
        const unsigned length_state = std::min(match_length - shortest_match, length_states - 1);
        const unsigned slot = decoder.tree(distance_slots[length_state].data(), 6);
        if (slot < 4) {
            return slot;
        }
        // The slot gives the top two bits and the number of bits below them. Slot 10 has 4 low
        // bits and a base of 2 << 4 = 32, so it covers 32 to 47.
        const unsigned low_bits = (slot >> 1) - 1;
        const uint32_t base = (2u | (slot & 1)) << low_bits;
        if (slot < first_slot_with_direct_bits) {
            return base + decoder.reverse_tree(distance_footers[slot].data(), low_bits);
        }
        // Slot 14 has 6 low bits: two direct ones, then four from the shared align tree. Slot 63
        // reaches up to 0xFFFFFFFF, the end marker.
        const uint32_t middle = decoder.direct_bits(low_bits - align_bits) << align_bits;
        return base + middle + decoder.reverse_tree(align.data(), align_bits);
    }

    const uint8_t* data;
    size_t length;
    unsigned lc;
    uint32_t lp_mask, pb_mask;
    uint32_t size;

    unsigned state = 0;
    // Latest first, and counted from 1: a distance of 1 is the last byte written.
    std::array<uint32_t, 4> recent = {1, 1, 1, 1};
    std::vector<uint8_t> output;

    std::array<std::array<Probability, position_states_max>, state_count> is_match, is_long_repeat;
    std::array<Probability, state_count> is_repeat, is_first_repeat, is_second_repeat, is_third_repeat;
    std::array<std::array<Probability, 64>, length_states> distance_slots;
    std::array<std::vector<Probability>, first_slot_with_direct_bits> distance_footers;
    std::array<Probability, 1 << align_bits> align;
    LengthModel match_lengths, repeat_lengths;
    std::vector<Probability> literal_coders;
};

} // namespace

ReferenceDecoding reference_decode(const uint8_t* data, size_t length, unsigned lc, unsigned lp, unsigned pb,
                                   uint32_t size)
{
    // Larger values would break the decoder's arithmetic and tables: 8 - lc would wrap around, and
    // a pb above 4 would give position states beyond the 16 there is room for.
    if (lc > 8 || lp > 4 || pb > 4) {
        throw std::invalid_argument("lc is 0 to 8, lp and pb 0 to 4");
    }
    return Decoder(data, length, lc, lp, pb, size).run();
}

ReferenceDecoding reference_decode_stream(const std::vector<uint8_t>& stream)
{
    constexpr size_t header_length = 13, size_offset = 5;
    if (stream.size() < header_length || stream[0] >= 9 * 5 * 5) {
        throw std::invalid_argument("a stream with its header and valid properties");
    }
    uint32_t size = 0;
    // Reads bytes 8 down to 5, as the field is little-endian: 0x70, 0x17, 0, 0 gives 6000. Bytes 1
    // to 4 and 9 to 12 have no influence on the result.
    for (size_t byte = size_offset + 4; byte-- > size_offset;) {
        size = size << 8 | stream[byte];
    }
    const unsigned properties = stream[0];
    // The properties byte is (pb * 5 + lp) * 9 + lc: 0x6d is 109, which gives lc 1, lp 2 and pb 2.
    return reference_decode(stream.data() + header_length, stream.size() - header_length, properties % 9,
                            properties / 9 % 5, properties / 45, size);
}

} // namespace test_support
