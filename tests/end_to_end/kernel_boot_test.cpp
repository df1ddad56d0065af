// Whole boots of real kernels on the board simulator, from the firmware's jump into the kernel:
// the demo kernel with the boot arguments it receives and its self-check, and kernels of the full
// size and of the largest size the memory map allows.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "boot_support.h"
#include "byte_order.h"
#include "cache.h"
#include "memory_map.h"
#include "sim/memory.h"
#include "uart_registers.h"

namespace boot_test {
namespace {

board::Settings boot_arguments(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
    board::Settings settings;
    settings.a[0] = a0;
    settings.a[1] = a1;
    settings.a[2] = a2;
    settings.a[3] = a3;
    return settings;
}

// ---- The demo kernel: what the kernel finds at the hand-off ------------------------------------

struct Arguments {
    const char* name;
    uint32_t a[4];
};
void PrintTo(const Arguments& row, std::ostream* out) { *out << row.name; }

class DemoKernelBoot : public testing::TestWithParam<Arguments> {};

// The loader's lines, then the kernel's own line with the arguments it received, which it prints only
// after checking its image against the seal it was built with.
TEST_P(DemoKernelBoot, StartsTheKernelWithTheBootArgumentsIntact)
{
    const Arguments& arguments = GetParam();
    board::Settings settings = boot_arguments(arguments.a[0], arguments.a[1], arguments.a[2], arguments.a[3]);
    settings.stop_at_handoff = false;
    const Bytes kernel = read_file(DEMO_KERNEL);

    const Boot boot = boot_test::boot(build_image("demo", kernel), settings);

    ASSERT_TRUE(boot.report.at_handoff.has_value()) << boot.report.message;
    EXPECT_EQ(boot.report.at_handoff->pc, LOAD_ADDRESS);
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(boot.report.at_handoff->a[index], arguments.a[index]) << "a" << index;
    }
    const std::string& serial = boot.report.serial;
    ASSERT_EQ(serial.substr(0, handoff_console.size()), handoff_console);
    const std::string kernel_line = serial.substr(handoff_console.size());
    const std::regex line_format("Demo kernel: a0=([0-9a-f]{8}) a1=([0-9a-f]{8}) a2=([0-9a-f]{8}) a3=([0-9a-f]{8}) "
                                 "crc32=([0-9a-f]{8}) sealed=([0-9a-f]{8}) self-check=passed\n\r");
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(kernel_line, fields, line_format)) << kernel_line;
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ("0x" + fields[1 + index].str(), board::hex(arguments.a[index])) << "a" << index;
    }
    // The seal is the kernel file's last word, and what the kernel computed matches it.
    const size_t seal = kernel.size() - 4;
    EXPECT_EQ("0x" + fields[6].str(), board::hex(test_support::big_endian_32(kernel, seal)));
    EXPECT_EQ(fields[5].str(), fields[6].str());

    EXPECT_EQ(boot.report.stop, board::Stop::halt) << boot.report.message;
    EXPECT_GE(boot.report.at_stop.pc, LOAD_ADDRESS);
    EXPECT_LT(boot.report.at_stop.pc, LOAD_ADDRESS + kernel.size());
    EXPECT_EQ(boot.board->read_memory(LOAD_ADDRESS, kernel.size()), kernel);
}

INSTANTIATE_TEST_SUITE_P(, DemoKernelBoot,
                         testing::Values(Arguments{"zero", {0, 0, 0, 0}},
                                         Arguments{"all_ones", {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff}},
                                         Arguments{"addresses", {LOAD_ADDRESS, LINK_ADDRESS, UART_BASE, 0x80000180}},
                                         Arguments{"distinct", {1, 0x80000000, 0x7fffffff, 0x12345678}}),
                         CaseName());

// The demo kernel's self-check is real: a kernel whose seal no longer matches says so.
TEST(DemoKernel, ReportsAnImageThatDoesNotMatchItsSeal)
{
    Bytes kernel = read_file(DEMO_KERNEL);
    kernel.back() ^= 0x01;
    board::Settings settings;
    settings.stop_at_handoff = false;

    const Boot boot = boot_test::boot(build_image("demo-broken-seal", kernel), settings);

    EXPECT_NE(boot.report.serial.find("self-check=failed\n\r"), std::string::npos) << boot.report.serial;
}

// ---- A kernel of full size ------------------------------------------------------------------------

// The size of a kernel with its initramfs, made of the toolchain's libraries: decoded whole, every line
// maintained, and handed off.
TEST(FullSizeKernel, IsDecodedWholeAndStarted)
{
    const Bytes kernel = read_file(FULL_SIZE_KERNEL);
    ASSERT_EQ(kernel.size(), 15931473u);

    const Boot boot = boot_test::boot(Image{FULL_SIZE_IMAGE});

    ASSERT_EQ(boot.report.stop, board::Stop::handoff) << boot.report.message;
    EXPECT_EQ(boot.report.serial, handoff_console);
    EXPECT_TRUE(boot.board->read_memory(LOAD_ADDRESS, kernel.size()) == kernel);
    const std::vector<Step> steps = main_sequence_steps(boot);
    EXPECT_TRUE(steps == kernel_maintenance(kernel.size())) << steps.size() << " steps";
}

// The largest kernel the memory map allows ends exactly at the link address: the last line
// maintained is the one below it, and the loader's own code above it is untouched.
TEST(LimitSizeKernel, EndsAtTheLinkAddress)
{
    const Image image{LIMIT_SIZE_IMAGE};

    const Boot boot = boot_test::boot(image);

    ASSERT_EQ(boot.report.stop, board::Stop::handoff) << boot.report.message;
    EXPECT_EQ(boot.report.serial, handoff_console);
    EXPECT_TRUE(boot.board->read_memory(LOAD_ADDRESS, KERNEL_SIZE_LIMIT) == Bytes(KERNEL_SIZE_LIMIT, 0));
    const Bytes raw = image.raw();
    EXPECT_EQ(boot.board->read_memory(LINK_ADDRESS, 256), Bytes(raw.begin(), raw.begin() + 256));
    const std::vector<Step> steps = main_sequence_steps(boot);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), (Step{board::Event::cache, Hit_Invalidate_I, LINK_ADDRESS - CACHE_LINE_SIZE}));
    EXPECT_TRUE(steps == kernel_maintenance(KERNEL_SIZE_LIMIT)) << steps.size() << " steps";
}

} // namespace
} // namespace boot_test
