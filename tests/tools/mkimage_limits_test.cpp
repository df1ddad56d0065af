// The limits that every image respects and the loader never tests: the image builder accepts the
// inputs that meet them exactly (its refusals of those that break one are among its bad input, in
// bad_input_test.cpp), and the linker script refuses a copy beyond the limit by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "image_support.h"
#include "mkimage_inputs.h"
#include "memory_map.h"
#include "cache.h"
#include "sim/board.h"

namespace {

using namespace mkimage_test;
using image_test::Bytes;
using image_test::ScratchDirectory;

struct Accepted {
    const char* name;
    Arguments arguments;
    const char* warning;  // a part of the one warning line, or none
    std::function<void(const image_test::Image&)> check;
};

void PrintTo(const Accepted& input, std::ostream* out) { *out << input.name; }

class AcceptedAtTheLimit : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedAtTheLimit, BuildsTheImage)
{
    const Accepted& input = GetParam();
    ScratchDirectory scratch;
    const std::string out = scratch.directory("out");
    const auto result = image_test::run_mkimage(input.arguments(scratch, out));
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const std::string& messages = result.standard_error;
    if (input.warning) {
        EXPECT_TRUE(image_test::is_one_line_starting(messages, "vandrel-mkimage: warning: ")) << messages;
        EXPECT_NE(messages.find(input.warning), std::string::npos) << messages;
    } else {
        EXPECT_EQ(messages, "");
    }
    input.check(image_test::read_image(out));
}

// The image boots to the hand-off with the kernel decoded, writing nothing beyond the RAM that the
// builder accepted: the simulator's RAM is the next 4 KiB above it, and that rest is fenced.
void boots_within_its_ram(const image_test::Image& image, const EncodedStream& stream)
{
    const uint32_t ram = ram_needed_by(stream);
    board::Settings settings;
    settings.ram_size = (ram + 0xfff) & ~0xfffu;
    settings.write_fence = {{KSEG0_BASE + ram, KSEG0_BASE + settings.ram_size}};
    board::Board board(settings);
    ASSERT_EQ(board.load_elf(image.elf_path()), "");
    const board::Report report = board.run();
    ASSERT_EQ(report.stop, board::Stop::handoff) << report.message;
    const Bytes kernel = image_test::test_kernel();
    EXPECT_TRUE(board.read_memory(LOAD_ADDRESS, static_cast<uint32_t>(kernel.size())) == kernel);
}

const Accepted accepted_inputs[] = {
    {"kernel of exactly the limit", [](auto& s, auto& out) { return kernel_of(s, out, KERNEL_SIZE_LIMIT); }, nullptr,
     [](const image_test::Image& image) {
         const Bytes stream = image.stream();
         const uint32_t size = stream[5] | stream[6] << 8 | stream[7] << 16 | uint32_t(stream[8]) << 24;
         EXPECT_EQ(size, KERNEL_SIZE_LIMIT);
     }},
    {"copy of exactly the limit",
     [](auto& s, auto& out) {
         return stream_of(s, out, image_test::stream_of_length(stream_length_ending_at(LINK_ADDRESS + KERNEL_SIZE_LIMIT)),
                          {"--ram-size", std::to_string(64 * mib)});
     },
     nullptr, [](const image_test::Image& image) { EXPECT_EQ(image.bss_start, LINK_ADDRESS + KERNEL_SIZE_LIMIT); }},
    {"workspace ending exactly at the end of RAM",
     [](auto& s, auto& out) {
         const uint32_t exact = workspace_end(image_test::kernel_image().stack_top, 3) - KSEG0_BASE;
         return stream_of(s, out, image_test::kernel_image().stream(), {"--ram-size", std::to_string(exact)});
     },
     nullptr, [](const image_test::Image&) {}},
    {"workspace of lc 0 and lp 4 ending exactly at the end of RAM",
     [](auto& s, auto& out) {
         const EncodedStream& stream = stream_encoded_with(0, 4, 0);
         return encoded_in_ram(s, out, stream, ram_needed_by(stream));
     },
     nullptr, [](const image_test::Image& image) { boots_within_its_ram(image, stream_encoded_with(0, 4, 0)); }},
    {"workspace of lc 3 and lp 0 ending exactly at the end of RAM",
     [](auto& s, auto& out) {
         const EncodedStream& stream = stream_encoded_with(3, 0, 2);
         return encoded_in_ram(s, out, stream, ram_needed_by(stream));
     },
     nullptr, [](const image_test::Image& image) { boots_within_its_ram(image, stream_encoded_with(3, 0, 2)); }},
    {"workspace of lc 8 and lp 4 in 48 MiB",
     [](auto& s, auto& out) {
         return stream_of(s, out, image_test::stream_with_header(0xe0, 6000), {"--ram-size", "0x3000000"});
     },
     nullptr, [](const image_test::Image&) {}},
    {"RAM of all that KSEG0 reaches",
     [](auto& s, auto& out) {
         return stream_of(s, out, image_test::stream_with_header(0xe0, 6000), {"--ram-size", "0X20000000"});
     },
     nullptr, [](const image_test::Image&) {}},
    // The loader itself reports these and halts; the workspace is never set up, so RAM is not checked.
    {"properties byte 225", [](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(225, 6000)); },
     "properties byte is 225, not one of the 0 to 224 that encode lc, lp and pb", [](const image_test::Image& image) { EXPECT_EQ(image.stream()[0], 225); }},
    {"properties byte 255 with RAM up to the stack top",
     [](auto& s, auto& out) {
         const uint32_t stack_end = image_test::kernel_image().stack_top - KSEG0_BASE;
         return stream_of(s, out, image_test::stream_with_header(255, 6000), {"--ram-size", std::to_string(stack_end)});
     },
     "properties byte is 255,", [](const image_test::Image& image) { EXPECT_EQ(image.stream()[0], 255); }},
};

INSTANTIATE_TEST_SUITE_P(Limits, AcceptedAtTheLimit, testing::ValuesIn(accepted_inputs), test_support::CaseName());

// The linker script holds the copy to the link address to the limit by itself, for a loader linked
// by hand: linked as the builder links it, a stream that ends the image at the limit links, and one
// byte more does not.
TEST(LinkerScript, RefusesACopyThatWouldReachTheImageAsLoaded)
{
    const size_t at_the_limit = stream_length_ending_at(LINK_ADDRESS + KERNEL_SIZE_LIMIT);
    for (const size_t length : {at_the_limit, at_the_limit + 1}) {
        SCOPED_TRACE(length);
        const ScratchDirectory scratch;
        image_test::write_file(scratch.file("kernel.lzma"), image_test::stream_of_length(length));
        const auto wrapped = image_test::run_command(
            {"/usr/bin/env", "-C", scratch.path(), image_test::builder_setting("objcopy"), "-I", "binary", "-O", "elf32-tradbigmips",
             "-B", "mips", "--rename-section", ".data=.kernel_stream,alloc,load,readonly,data,contents", "kernel.lzma",
             "stream.o"});
        ASSERT_EQ(wrapped.exit_status, 0) << wrapped.standard_error;

        const auto linked = image_test::run_command(
            {image_test::builder_setting("ld"), "-EB", "-T", image_test::builder_setting("linker_script"), "--gc-sections", "-nostdlib", "-static",
             "-o", scratch.file("loader-linked.elf"), image_test::builder_setting("loader_object"), scratch.file("stream.o")});
        if (length == at_the_limit) {
            EXPECT_EQ(linked.exit_status, 0) << linked.standard_error;
        } else {
            EXPECT_NE(linked.exit_status, 0);
            EXPECT_NE(linked.standard_error.find("the copy to the link address would reach into the image as loaded"),
                      std::string::npos)
                << linked.standard_error;
        }
    }
}

} // namespace
