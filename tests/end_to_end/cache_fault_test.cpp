// Ordinary boots of loaders with one fault each in their cache maintenance (built from the loader's
// sources with a TEST_FAULT_ definition): the board's cache model stops each at the first stale line,
// where an emulator without caches would boot them to the kernel; the loader as built hands off.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "boot_support.h"
#include "memory_map.h"

namespace boot_test {
namespace {

struct Fault {
    const char* name;  // the image's directory
    const char* stop;  // the start of the stop's message
    // The stale line, from the image and its kernel's size.
    std::function<uint32_t(const Image&, uint32_t kernel_size)> line;
    bool not_in_memory, not_invalidated;
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class FaultyLoader : public testing::TestWithParam<Fault> {};

TEST_P(FaultyLoader, StopsAtTheFirstStaleLine)
{
    const Fault& fault = GetParam();
    const Image image{std::string(FAULTY_LOADER_IMAGES) + "/" + fault.name};
    const uint32_t kernel_size = static_cast<uint32_t>(read_file(DEMO_KERNEL).size());

    const Boot boot = boot_test::boot(image);
    EXPECT_EQ(boot.report.stop, board::Stop::stale_cache) << boot.report.message;
    EXPECT_EQ(boot.report.message.rfind(fault.stop, 0), 0u) << boot.report.message;
    ASSERT_TRUE(boot.report.stale_line);
    EXPECT_EQ(boot.report.stale_line->line, fault.line(image, kernel_size)) << boot.report.message;
    EXPECT_EQ(boot.report.stale_line->not_in_memory, fault.not_in_memory);
    EXPECT_EQ(boot.report.stale_line->not_invalidated, fault.not_invalidated);

    // Without the model the same loader seems sound.
    board::Settings without;
    without.cache_model = false;
    const Boot unseen = boot_test::boot(image, without);
    EXPECT_EQ(unseen.report.stop, board::Stop::handoff) << unseen.report.message;
    EXPECT_EQ(unseen.report.serial, handoff_console);
}

uint32_t first_kernel_line(const Image&, uint32_t) { return LOAD_ADDRESS; }

INSTANTIATE_TEST_SUITE_P(
    , FaultyLoader,
    testing::Values(
        Fault{"kernel_no_maintenance", "hand-off to the kernel", first_kernel_line, true, true},
        Fault{"kernel_no_instruction_invalidation", "hand-off to the kernel", first_kernel_line, false, true},
        // The line that holds the kernel's last byte.
        Fault{"kernel_loop_line_short", "hand-off to the kernel",
              [](const Image&, uint32_t size) { return (LOAD_ADDRESS + size - 1) & ~31u; }, true, true},
        // The lines were written back, but no sync took them out of the write buffer before the
        // loader went on at its link address: the first line of the moved image is not in memory.
        Fault{"relocation_no_sync", "first run at the link address",
              [](const Image&, uint32_t) { return uint32_t(LINK_ADDRESS); }, true, false},
        // The last line, below the BSS, holds the end of the kernel stream: data, never fetched.
        Fault{"relocation_loop_line_short", "first run at the link address",
              [](const Image& image, uint32_t) { return image.symbol("__bss_start") - 32; }, true, true}),
    CaseName());

// The loader as built, around the same kernel: an ordinary boot to the hand-off.
TEST(LoaderAsBuilt, HandsOffWithEveryLineInMemoryAndInvalidated)
{
    const Boot boot = boot_test::boot(build_image("cache-as-built", read_file(DEMO_KERNEL)));
    EXPECT_EQ(boot.report.stop, board::Stop::handoff) << boot.report.message;
    EXPECT_FALSE(boot.report.stale_line);
    EXPECT_EQ(boot.report.serial, handoff_console);
}

} // namespace
} // namespace boot_test
