// The header step and the stream's byte reader. Every stream here is 13 bytes long and ends against
// an inaccessible page, so a 14th read would fault.
#include <gtest/gtest.h>

#include <ostream>

#include "boot/boot_words.h"
#include "memory_map.h"
#include "stream_support.h"

namespace stream_test {
namespace {

// Values the header step must not write, unlike the zero startup leaves.
constexpr decoder_state_record sentinel_record{0x11111111, 0x22222222, 0x33333333, 0x44444444};

// One read: the byte in the stream and the count before it. The count is set by hand, so it need
// not match the single byte that is mapped.
struct ByteCase {
    uint8_t byte;
    uint32_t bytes_left;
};

void PrintTo(const ByteCase& test, std::ostream* out)
{
    *out << "byte " << unsigned{test.byte} << " with " << test.bytes_left << " left";
}

class ReadStreamByte : public testing::TestWithParam<ByteCase> {};

// The stream holds one byte directly before the inaccessible page, so reading more than that byte
// would fault. Bytes from 0x80 up show sign extension: 0xff must come back as 255, not 0xffffffff.
TEST_P(ReadStreamByte, ReturnsTheByteZeroExtendedAndAdvances)
{
    const ByteCase& test = GetParam();
    StepMemory memory({test.byte}, 0);
    memory.prepare();
    // This must follow prepare(), which sets the count to the real stream length, here 1.
    stream_bytes_left = test.bytes_left;

    EXPECT_EQ(read_stream_byte(), uint32_t{test.byte});
    EXPECT_EQ(stream_cursor, memory.stream_start() + 1);
    // Nothing is compared with the count: at zero it wraps.
    EXPECT_EQ(stream_bytes_left, test.bytes_left - 1);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ReadStreamByte,
                         testing::Values(ByteCase{0x00, 1}, ByteCase{0x7f, 13}, ByteCase{0x80, 13},
                                         ByteCase{0xff, KERNEL_SIZE_LIMIT}, ByteCase{0xf3, 0}));

// For an invalid byte the split is left empty and is not compared.
struct PropertiesCase {
    uint8_t byte;
    bool valid;
    Properties split;
};

void PrintTo(const PropertiesCase& test, std::ostream* out)
{
    *out << "properties byte " << unsigned{test.byte};
}

class PropertiesByte : public testing::TestWithParam<PropertiesCase> {};

// The properties byte comes first in the header, yet an invalid one must not stop the step early:
// cursor, count and kernel_size are expected to be the same for both results. Only lc, lp and pb
// depend on validity.
TEST_P(PropertiesByte, IsTestedAndSplitAfterAllThirteenBytes)
{
    const PropertiesCase& test = GetParam();
    StepMemory memory(stream_header(test.byte, 0x00800000, 15931473), 0);
    memory.prepare();
    // prepare() zeroes decoder_state, so the sentinel goes in after it. For the same reason the
    // step is called directly below: memory.read_header() would prepare again and wipe the
    // sentinel.
    decoder_state = sentinel_record;

    EXPECT_EQ(read_stream_header(), test.valid ? header_result::valid : header_result::invalid);
    EXPECT_EQ(stream_cursor, memory.stream_start() + header_length);
    EXPECT_EQ(stream_bytes_left, 0u);
    EXPECT_EQ(kernel_size, 15931473u);
    EXPECT_EQ(decoder_state.workspace, sentinel_record.workspace);
    if (test.valid) {
        EXPECT_EQ(decoder_state.lc, test.split.lc);
        EXPECT_EQ(decoder_state.lp, test.split.lp);
        EXPECT_EQ(decoder_state.pb, test.split.pb);
    } else {
        EXPECT_EQ(decoder_state.lc, sentinel_record.lc);
        EXPECT_EQ(decoder_state.lp, sentinel_record.lp);
        EXPECT_EQ(decoder_state.pb, sentinel_record.pb);
    }
}

// The byte is (pb * 5 + lp) * 9 + lc. 0x6d is 109 = 12 * 9 + 1, so lc is 1, and 12 = 2 * 5 + 2
// gives lp 2 and pb 2. 0xe0, or 224, is the largest composition; 0xe1 is the first invalid byte.
INSTANTIATE_TEST_SUITE_P(Table, PropertiesByte,
                         testing::Values(PropertiesCase{0x00, true, {0, 0, 0}}, PropertiesCase{0x2c, true, {8, 4, 0}},
                                         PropertiesCase{0x2d, true, {0, 0, 1}}, PropertiesCase{0x5d, true, {3, 0, 2}},
                                         PropertiesCase{0x6d, true, {1, 2, 2}}, PropertiesCase{0xe0, true, {8, 4, 4}},
                                         PropertiesCase{0xe1, false, {}}, PropertiesCase{0xff, false, {}}));

// The loops give 5 * 5 * 9 = 225 compositions, bytes 0 to 224, and the second part takes 225 to
// 255, so between them all 256 values are read.
TEST(PropertiesByte, EveryCompositionSplitsBackAndEveryLargerByteIsInvalid)
{
    for (unsigned pb = 0; pb < 5; ++pb) {
        for (unsigned lp = 0; lp < 5; ++lp) {
            for (unsigned lc = 0; lc < 9; ++lc) {
                const Properties properties{lc, lp, pb};
                StepMemory memory(stream_header(properties.byte(), 0, 1), 0);
                ASSERT_EQ(memory.read_header(), header_result::valid) << int{properties.byte()};
                EXPECT_EQ(decoder_state.lc, lc);
                EXPECT_EQ(decoder_state.lp, lp);
                EXPECT_EQ(decoder_state.pb, pb);
            }
        }
    }
    for (unsigned byte = 225; byte < 256; ++byte) {
        StepMemory memory(stream_header(static_cast<uint8_t>(byte), 0, 1), 0);
        EXPECT_EQ(memory.read_header(), header_result::invalid) << byte;
    }
}

// The field is eight bytes wide in the stream, but kernel_size takes 32 bits of it.
struct SizeCase {
    uint64_t field;
    uint32_t kernel_size;
};

void PrintTo(const SizeCase& test, std::ostream* out)
{
    *out << "size field 0x" << std::hex << test.field;
}

class SizeField : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeField, GivesItsLowHalfUnsignedLittleEndian)
{
    StepMemory memory(stream_header(as_built.byte(), 0x00800000, GetParam().field), 0);
    EXPECT_EQ(memory.read_header(), header_result::valid);
    EXPECT_EQ(kernel_size, GetParam().kernel_size);
}

// 15931473 is 0x00f31851, with four different bytes, so a wrong byte order shows. 0x80 has the top
// bit of its lowest byte set: sign extension would turn 128 into 0xffffff80.
INSTANTIATE_TEST_SUITE_P(Table, SizeField,
                         testing::Values(SizeCase{0x0000000000f31851, 15931473}, SizeCase{0x80, 128},
                                         SizeCase{0x00000000ffffffff, 0xffffffff},
                                         // The high half is neither used nor tested.
                                         SizeCase{0x0403020100000000, 0}, SizeCase{0xffffffff00f31851, 15931473},
                                         SizeCase{0xffffffffffffffff, 0xffffffff}));

// Five bytes follow the header here, unlike in the other header cases. The step must stop at byte
// 13 with those five still counted, since the decoding step starts from this cursor and count.
TEST(HeaderStep, LeavesTheRangeCodedDataToTheDecodingStep)
{
    Bytes stream = stream_header(0x6d, 0x00800000, 15931473);
    const Bytes data = {0x00, 0x12, 0x34, 0x56, 0x78};
    stream.insert(stream.end(), data.begin(), data.end());
    StepMemory memory(stream, 0);

    EXPECT_EQ(memory.read_header(), header_result::valid);
    EXPECT_EQ(stream_cursor, memory.stream_start() + header_length);
    EXPECT_EQ(stream_bytes_left, data.size());
}

} // namespace
} // namespace stream_test
