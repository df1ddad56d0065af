// The raw image and the memory map as the linked loader lays them out: code, message block and kernel
// stream with nothing between them but zero fill; the BSS, stack and workspace after them; and the
// same bytes from every build of one kernel.
#include <gtest/gtest.h>

#include <algorithm>

#include "board_run.h"
#include "image_support.h"
#include "memory_map.h"

namespace {

using image_test::Bytes;
using image_test::ElfFile;
using image_test::Image;

// Works only for an alignment that is a power of two, since the mask clears the low bits. With
// alignment 4, 0x81800005 becomes 0x81800008, and 0x81800008 stays as it is.
constexpr uint32_t align_up(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Takes link addresses, not offsets, and turns them into positions in the raw image. An address
// below LINK_ADDRESS would wrap around in the unsigned subtraction, and one past the image end
// would read outside the vector. An empty range counts as zero.
bool all_zero(const Bytes& raw, uint32_t begin, uint32_t end)
{
    return std::all_of(raw.begin() + (begin - LINK_ADDRESS), raw.begin() + (end - LINK_ADDRESS),
                       [](uint8_t b) { return b == 0; });
}

TEST(Layout, RawImageIsCodeThenMessagesThenStream)
{
    const Image& image = image_test::kernel_image();
    const ElfFile linked(image.linked_path());

    // Only these sections take memory; the raw image is the first three.
    std::vector<std::string> allocated;
    for (const auto& section : linked.sections) {
        // Empty sections are passed over because they take no memory even when they carry the
        // flag.
        if (section.flags & 2 /* SHF_ALLOC */ && section.size != 0) {
            allocated.push_back(section.name);
        }
    }
    EXPECT_EQ(allocated, (std::vector<std::string>{".text", ".messages", ".kernel_stream", ".bss"}));

    const auto& code = linked.section(".text");
    const auto& messages = linked.section(".messages");
    const auto& stream = linked.section(".kernel_stream");
    EXPECT_EQ(code.address, LINK_ADDRESS);
    EXPECT_EQ(test_support::elf_symbol(image.linked_path(), "startup"), LINK_ADDRESS);
    // No rounding here: the messages must begin at the very byte where the code ends. Only the
    // stream start below may be preceded by fill, at most three bytes.
    EXPECT_EQ(messages.address, code.address + code.size);
    EXPECT_EQ(image.stream_start, align_up(messages.address + messages.size, 4));
    EXPECT_TRUE(all_zero(image.raw, messages.address + messages.size, image.stream_start));
    EXPECT_EQ(stream.address, image.stream_start);
    EXPECT_EQ(image.image_end, stream.address + stream.size);
    // The BSS adds nothing to the raw image, which ends with the last byte of the stream.
    EXPECT_EQ(image.raw.size(), image.image_end - LINK_ADDRESS);
    // Each region's bytes stand in the raw image at its link address.
    for (const auto* section : {&code, &messages, &stream}) {
        // The same bytes are found by two different measures: section->offset counts from the
        // start of the linked ELF file, while the address less LINK_ADDRESS counts from the start
        // of the raw image.
        EXPECT_TRUE(std::equal(linked.bytes.begin() + section->offset, linked.bytes.begin() + section->offset + section->size,
                               image.raw.begin() + (section->address - LINK_ADDRESS)))
            << section->name;
    }
}

TEST(Layout, MessageBlockStartsWithAZeroWordAndAlignsEveryText)
{
    const Image& image = image_test::kernel_image();
    const ElfFile linked(image.linked_path());
    const auto& block = linked.section(".messages");
    ASSERT_GE(block.size, 4u);
    EXPECT_EQ(image_test::big_endian_32(image.raw, block.address - LINK_ADDRESS), 0u);
    EXPECT_EQ(test_support::elf_symbol(image.linked_path(), "console_nul_buffer"), block.address);

    // The texts in address order: each on a 4-byte boundary, ended by its NUL, zeros up to the next.
    std::vector<image_test::ElfSymbol> texts;
    for (const auto& symbol : linked.symbols) {
        // The index is compared with the section count first because ELF gives special symbols,
        // such as absolute ones, reserved indices far above the real sections. Comparing the
        // addresses of the entries then keeps only symbols of this very block.
        if (symbol.section < linked.sections.size() && &linked.sections[symbol.section] == &block &&
            (symbol.info & 0xf) == 1 /* STT_OBJECT */) {
            texts.push_back(symbol);
        }
    }
    // A symbol table need not be in address order, and the walk below needs each text to follow
    // the one before it.
    std::sort(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    // Without any texts the loop would check nothing and the test would prove little.
    ASSERT_FALSE(texts.empty());
    // Starting at the block rather than at the first text puts any bytes in front of that text
    // under the zero check too.
    uint32_t previous_end = block.address;
    for (const auto& text : texts) {
        SCOPED_TRACE(text.name);
        EXPECT_EQ(text.value % 4, 0u);
        // A size of 0 would make the next line read the byte before the text, so the test stops
        // here instead.
        ASSERT_GT(text.size, 0u);
        EXPECT_EQ(image.raw.at(text.value + text.size - 1 - LINK_ADDRESS), 0) << "not ended by a NUL";
        EXPECT_TRUE(all_zero(image.raw, previous_end, text.value));
        previous_end = text.value + text.size;
    }
    // Closes the chain: from the start of the block to the stream, every byte now belongs to a
    // text or has been checked as zero fill.
    EXPECT_EQ(image.stream_start, align_up(previous_end, 4));
    EXPECT_TRUE(all_zero(image.raw, previous_end, image.stream_start));
}

TEST(Layout, BssStackAndWorkspaceFollowTheImage)
{
    const Image& image = image_test::kernel_image();
    // The sizes are written out as numbers, not taken from the constants in memory_map.h, so a
    // change of the layout has to be made here as well.
    EXPECT_EQ(image.bss_start, align_up(image.image_end, 32));
    EXPECT_EQ(image.bss_end, image.bss_start + 32);
    EXPECT_EQ(image.stack_top, image.bss_end + 0x2000);

    struct Word {
        const char* name;
        uint32_t offset;
    };
    // The offsets account for the whole 32-byte BSS: decoder_state has the 16 bytes from 8 up to
    // 24, and kernel_load_address takes the last word, from 28 to 32.
    for (const Word& word : {Word{"stream_bytes_left", 0}, Word{"stream_cursor", 4}, Word{"decoder_state", 8},
                             Word{"kernel_size", 24}, Word{"kernel_load_address", 28}}) {
        EXPECT_EQ(test_support::elf_symbol(image.linked_path(), word.name), image.bss_start + word.offset) << word.name;
    }
}

TEST(Layout, KernelIsCompressedWithTheChosenSettingsAndItsTrueSize)
{
    const Bytes stream = image_test::kernel_image().stream();
    const uint32_t kernel_length = static_cast<uint32_t>(image_test::test_kernel().size());
    // lc 1, lp 2, pb 2; an 8 MiB dictionary; the size, little-endian, high half 0.
    const Bytes expected_header{0x6d, 0x00, 0x00, 0x80, 0x00,
                                static_cast<uint8_t>(kernel_length), static_cast<uint8_t>(kernel_length >> 8),
                                static_cast<uint8_t>(kernel_length >> 16), static_cast<uint8_t>(kernel_length >> 24),
                                0, 0, 0, 0};
    // Guards the 13-byte slice below and also demands compressed data after the header.
    ASSERT_GT(stream.size(), 13u);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 13), expected_header);
}

// Ready streams whose lengths put the image end on a line boundary, or one byte past one.
class StreamPlacement : public testing::TestWithParam<unsigned> {};

TEST_P(StreamPlacement, ReadyStreamStandsAsItIsUpToTheImageEnd)
{
    const unsigned gap = GetParam();
    const Image& image = image_test::stream_image_with_gap(gap);
    // The stream is made afresh from its length alone, so the comparison depends on
    // stream_of_length giving the same bytes for the same length.
    const Bytes given = image_test::stream_of_length(image.image_end - image.stream_start);
    EXPECT_EQ(image.stream(), given);
    EXPECT_EQ(image.raw.size(), image.image_end - LINK_ADDRESS);
    EXPECT_EQ(image.bss_start - image.image_end, gap);
    EXPECT_EQ(image.bss_start % 32, 0u);
}

// Gap 0 puts the BSS directly at the image end. Gap 31 is the widest there can be: an image that
// ends at an address with remainder 1 modulo 32 has to skip 31 bytes to the next line.
INSTANTIATE_TEST_SUITE_P(Gaps, StreamPlacement, testing::Values(0u, 31u));

TEST(Layout, KernelStreamGivenReadyGivesTheSameImage)
{
    const Image& from_kernel = image_test::kernel_image();
    image_test::ScratchDirectory scratch;
    image_test::write_file(scratch.file("kernel.lzma"), from_kernel.stream());
    // The stream taken out of the finished image goes back in through --stream, so both ways of
    // building must give the loader the same bytes and the same layout.
    const auto result = image_test::run_mkimage({"--stream", scratch.file("kernel.lzma"), "--out", scratch.path()});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(image_test::read_file(scratch.file("loader.bin")), from_kernel.raw);
}

TEST(Layout, BuildsOfOneKernelAreByteIdentical)
{
    // The build made one image at build time; two more here, in directories of other names.
    image_test::ScratchDirectory scratch;
    // The two names also differ in length, so an output path that found its way into a file would
    // change its bytes or its size.
    const std::string first = scratch.directory("first"), second = scratch.directory("second-build");
    for (const auto& out : {first, second}) {
        const auto result = image_test::run_mkimage({"--kernel", BUILD_TIME_KERNEL, "--out", out});
        ASSERT_EQ(result.exit_status, 0) << result.standard_error;
        auto entries = image_test::directory_entries(out);
        std::sort(entries.begin(), entries.end());
        // The exact list also shows that a build leaves no intermediate files behind. Sorting
        // comes first because directory entries have no fixed order.
        EXPECT_EQ(entries, (std::vector<std::string>{"image.elf", "loader-linked.elf", "loader.bin"}));
    }
    for (const char* file : {"/loader.bin", "/image.elf", "/loader-linked.elf"}) {
        const Bytes built = image_test::read_file(std::string(BUILD_TIME_IMAGE_DIR) + file);
        // Both builds are held against the build-time files, which makes them equal to each other
        // as well. The linked ELF file is included, so its symbols and section names must repeat
        // too, not only the bytes that are loaded.
        EXPECT_EQ(image_test::read_file(first + file), built) << file;
        EXPECT_EQ(image_test::read_file(second + file), built) << file;
    }
}

} // namespace
