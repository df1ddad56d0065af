// The ELF wrapper on raw images of chosen lengths: where its tables land, the zero fill around them,
// what it refuses, and the command that writes the file.
#include <gtest/gtest.h>

#include <algorithm>

#include "elf_wrapper.h"
#include "image_support.h"
#include "memory_map.h"

namespace {

using image_test::big_endian_32;
using image_test::Bytes;

// Byte i is the low seven bits of i with the top bit set, so the pattern runs 0x80 to 0xff and
// starts again at i = 128. Besides never being zero, neighbouring bytes differ, so an image
// shifted by a few bytes fails the comparison too.
Bytes raw_image_of_length(uint32_t length)
{
    Bytes raw(length);
    for (uint32_t i = 0; i < length; ++i) {
        raw[i] = static_cast<uint8_t>(0x80 | i);  // never zero, so that misplaced fill shows
    }
    return raw;
}

// Covers the half-open range from begin to end. An empty range counts as zero, which the placement
// test relies on where no fill is needed. Nothing checks end against the size, so callers must
// know that the file is long enough.
bool all_zero(const Bytes& bytes, size_t begin, size_t end)
{
    return std::all_of(bytes.begin() + begin, bytes.begin() + end, [](uint8_t b) { return b == 0; });
}

// One expected layout, with offsets counted from the start of the file, where the raw image begins
// at 0x1000. For 5 raw bytes: the image ends at 0x1005, S rounds up to 0x1008, H is 0x1008 + 0xd4
// = 0x10dc, and the file ends at 0x10dc + 0xc8 = 0x11a4.
struct Placement {
    uint32_t raw_length;
    uint32_t symtab_offset;           // S: after the raw image, up to a 4-byte boundary
    uint32_t section_headers_offset;  // H = S + 212
    uint32_t file_size;               // H + 200
};

class WrapperPlacement : public testing::TestWithParam<Placement> {};

TEST_P(WrapperPlacement, TablesFollowTheRawImageOnFourByteBoundaries)
{
    const Placement& expected = GetParam();
    const Bytes raw = raw_image_of_length(expected.raw_length);
    const auto result = elf_wrapper::wrap(raw, "loader.bin");
    ASSERT_EQ(result.error, "");
    const Bytes& file = result.file;

    // Must stop the test on a mismatch: the checks below read at fixed offsets and would run past
    // the end of a shorter file.
    ASSERT_EQ(file.size(), expected.file_size);
    EXPECT_EQ(big_endian_32(file, 32), expected.section_headers_offset);  // e_shoff
    EXPECT_TRUE(all_zero(file, 0x54, 0x1000));
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), file.begin() + 0x1000));
    // For 5 raw bytes this is the three bytes from 0x1005 to 0x1007; for 4 or 0x1000 the range is
    // empty.
    EXPECT_TRUE(all_zero(file, 0x1000 + expected.raw_length, expected.symtab_offset));
    EXPECT_TRUE(all_zero(file, expected.symtab_offset, expected.symtab_offset + 16));  // the null symbol
    // The tables fill 210 bytes from S when the raw image is named loader.bin, which leaves two
    // bytes of fill before H = S + 212. Another file name changes the length of the symbol names,
    // and with it these figures.
    EXPECT_TRUE(all_zero(file, expected.symtab_offset + 210, expected.section_headers_offset));
    // .symtab's section header (index 2) names its place.
    EXPECT_EQ(big_endian_32(file, expected.section_headers_offset + 2 * 40 + 16), expected.symtab_offset);
}

// Lengths 1, 3 and 4 share one layout because all three round up to the same word; 5 moves every
// table by 4 bytes. Length 0x1000 ends on a boundary and gets no fill.
INSTANTIATE_TEST_SUITE_P(Lengths, WrapperPlacement,
                         testing::Values(Placement{1, 0x1004, 0x10d8, 0x11a0}, Placement{3, 0x1004, 0x10d8, 0x11a0},
                                         Placement{4, 0x1004, 0x10d8, 0x11a0}, Placement{5, 0x1008, 0x10dc, 0x11a4},
                                         Placement{0x1000, 0x2000, 0x20d4, 0x219c},
                                         // An image of a few megabytes: 5,000,001 bytes, 3 bytes of fill.
                                         Placement{5000001, 0x4c5b44, 0x4c5c18, 0x4c5ce0}));

TEST(Wrapper, RefusesEmptyAndOversizedRawImagesAndAcceptsTheLimit)
{
    // A refusal shows in two ways, a non-empty error and an empty file, so a caller that looks at
    // either one notices it.
    EXPECT_NE(elf_wrapper::wrap({}, "loader.bin").error, "");
    EXPECT_TRUE(elf_wrapper::wrap({}, "loader.bin").file.empty());

    Bytes raw(KERNEL_SIZE_LIMIT, 0x11);
    EXPECT_EQ(elf_wrapper::wrap(raw, "loader.bin").error, "");
    // The limit is inclusive: KERNEL_SIZE_LIMIT bytes pass above, and this one extra byte turns
    // the same buffer into a refused one.
    raw.push_back(0x11);
    EXPECT_NE(elf_wrapper::wrap(raw, "loader.bin").error, "");
    EXPECT_TRUE(elf_wrapper::wrap(raw, "loader.bin").file.empty());
}

TEST(Wrapper, NamesTheSymbolsAfterTheRawImageFile)
{
    struct Case {
        const char* file_name;
        const char* stem;
    };
    // The directories in front of the file name leave no trace in the stem, and the dots and the
    // hyphen each become an underscore, as these cannot stand in a C identifier.
    for (const Case& c : {Case{"loader.bin", "_binary_loader_bin"}, Case{"out/images/loader.bin", "_binary_loader_bin"},
                          Case{"kernel-1.2.bin", "_binary_kernel_1_2_bin"}}) {
        EXPECT_EQ(elf_wrapper::symbol_stem(c.file_name), c.stem) << c.file_name;
    }
}

TEST(WrapperCommand, WritesTheWrappedFile)
{
    image_test::ScratchDirectory scratch;
    // 77 is one more than a multiple of 4, so the written file also contains three bytes of fill
    // after the raw image.
    const Bytes raw = raw_image_of_length(77);
    image_test::write_file(scratch.file("loader.bin"), raw);

    const auto result = image_test::run_command({VANDREL_ELFWRAP, scratch.file("loader.bin"), scratch.file("image.elf")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    // The command was given a full path and wrap() only the bare name, so the files match only if
    // the command leaves the directory out of the symbol names.
    EXPECT_EQ(image_test::read_file(scratch.file("image.elf")), elf_wrapper::wrap(raw, "loader.bin").file);
}

TEST(WrapperCommand, RefusesBadInputWithOneLineAndWritesNothing)
{
    struct Case {
        const char* what;
        const char* input;   // in the scratch directory
        const char* output;  // likewise
        const char* message;
    };
    const Case cases[] = {
        {"missing raw image", "missing.bin", "out/image.elf", "cannot read raw image"},
        {"raw image is a directory", "out", "out/image.elf", "is not a regular file"},
        {"empty raw image", "empty.bin", "out/image.elf", "the raw image is empty"},
        {"output directory missing", "loader.bin", "missing/image.elf", "cannot write"},
    };
    for (const Case& c : cases) {
        // Each case gets a new directory, so a file left by one cannot affect the next. All inputs
        // are made every time, and the case picks by name the one it needs.
        image_test::ScratchDirectory scratch;
        scratch.directory("out");
        image_test::write_file(scratch.file("empty.bin"), {});
        image_test::write_file(scratch.file("loader.bin"), raw_image_of_length(8));

        const auto result = image_test::run_command({VANDREL_ELFWRAP, scratch.file(c.input), scratch.file(c.output)});
        EXPECT_EQ(result.exit_status, 1) << c.what;
        EXPECT_TRUE(image_test::is_one_line_starting(result.standard_error, "vandrel-elfwrap: error: "))
            << c.what << ": " << result.standard_error;
        // Only a part of the message is compared, as the rest of the line may name paths in the
        // scratch directory, which differ from run to run.
        EXPECT_NE(result.standard_error.find(c.message), std::string::npos) << c.what << ": " << result.standard_error;
        EXPECT_TRUE(image_test::directory_entries(scratch.file("out")).empty()) << c.what;
    }
}

} // namespace
