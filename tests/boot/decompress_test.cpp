// The decoding step, run after the header step over whole kernel streams in host memory: the SDK's
// encoder makes the ordinary ones, the symbol encoder those that must hold a chosen symbol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include <platform/layout.h>

#include "boot/boot_words.h"
#include "reference_decoder.h"
#include "stream_support.h"

namespace stream_test {
namespace {

Bytes with_header(Properties properties, uint64_t size, const Bytes& range_coded)
{
    Bytes stream = stream_header(properties.byte(), 0x00800000, size);
    stream.insert(stream.end(), range_coded.begin(), range_coded.end());
    return stream;
}

Bytes without_last_bytes(Bytes stream, size_t count)
{
    stream.resize(stream.size() - count);
    return stream;
}

// Both steps as the main sequence runs them; the header must be valid.
decode_result run_steps(StepMemory& memory)
{
    if (memory.read_header() != header_result::valid) {
        ADD_FAILURE() << "the test's stream has invalid properties";
        return decode_result::data_error;
    }
    return memory.decompress();
}

// The region holds expected in full, and nothing was written behind it.
void expect_region_holds(const StepMemory& memory, const Bytes& expected)
{
    EXPECT_EQ(memory.matching_prefix(expected), expected.size());
    EXPECT_TRUE(memory.region_untouched_from(expected.size()));
    EXPECT_TRUE(memory.region_guards_intact());
}

const Bytes& text_data()
{
    static const Bytes data = text_like_bytes(96 * 1024, 1);
    return data;
}

const Bytes& text_stream()
{
    static const Bytes stream = encode(text_data());
    return stream;
}

class FullDecode : public testing::TestWithParam<Properties> {};

TEST_P(FullDecode, ProducesTheKernelWithinItsWorkspace)
{
    const Properties properties = GetParam();
    const Bytes data = text_like_bytes(64 * 1024, 2);
    StepMemory memory(encode(data, {properties}), data.size());

    ASSERT_EQ(memory.read_header(), header_result::valid);
    const uintptr_t cursor = stream_cursor;
    const uint32_t bytes_left = stream_bytes_left;
    EXPECT_EQ(memory.decompress(), decode_result::success);

    expect_region_holds(memory, data);
    EXPECT_EQ(decoder_state.workspace, layout::stack_top());
    // Every counter of the workspace holds a probability, so each was set; none beyond it was touched.
    ASSERT_EQ(memory.workspace_counters(), properties.counters());
    EXPECT_TRUE(std::all_of(memory.workspace(), memory.workspace() + memory.workspace_counters(),
                            [](uint32_t counter) { return counter < 2048; }));
    EXPECT_TRUE(memory.workspace_guards_intact());
    // The decoder keeps its own position: the stream words are as the header step left them.
    EXPECT_EQ(stream_cursor, cursor);
    EXPECT_EQ(stream_bytes_left, bytes_left);
}

INSTANTIATE_TEST_SUITE_P(Properties, FullDecode,
                         testing::Values(as_built, Properties{0, 0, 0}, Properties{8, 4, 4}, Properties{3, 0, 2},
                                         Properties{0, 4, 0}));

// A whole kernel stream from the symbol encoder, and the bytes it stands for.
struct SymbolStream {
    Bytes stream;
    Bytes plain;
};

// Ten literals, then a 200-byte match that copies them over and over, then five more literals.
SymbolStream long_match()
{
    SymbolEncoder encoder;
    encoder.literals(pseudo_random_bytes(10, 3));
    encoder.match(10, 200);
    encoder.literals(pseudo_random_bytes(5, 4));
    const Bytes coded = encoder.finish();
    return {with_header(as_built, encoder.plain().size(), coded), encoder.plain()};
}

struct SizeBelowCase {
    bool symbol_stream;
    uint32_t kernel_size;
};

void PrintTo(const SizeBelowCase& test, std::ostream* out)
{
    *out << (test.symbol_stream ? "long match" : "encoder") << " stream cut at " << test.kernel_size;
}

class KernelSizeBelowTheData : public testing::TestWithParam<SizeBelowCase> {};

TEST_P(KernelSizeBelowTheData, ProducesExactlyThatManyBytes)
{
    const SizeBelowCase& test = GetParam();
    const SymbolStream symbols = long_match();
    const Bytes& plain = test.symbol_stream ? symbols.plain : text_data();
    const Bytes& stream = test.symbol_stream ? symbols.stream : text_stream();
    StepMemory memory(with_size(stream, test.kernel_size), plain.size());

    EXPECT_EQ(run_steps(memory), decode_result::success);
    expect_region_holds(memory, Bytes(plain.begin(), plain.begin() + test.kernel_size));
}

// For the symbol stream: the first byte, the last literal before the match, the match cut after one
// byte, in its middle and one byte before its end, and the whole.
INSTANTIATE_TEST_SUITE_P(Sizes, KernelSizeBelowTheData,
                         testing::Values(SizeBelowCase{true, 1}, SizeBelowCase{true, 10}, SizeBelowCase{true, 11},
                                         SizeBelowCase{true, 110}, SizeBelowCase{true, 209},
                                         SizeBelowCase{true, 215}, SizeBelowCase{false, 1},
                                         SizeBelowCase{false, 4097}, SizeBelowCase{false, 96 * 1024 - 1}));

struct SizeAboveCase {
    bool end_marker;
    uint32_t extra;
    decode_result result;
};

void PrintTo(const SizeAboveCase& test, std::ostream* out)
{
    *out << (test.end_marker ? "end marker" : "no end marker") << ", " << test.extra << " bytes more";
}

class KernelSizeAboveTheData : public testing::TestWithParam<SizeAboveCase> {};

TEST_P(KernelSizeAboveTheData, StopsAtTheEndMarkerOrRunsOutOfInput)
{
    const SizeAboveCase& test = GetParam();
    const Bytes data = text_like_bytes(20000, 5);
    const Bytes stream = with_size(encode(data, {as_built, 1 << 20, test.end_marker}), data.size() + test.extra);
    StepMemory memory(stream, data.size() + test.extra);

    EXPECT_EQ(run_steps(memory), test.result);
    // Either way the data is there in full, and the rest of the region keeps what it held.
    expect_region_holds(memory, data);
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelSizeAboveTheData,
                         testing::Values(SizeAboveCase{true, 0, decode_result::success},
                                         SizeAboveCase{true, 1, decode_result::success},
                                         SizeAboveCase{true, 4096, decode_result::success},
                                         SizeAboveCase{false, 0, decode_result::success},
                                         SizeAboveCase{false, 1, decode_result::data_error}));

// Every counter of the last decoding at its start value, 1024, and none beyond them touched.
void expect_counters_set(const StepMemory& memory, Properties properties)
{
    ASSERT_EQ(memory.workspace_counters(), properties.counters());
    EXPECT_TRUE(std::all_of(memory.workspace(), memory.workspace() + memory.workspace_counters(),
                            [](uint32_t counter) { return counter == 1024; }));
    EXPECT_TRUE(memory.workspace_guards_intact());
}

class ShortInput : public testing::TestWithParam<size_t> {};

// The counters are set before the first input byte is taken: so even when the data ends within
// the five start bytes.
TEST_P(ShortInput, IsADataErrorBeforeAnyByte)
{
    const Bytes stream(text_stream().begin(), text_stream().begin() + header_length + GetParam());
    StepMemory memory(stream, text_data().size());

    EXPECT_EQ(run_steps(memory), decode_result::data_error);
    EXPECT_TRUE(memory.region_untouched_from(0));
    expect_counters_set(memory, as_built);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortInput, testing::Values(0, 1, 2, 3, 4));

class EmptyKernel : public testing::TestWithParam<Properties> {};

// A size of 0 needs no symbol, but the range decoder still starts from its five bytes, of which
// the first may hold anything; the whole workspace is set all the same, and no byte is produced.
TEST_P(EmptyKernel, StillNeedsTheFiveStartBytesAndSetsEveryCounter)
{
    const struct {
        Bytes data;
        decode_result result;
    } cases[] = {{{}, decode_result::data_error},
                 {{0x00, 0x12, 0x34, 0x56}, decode_result::data_error},
                 {{0x00, 0x12, 0x34, 0x56, 0x78}, decode_result::success},
                 {{0xff, 0xff, 0xff, 0xff, 0xff}, decode_result::success}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.data));
        StepMemory memory(test.data, 16);
        memory.assume_header(GetParam(), 0);

        EXPECT_EQ(memory.decompress(), test.result);
        EXPECT_TRUE(memory.region_untouched_from(0));
        EXPECT_TRUE(memory.region_guards_intact());
        expect_counters_set(memory, GetParam());
    }
}

// The smallest and the largest workspace, and the one as built.
INSTANTIATE_TEST_SUITE_P(Properties, EmptyKernel, testing::Values(Properties{0, 0, 0}, as_built, Properties{8, 4, 4}));

// How much of the range-coded data a cut keeps; two values stand for points that depend on its length.
constexpr size_t half_of_it = SIZE_MAX - 1;
constexpr size_t all_but_the_last_byte = SIZE_MAX;

class CutData : public testing::TestWithParam<size_t> {};

TEST_P(CutData, IsADataErrorWithThePrefixDecodedSoFar)
{
    const size_t coded_length = text_stream().size() - header_length;
    const size_t kept = GetParam() == half_of_it              ? coded_length / 2
                        : GetParam() == all_but_the_last_byte ? coded_length - 1
                                                              : GetParam();
    const Bytes stream(text_stream().begin(), text_stream().begin() + header_length + kept);
    StepMemory memory(stream, text_data().size());

    EXPECT_EQ(run_steps(memory), decode_result::data_error);
    const size_t produced = memory.matching_prefix(text_data());
    EXPECT_LT(produced, text_data().size());
    if (kept > 64) {
        EXPECT_GT(produced, 0u);
    }
    EXPECT_TRUE(memory.region_untouched_from(produced));
    EXPECT_TRUE(memory.region_guards_intact());
}

// The five start bytes alone, one more, a few symbols' worth, half and all but the last byte.
INSTANTIATE_TEST_SUITE_P(Points, CutData, testing::Values(5, 6, 64, half_of_it, all_but_the_last_byte));

// Literals, and an end marker behind them if asked, that the decoder reads to the stream's last
// byte, chosen so that afterwards its range is below 2^24 (one more byte needed to bring it back
// up) or not. Behind a marker the size is raised, so that the marker stops decoding.
SymbolStream symbols_ending_with(bool final_byte, bool end_marker)
{
    for (size_t count = 1;; ++count) {
        SymbolEncoder encoder;
        encoder.literals(pseudo_random_bytes(count, 6));
        if (end_marker) {
            encoder.end_marker();
        }
        const Bytes coded = encoder.finish();
        if (encoder.needs_final_byte() == final_byte) {
            const size_t size = encoder.plain().size() + (end_marker ? 10 : 0);
            return {with_header(as_built, size, coded), encoder.plain()};
        }
    }
}

struct FinalRangeCase {
    bool final_byte;
    bool end_marker;
};

class DataEndingWhereDecodingStops : public testing::TestWithParam<FinalRangeCase> {};

TEST_P(DataEndingWhereDecodingStops, NeedsNoByteBeyondIt)
{
    const SymbolStream symbols = symbols_ending_with(GetParam().final_byte, GetParam().end_marker);
    StepMemory whole(symbols.stream, symbols.plain.size() + 10);
    EXPECT_EQ(run_steps(whole), decode_result::success);
    expect_region_holds(whole, symbols.plain);

    // Without the last byte: when the range must come back up after the last symbol, that byte is
    // what the final normalisation takes; otherwise the last symbol itself needed it. The tests'
    // own decoder runs out of input there too.
    const Bytes cut = without_last_bytes(symbols.stream, 1);
    StepMemory short_by_one(cut, symbols.plain.size() + 10);
    EXPECT_EQ(run_steps(short_by_one), decode_result::data_error);
    EXPECT_EQ(test_support::reference_decode_stream(cut).end, test_support::ReferenceDecoding::End::input_exhausted);
}

INSTANTIATE_TEST_SUITE_P(FinalRange, DataEndingWhereDecodingStops,
                         testing::Values(FinalRangeCase{false, false}, FinalRangeCase{true, false},
                                         FinalRangeCase{false, true}, FinalRangeCase{true, true}),
                         [](const testing::TestParamInfo<FinalRangeCase>& info) {
                             return std::string(info.param.final_byte ? "Below2To24" : "AtLeast2To24") +
                                    (info.param.end_marker ? "AfterAnEndMarker" : "");
                         });

struct AppendedCase {
    bool end_marker;
    Bytes tail;
};

void PrintTo(const AppendedCase& test, std::ostream* out)
{
    *out << test.tail.size() << " bytes after " << (test.end_marker ? "an end marker" : "the last symbol");
}

class AppendedBytes : public testing::TestWithParam<AppendedCase> {};

TEST_P(AppendedBytes, ChangeNothing)
{
    const Bytes data = text_like_bytes(20000, 7);
    const AppendedCase& test = GetParam();
    Bytes stream = encode(data, {as_built, 1 << 20, test.end_marker});
    if (test.end_marker) {
        stream = with_size(stream, data.size() + 100);
    }
    stream.insert(stream.end(), test.tail.begin(), test.tail.end());
    StepMemory memory(stream, data.size() + 100);

    EXPECT_EQ(run_steps(memory), decode_result::success);
    expect_region_holds(memory, data);
}

INSTANTIATE_TEST_SUITE_P(Tails, AppendedBytes,
                         testing::Values(AppendedCase{false, {0x00}}, AppendedCase{false, {0xff}},
                                         AppendedCase{false, pseudo_random_bytes(100, 8)},
                                         AppendedCase{true, pseudo_random_bytes(100, 9)}));

struct FirstSymbolCase {
    const char* name;
    std::function<void(SymbolEncoder&)> write;
};

class FirstSymbol : public testing::TestWithParam<FirstSymbolCase> {};

TEST_P(FirstSymbol, ThatCopiesIsADataError)
{
    SymbolEncoder encoder;
    GetParam().write(encoder);
    encoder.literals(pseudo_random_bytes(16, 10));
    StepMemory memory(with_header(as_built, 512, encoder.finish()), 512);

    EXPECT_EQ(run_steps(memory), decode_result::data_error);
    EXPECT_TRUE(memory.region_untouched_from(0));
}

// The same symbol behind 16 literals decodes: the error above is the symbol's place, not its coding.
TEST_P(FirstSymbol, DecodesBehindLiterals)
{
    SymbolEncoder encoder;
    encoder.literals(pseudo_random_bytes(16, 15));
    GetParam().write(encoder);
    encoder.literals(pseudo_random_bytes(16, 10));
    const Bytes& plain = encoder.plain();
    StepMemory memory(with_header(as_built, plain.size(), encoder.finish()), plain.size());

    EXPECT_EQ(run_steps(memory), decode_result::success);
    expect_region_holds(memory, plain);
}

INSTANTIATE_TEST_SUITE_P(
    Symbols, FirstSymbol,
    testing::Values(FirstSymbolCase{"Match", [](SymbolEncoder& encoder) { encoder.match(1, 2); }},
                    FirstSymbolCase{"LongMatch", [](SymbolEncoder& encoder) { encoder.match(16, 273); }},
                    FirstSymbolCase{"RepeatedMatch", [](SymbolEncoder& encoder) { encoder.repeated_match(0, 2); }},
                    FirstSymbolCase{"OldestRepeatedMatch", [](SymbolEncoder& encoder) { encoder.repeated_match(3, 9); }},
                    FirstSymbolCase{"ShortRepeat", [](SymbolEncoder& encoder) { encoder.short_repeat(); }}),
    [](const testing::TestParamInfo<FirstSymbolCase>& info) { return std::string(info.param.name); });

struct DistanceCase {
    size_t produced;
    uint32_t beyond;
};

void PrintTo(const DistanceCase& test, std::ostream* out)
{
    *out << "distance " << test.produced + test.beyond << " after " << test.produced << " bytes";
}

class MatchDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(MatchDistance, ReachesBackToTheFirstByteAndNoFurther)
{
    const DistanceCase& test = GetParam();
    const Bytes literals = pseudo_random_bytes(test.produced, 11);
    SymbolEncoder encoder;
    encoder.literals(literals);
    encoder.match(static_cast<uint32_t>(test.produced) + test.beyond, 8);
    encoder.literals(pseudo_random_bytes(3, 12));
    const size_t size = test.produced + 8 + 3;
    StepMemory memory(with_header(as_built, size, encoder.finish()), size);

    const decode_result result = run_steps(memory);
    if (test.beyond == 0) {
        EXPECT_EQ(result, decode_result::success);
        expect_region_holds(memory, encoder.plain());
        EXPECT_TRUE(std::equal(literals.begin(), literals.begin() + std::min<size_t>(8, test.produced),
                               memory.region() + test.produced));
    } else {
        EXPECT_EQ(result, decode_result::data_error);
        expect_region_holds(memory, literals);
    }
}

// The distances take every way of coding one: a short slot, counters for its low bits, direct bits
// with the aligned low four, and direct bits past the 4 KiB a header may state.
INSTANTIATE_TEST_SUITE_P(Distances, MatchDistance,
                         testing::Values(DistanceCase{1, 0}, DistanceCase{1, 1}, DistanceCase{10, 0},
                                         DistanceCase{10, 1}, DistanceCase{200, 0}, DistanceCase{200, 1},
                                         DistanceCase{5000, 0}, DistanceCase{5000, 1}));

class DictionarySizeField : public testing::TestWithParam<uint32_t> {};

TEST_P(DictionarySizeField, LimitsNoDistance)
{
    // A random block twice over: the second copy is one match 20,000 bytes back.
    Bytes data = pseudo_random_bytes(20000, 13);
    data.insert(data.end(), data.begin(), data.end());
    const Bytes stream = encode(data, {as_built, 1 << 20});
    ASSERT_LT(stream.size(), 30000u) << "the encoder did not reach back to the first copy";
    StepMemory memory(with_dictionary_size(stream, GetParam()), data.size());

    EXPECT_EQ(run_steps(memory), decode_result::success);
    expect_region_holds(memory, data);
}

INSTANTIATE_TEST_SUITE_P(Values, DictionarySizeField, testing::Values(0x00000000, 0x00001000, 0x00800000, 0xffffffff));

// The first start byte drops out of the range decoder's code: whatever it holds, the same output and
// success.
class FirstRangeCoderByte : public testing::TestWithParam<uint8_t> {};

TEST_P(FirstRangeCoderByte, OtherThanZeroChangesNothing)
{
    Bytes stream = text_stream();
    ASSERT_EQ(stream[header_length], 0);
    stream[header_length] = GetParam();
    StepMemory memory(stream, text_data().size());

    EXPECT_EQ(run_steps(memory), decode_result::success);
    expect_region_holds(memory, text_data());
}

INSTANTIATE_TEST_SUITE_P(Values, FirstRangeCoderByte, testing::Values(0x01, 0x80, 0xff));

// An end marker ends the decoding with success whatever the code holds behind it. Single bits of
// the last two bytes flipped, each kept only where the tests' own decoder still reads the marker,
// with all the data before it and a code other than zero; the other flips change the marker's
// distance.
TEST(EndMarker, WithTheCodeNotBackAtZeroIsASuccess)
{
    using test_support::ReferenceDecoding;
    const Bytes data = text_like_bytes(20000, 14);
    const Bytes stream = with_size(encode(data, {as_built, 1 << 20, true}), data.size() + 100);
    ASSERT_EQ(test_support::reference_decode_stream(stream).code, 0u);

    unsigned flips = 0;
    for (size_t back = 1; back <= 2; ++back) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            Bytes flipped = stream;
            flipped[flipped.size() - back] ^= static_cast<uint8_t>(1u << bit);
            const ReferenceDecoding expected = test_support::reference_decode_stream(flipped);
            if (expected.end != ReferenceDecoding::End::end_marker || expected.output != data || expected.code == 0) {
                continue;
            }
            SCOPED_TRACE("bit " + std::to_string(bit) + " of byte " + std::to_string(back) + " from the end");
            ++flips;
            StepMemory memory(flipped, data.size() + 100);

            EXPECT_EQ(run_steps(memory), decode_result::success);
            expect_region_holds(memory, data);
        }
    }
    EXPECT_GE(flips, 4u);
}

} // namespace
} // namespace stream_test
