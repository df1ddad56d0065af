// The tests' own decoder, held against the SDK's encoder and against the decoding step: what the
// first makes it must read back exactly, and on damaged streams the two decoders must agree on the
// result and on every byte produced.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference_decoder.h"
#include "stream_support.h"

namespace stream_test {
namespace {

using test_support::reference_decode_stream;
using End = test_support::ReferenceDecoding::End;

struct EncodedCase {
    const char* name;
    Properties properties;
    bool text;
    bool end_marker;
};
void PrintTo(const EncodedCase& test, std::ostream* out) { *out << test.name; }

class ReferenceDecoderOnEncoderStreams : public testing::TestWithParam<EncodedCase> {};

// Text gives every kind of symbol, random bytes mostly literals; the size is raised behind an end
// marker so that the marker, not the size, stops decoding.
TEST_P(ReferenceDecoderOnEncoderStreams, ReadsBackTheDataAndTakesEveryByte)
{
    const EncodedCase& test = GetParam();
    const Bytes data = test.text ? text_like_bytes(50000, 21) : pseudo_random_bytes(5000, 22);
    Bytes stream = encode(data, {test.properties, 1 << 16, test.end_marker});
    if (test.end_marker) {
        stream = with_size(stream, data.size() + 1000);
    }

    const auto decoding = reference_decode_stream(stream);

    EXPECT_EQ(decoding.end, test.end_marker ? End::end_marker : End::output_full);
    EXPECT_TRUE(decoding.output == data);
    EXPECT_EQ(decoding.taken, stream.size() - header_length);
    if (test.end_marker) {
        EXPECT_EQ(decoding.code, 0u) << "the encoder flushes its range to zero behind the marker";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ReferenceDecoderOnEncoderStreams,
    testing::Values(EncodedCase{"text_as_built", as_built, true, false},
                    EncodedCase{"text_as_built_with_marker", as_built, true, true},
                    EncodedCase{"random_as_built", as_built, false, false},
                    EncodedCase{"text_lc0_lp0_pb0", {0, 0, 0}, true, false},
                    EncodedCase{"text_lc8_lp4_pb4_with_marker", {8, 4, 4}, true, true},
                    EncodedCase{"text_lc3_lp0_pb2", {3, 0, 2}, true, false},
                    EncodedCase{"random_lc0_lp4_pb0_with_marker", {0, 4, 0}, false, true}),
    [](const testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

// The symbols an encoder never writes first, each with the end the format gives it.
TEST(ReferenceDecoder, RefusesASymbolThatCopiesBeforeAnyByte)
{
    const struct {
        void (*write)(SymbolEncoder&);
        End end;
    } cases[] = {{[](SymbolEncoder& encoder) { encoder.match(1, 2); }, End::distance_beyond_output},
                 {[](SymbolEncoder& encoder) { encoder.repeated_match(2, 5); }, End::distance_beyond_output},
                 {[](SymbolEncoder& encoder) { encoder.short_repeat(); }, End::short_repeat_first}};
    for (const auto& test : cases) {
        SymbolEncoder encoder;
        test.write(encoder);
        encoder.literals(pseudo_random_bytes(16, 23));
        Bytes stream = stream_header(as_built.byte(), 0, 64);
        const Bytes coded = encoder.finish();
        stream.insert(stream.end(), coded.begin(), coded.end());

        const auto decoding = reference_decode_stream(stream);

        EXPECT_EQ(decoding.end, test.end);
        EXPECT_TRUE(decoding.output.empty());
    }
}

// Damaged copies of one stream, each decoded by both: the same result, and the kernel region holds
// exactly the reference's bytes, untouched behind them. Damage that leaves the result alone (a
// changed first byte, bytes appended) is among them, and so are marker streams that stop early.
TEST(ReferenceDecoder, AgreesWithTheDecodingStepOnDamagedStreams)
{
    const Bytes data = text_like_bytes(8000, 24);
    const Bytes sources[] = {encode(data), with_size(encode(data, {as_built, 1 << 16, true}), data.size() + 64)};
    std::mt19937 random(25);
    unsigned successes = 0, errors = 0;
    for (int round = 0; round < 600; ++round) {
        Bytes stream = sources[round % 2];
        const size_t coded = stream.size() - header_length;
        std::string what;
        switch (round % 6) {
        case 0:
        case 1: {
            const size_t offset = header_length + random() % coded;
            const uint8_t mask = static_cast<uint8_t>(1 + random() % 255);
            stream[offset] ^= mask;
            what = "byte " + std::to_string(offset) + " xor " + std::to_string(mask);
            break;
        }
        case 2: {
            // Near the end, where the final normalisation and the marker lie.
            const size_t offset = stream.size() - 1 - random() % 8;
            stream[offset] ^= static_cast<uint8_t>(1u << (random() % 8));
            what = "late byte " + std::to_string(offset);
            break;
        }
        case 3:
            stream.resize(header_length + random() % (coded + 1));
            what = "cut to " + std::to_string(stream.size());
            break;
        case 4: {
            const uint32_t size = static_cast<uint32_t>(random() % (data.size() + 200));
            stream = with_size(stream, size);
            what = "size " + std::to_string(size);
            break;
        }
        case 5:
            stream[header_length] = static_cast<uint8_t>(random());
            for (unsigned count = random() % 40; count-- != 0;) {
                stream.push_back(static_cast<uint8_t>(random()));
            }
            what = "first byte " + std::to_string(stream[header_length]) + ", bytes appended";
            break;
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + what);
        const auto expected = reference_decode_stream(stream);
        // Larger than any size above, so that a write past the bytes produced shows.
        StepMemory memory(stream, data.size() + 256);

        ASSERT_EQ(memory.read_header(), header_result::valid);
        const decode_result result = memory.decompress();

        EXPECT_EQ(result == decode_result::success, expected.success());
        EXPECT_EQ(memory.matching_prefix(expected.output), expected.output.size());
        EXPECT_TRUE(memory.region_untouched_from(expected.output.size()));
        ++(expected.success() ? successes : errors);
    }
    // Both results came up often enough for the agreement to mean something.
    EXPECT_GT(successes, 100u);
    EXPECT_GT(errors, 100u);
}

} // namespace
} // namespace stream_test
