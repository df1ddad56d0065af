// What a finished build tells on stdout: the sizes, addresses and RAM of the image it wrote. The
// expected figures follow from how each fixture was made and from the layout rules, worked out here
// apart from the builder; and each tool's --help describes every option it takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "image_support.h"
#include "memory_map.h"

namespace {

using image_test::Bytes;
using image_test::ScratchDirectory;


std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The summary's lines by their label, the text before a run of two or more spaces.
std::map<std::string, std::string> summary_lines(const std::string& output)
{
    std::map<std::string, std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const size_t gap = line.find("  ");
        const size_t value = line.find_first_not_of(' ', gap);
        if (gap == std::string::npos || value == std::string::npos) {
            ADD_FAILURE() << "not a summary line: " << line;
            continue;
        }
        lines[line.substr(0, gap)] = line.substr(value);
    }
    return lines;
}

struct Fixture {
    const char* what;
    Bytes stream;            // the ready stream the build is given
    uint32_t kernel_size;    // what its header states
    unsigned lc_plus_lp;     // from its properties byte; none for an invalid one
    bool valid_properties;
};

class Summary : public testing::TestWithParam<std::function<Fixture()>> {};

TEST_P(Summary, GivesTheFiguresOfTheImage)
{
    const Fixture fixture = GetParam()();
    SCOPED_TRACE(fixture.what);
    ScratchDirectory scratch;
    const std::string out = scratch.directory("out");
    image_test::write_file(scratch.file("kernel.lzma"), fixture.stream);
    const auto result =
        image_test::run_mkimage({"--stream", scratch.file("kernel.lzma"), "--out", out, "--ram-size", "0x3000000"});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;

    // The stream start is where the loader's messages end, the same for every stream.
    const uint32_t stream_start = image_test::read_image(out).stream_start;
    const uint32_t stream_length = static_cast<uint32_t>(fixture.stream.size());
    const uint32_t raw_length = stream_start - LINK_ADDRESS + stream_length;
    const uint32_t bss_start = (LINK_ADDRESS + raw_length + 31) / 32 * 32;
    const uint32_t stack_top = bss_start + 32 + 8192;
    const uint32_t workspace_end = stack_top + 4 * (1846 + (768u << fixture.lc_plus_lp));
    // The image file: the raw image at offset 0x1000, the symbol and string tables after it from the
    // next word (212 bytes for a raw image named loader.bin), then five 40-byte section headers.
    const uint32_t symbols_offset = (0x1000 + raw_length + 3) / 4 * 4;
    const uint32_t image_file_length = symbols_offset + 212 + 200;
    const uint32_t ram_needed = (fixture.valid_properties ? workspace_end : stack_top) - KSEG0_BASE;

    char ratio[32], mib[32];
    std::snprintf(ratio, sizeof ratio, "%.1f %%", 100.0 * stream_length / fixture.kernel_size);
    std::snprintf(mib, sizeof mib, "%.2f MiB", ram_needed / 1048576.0);

    const auto lines = summary_lines(result.standard_output);
    const auto line = [&](const std::string& label) {
        const auto found = lines.find(label);
        return found == lines.end() ? "(no line " + label + ")" : found->second;
    };
    EXPECT_EQ(line("kernel"), std::to_string(fixture.kernel_size) + " bytes");
    EXPECT_EQ(line("kernel stream"), std::to_string(stream_length) + " bytes, " + ratio + " of the kernel");
    EXPECT_EQ(line("raw image"), std::to_string(raw_length) + " bytes (" + out + "/loader.bin)");
    EXPECT_EQ(line("image file"), std::to_string(image_file_length) + " bytes (" + out + "/image.elf)");
    EXPECT_EQ(line("load address"), "0x80060000");
    EXPECT_EQ(line("link address"), "0x81800000");
    EXPECT_EQ(line("stack top"), hex(stack_top));
    if (fixture.valid_properties) {
        EXPECT_EQ(line("workspace end").substr(0, 10), hex(workspace_end));
        EXPECT_EQ(line("RAM needed"),
                  std::to_string(ram_needed) + " bytes (" + mib + "), from 0x80000000 to the workspace end");
    } else {
        EXPECT_EQ(line("workspace end").substr(0, 5), "none:");
        EXPECT_EQ(line("RAM needed"), std::to_string(ram_needed) + " bytes (" + mib + "), from 0x80000000 to the stack top");
    }
    EXPECT_EQ(lines.size(), 9u) << result.standard_output;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Summary,
    testing::Values(
        // The builder's own settings, lc 1 and lp 2, on the test kernel of 6000 bytes.
        [] { return Fixture{"stream of the test kernel", image_test::kernel_image().stream(), 6000, 3, true}; },
        // The most counters a valid byte asks for, and a ratio that rounds up (30.77 %).
        [] {
            return Fixture{"lc 8 and lp 4, stating 7000 bytes", image_test::stream_with_header(0xe0, 7000), 7000, 12, true};
        },
        // Padded so that its image ends on a 32-byte boundary, with nothing between it and the BSS.
        [] {
            const image_test::Image& gap_free = image_test::stream_image_with_gap(0);
            return Fixture{"image end on a line boundary", gap_free.stream(), 6000, 3, true};
        },
        [] { return Fixture{"invalid properties byte", image_test::stream_with_header(225, 6000), 6000, 0, false}; }),
    [](const auto& info) { return "fixture_" + std::to_string(info.index); });

TEST(Summary, OfAKernelGivesItsSize)
{
    ScratchDirectory scratch;
    const std::string out = scratch.directory("out");
    image_test::write_file(scratch.file("kernel.bin"), image_test::test_kernel(12345));
    const auto result = image_test::run_mkimage({"--kernel", scratch.file("kernel.bin"), "--out", out});
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(summary_lines(result.standard_output)["kernel"], "12345 bytes");
}

TEST(Help, DescribesEveryOption)
{
    const struct {
        const char* tool;
        std::vector<std::string> options;
    } tools[] = {
        {VANDREL_MKIMAGE, {"--kernel FILE", "--stream FILE.lzma", "--out DIR", "--ram-size BYTES", "-h, --help"}},
        {VANDREL_ELFWRAP, {"RAW_IMAGE", "IMAGE_FILE", "-h, --help"}},
    };
    for (const auto& tool : tools) {
        const auto result = image_test::run_command({tool.tool, "--help"});
        EXPECT_EQ(result.exit_status, 0) << tool.tool;
        EXPECT_EQ(result.standard_error, "") << tool.tool;
        for (const std::string& option : tool.options) {
            // Each option opens a line of the description.
            EXPECT_NE(result.standard_output.find("\n  " + option + " "), std::string::npos) << tool.tool << " " << option;
        }
    }
}

} // namespace
