// The loader's own memcpy and memset, built for the host under other names.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

// C linkage keeps these names unmangled, so they must match the symbols of the renamed routines
// exactly.
extern "C" void* loader_memcpy(void* destination, const void* source, size_t length);
extern "C" void* loader_memset(void* destination, int value, size_t length);

namespace {

// Bytes spare on each side of the tested range. Being a multiple of the word size, it leaves an
// offset of guard as aligned as the buffer itself.
constexpr size_t guard = 8;
constexpr uint8_t filler = 0x5a;

// Offsets count from the start of the buffer, guard included, and must not exceed 2 * guard, or
// the range would run past the buffer's end.
struct Case {
    size_t length;
    size_t destination_offset;
    size_t source_offset;
};

void PrintTo(const Case& test, std::ostream* out)
{
    *out << test.length << " bytes, to +" << test.destination_offset - guard << ", from +" << test.source_offset - guard;
}

class StringRoutine : public testing::TestWithParam<Case> {};

TEST_P(StringRoutine, MemcpyCopiesExactlyTheLength)
{
    const Case& test = GetParam();
    std::vector<uint8_t> source(test.length + 2 * guard);
    for (size_t index = 0; index < source.size(); ++index) {
        // Neighbouring bytes differ and the pattern repeats only after 256, so a copy shifted by a
        // few bytes shows up.
        source[index] = static_cast<uint8_t>(index * 7 + 1);
    }
    std::vector<uint8_t> destination(test.length + 2 * guard, filler);
    uint8_t* to = destination.data() + test.destination_offset;
    const uint8_t* from = source.data() + test.source_offset;

    EXPECT_EQ(loader_memcpy(to, from, test.length), to);
    for (size_t index = 0; index < destination.size(); ++index) {
        // The whole buffer is checked, so a write before or behind the range fails as well as a
        // wrong byte within it; at length 0 all of it must still be filler.
        const bool inside = index >= test.destination_offset && index < test.destination_offset + test.length;
        EXPECT_EQ(destination[index], inside ? from[index - test.destination_offset] : filler) << index;
    }
}

TEST_P(StringRoutine, MemsetStoresTheLowByteOfTheValue)
{
    const Case& test = GetParam();
    // 0x1ff and -1 have bits above the low byte, which must be dropped: both store 0xff.
    for (int value : {0x00, 0xa5, 0x1ff, -1}) {
        std::vector<uint8_t> destination(test.length + 2 * guard, filler);
        uint8_t* to = destination.data() + test.destination_offset;

        EXPECT_EQ(loader_memset(to, value, test.length), to);
        for (size_t index = 0; index < destination.size(); ++index) {
            const bool inside = index >= test.destination_offset && index < test.destination_offset + test.length;
            EXPECT_EQ(destination[index], inside ? static_cast<uint8_t>(value) : filler) << index << " " << value;
        }
    }
}

// Lengths around the word size and past a block, on aligned and unaligned addresses.
INSTANTIATE_TEST_SUITE_P(Lengths, StringRoutine,
                         testing::Values(Case{0, guard, guard}, Case{1, guard, guard}, Case{3, guard + 1, guard},
                                         Case{4, guard, guard}, Case{5, guard + 3, guard + 1},
                                         Case{31, guard, guard + 2}, Case{64, guard, guard},
                                         Case{257, guard + 1, guard + 3}));

} // namespace
