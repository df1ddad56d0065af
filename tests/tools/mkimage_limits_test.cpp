// The limits that every image respects and the loader never tests: the image builder refuses an input
// that breaks one, with one line and a non-zero exit and nothing left in the output directory, and
// accepts the inputs that meet them exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "image_support.h"
#include "memory_map.h"
#include "cache.h"
#include "sim/board.h"

namespace {

using image_test::Bytes;
using image_test::ScratchDirectory;

constexpr uint32_t mib = 1u << 20;

// The end of the decoder workspace above a stack top for lc + lp.
uint32_t workspace_end(uint32_t stack_top, unsigned lc_plus_lp)
{
    return stack_top + 4 * (1846 + (768u << lc_plus_lp));
}

// The length of a ready stream that makes the image end exactly at the address end.
size_t stream_length_ending_at(uint32_t end)
{
    return end - image_test::kernel_image().stream_start;
}

// The test kernel as the SDK's encoder writes it with other literal and position bits than the
// builder's own, so that lc + lp and pb differ.
struct EncodedStream {
    unsigned lc, lp, pb;
    Bytes bytes;
};
const EncodedStream& stream_encoded_with(unsigned lc, unsigned lp, unsigned pb)
{
    static std::vector<std::unique_ptr<EncodedStream>> streams;
    for (const auto& stream : streams) {
        if (stream->lc == lc && stream->lp == lp && stream->pb == pb) {
            return *stream;
        }
    }
    const ScratchDirectory scratch;
    image_test::write_file(scratch.file("kernel.bin"), image_test::test_kernel());
    const auto result = image_test::run_command({LZMA_ALONE, "e", scratch.file("kernel.bin"), scratch.file("kernel.lzma"),
                                                 "-lc" + std::to_string(lc), "-lp" + std::to_string(lp),
                                                 "-pb" + std::to_string(pb)});
    if (result.exit_status != 0) {
        throw std::runtime_error("lzma_alone failed: " + result.standard_error);
    }
    streams.push_back(std::make_unique<EncodedStream>(EncodedStream{lc, lp, pb, image_test::read_file(scratch.file("kernel.lzma"))}));
    const Bytes& bytes = streams.back()->bytes;
    if (bytes.at(0) != (pb * 5 + lp) * 9 + lc) {
        throw std::runtime_error("lzma_alone wrote another properties byte");
    }
    return *streams.back();
}

// The RAM, from the start of KSEG0, that an image of this stream needs: up to the end of its decoder
// workspace, from the layout rules (the stream starts where the test kernel's does, as the loader's
// code and messages are the same).
uint32_t ram_needed_by(const EncodedStream& stream)
{
    const uint32_t image_end = image_test::kernel_image().stream_start + static_cast<uint32_t>(stream.bytes.size());
    const uint32_t bss_start = (image_end + CACHE_LINE_SIZE - 1) & ~uint32_t(CACHE_LINE_SIZE - 1);
    return workspace_end(bss_start + BSS_SIZE + STACK_SIZE, stream.lc + stream.lp) - KSEG0_BASE;
}

// Writes a file into the scratch directory and gives its path.
std::string put(const ScratchDirectory& scratch, const std::string& name, const Bytes& bytes)
{
    image_test::write_file(scratch.file(name), bytes);
    return scratch.file(name);
}

struct Input {
    const char* what;
    // The arguments, with files made in the scratch directory; out is an empty directory.
    std::function<std::vector<std::string>(const ScratchDirectory& scratch, const std::string& out)> arguments;
    const char* message;  // a part of the one line on stderr
};

void PrintTo(const Input& input, std::ostream* out) { *out << input.what; }

class Refused : public testing::TestWithParam<Input> {};

TEST_P(Refused, WithOneLineAndNothingWritten)
{
    const Input& input = GetParam();
    ScratchDirectory scratch;
    const std::string out = scratch.directory("out");
    const auto result = image_test::run_mkimage(input.arguments(scratch, out));
    EXPECT_NE(result.exit_status, 0);
    const std::string& error = result.standard_error;
    EXPECT_TRUE(image_test::is_one_line_starting(error, "vandrel-mkimage: error: ")) << error;
    EXPECT_NE(error.find(input.message), std::string::npos) << error;
    EXPECT_TRUE(image_test::directory_entries(out).empty());
}

std::vector<std::string> kernel_of(const ScratchDirectory& scratch, const std::string& out, size_t length,
                                   std::vector<std::string> more = {})
{
    std::vector<std::string> arguments{"--kernel", put(scratch, "kernel.bin", Bytes(length)), "--out", out};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

std::vector<std::string> stream_of(const ScratchDirectory& scratch, const std::string& out, const Bytes& stream,
                                   std::vector<std::string> more = {})
{
    std::vector<std::string> arguments{"--stream", put(scratch, "kernel.lzma", stream), "--out", out};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

std::vector<std::string> encoded_in_ram(const ScratchDirectory& scratch, const std::string& out,
                                        const EncodedStream& stream, uint32_t ram_size)
{
    return stream_of(scratch, out, stream.bytes, {"--ram-size", std::to_string(ram_size)});
}

// A small kernel with --ram-size given as the text, for the rule for numbers.
decltype(Input::arguments) with_ram_size(std::string text)
{
    return [text](const ScratchDirectory& s, const std::string& out) { return kernel_of(s, out, 8, {"--ram-size", text}); };
}

const Input refused_inputs[] = {
    {"missing kernel", [](auto& s, auto& out) { return std::vector<std::string>{"--kernel", s.file("none"), "--out", out}; },
     "does not exist"},
    {"kernel is a directory", [](auto& s, auto& out) { return std::vector<std::string>{"--kernel", s.path(), "--out", out}; },
     "is not a regular file"},
    {"empty kernel", [](auto& s, auto& out) { return kernel_of(s, out, 0); }, "is empty"},
    {"kernel one byte over the limit", [](auto& s, auto& out) { return kernel_of(s, out, KERNEL_SIZE_LIMIT + 1); },
     "is 24772609 bytes, more than the 24772608"},
    {"stream shorter than its header",
     [](auto& s, auto& out) {
         const Bytes stream = image_test::kernel_image().stream();
         return stream_of(s, out, Bytes(stream.begin(), stream.begin() + 12));
     },
     "shorter than the 13-byte header"},
    {"stream stating a size of 0", [](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(0x6d, 0)); },
     "states a kernel of 0 bytes"},
    {"stream stating one byte over the limit",
     [](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(0x6d, KERNEL_SIZE_LIMIT + 1)); },
     "more than the 24772608"},
    {"stream stating a size beyond 32 bits",
     [](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(0x6d, 1ull << 32 | 6000)); },
     "more than the 24772608"},
    {"stream not stating its size",
     [](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(0x6d, ~0ull)); },
     "does not state the kernel's size"},
    {"copy one byte beyond the limit",
     [](auto& s, auto& out) {
         return stream_of(s, out, image_test::stream_of_length(stream_length_ending_at(LINK_ADDRESS + KERNEL_SIZE_LIMIT) + 1),
                          {"--ram-size", std::to_string(64 * mib)});
     },
     "copy of 24772640 bytes"},
    {"workspace beyond a small RAM",
     [](auto& s, auto& out) { return stream_of(s, out, image_test::kernel_image().stream(), {"--ram-size", "0x1800000"}); },
     "the decoder workspace (lc 1, lp 2)"},
    {"workspace one byte beyond RAM",
     [](auto& s, auto& out) {
         const uint32_t exact = workspace_end(image_test::kernel_image().stack_top, 3) - KSEG0_BASE;
         return stream_of(s, out, image_test::kernel_image().stream(), {"--ram-size", std::to_string(exact - 1)});
     },
     "beyond the end of RAM"},
    // lp differs from pb, and lc + lp from what the default stream has, so that a builder that took
    // one field for another would miss by far more than a byte.
    {"workspace of lc 0 and lp 4 one byte beyond RAM",
     [](auto& s, auto& out) {
         const EncodedStream& stream = stream_encoded_with(0, 4, 0);
         return encoded_in_ram(s, out, stream, ram_needed_by(stream) - 1);
     },
     "the decoder workspace (lc 0, lp 4)"},
    {"workspace of lc 3 and lp 0 one byte beyond RAM",
     [](auto& s, auto& out) {
         const EncodedStream& stream = stream_encoded_with(3, 0, 2);
         return encoded_in_ram(s, out, stream, ram_needed_by(stream) - 1);
     },
     "the decoder workspace (lc 3, lp 0)"},
    {"workspace of lc 8 and lp 4 beyond the default RAM",
     [](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(0xe0, 6000)); },
     "the decoder workspace (lc 8, lp 4)"},
    {"stack beyond RAM with an invalid properties byte",
     [](auto& s, auto& out) {
         const uint32_t stack_end = image_test::kernel_image().stack_top - KSEG0_BASE;
         return stream_of(s, out, image_test::stream_with_header(225, 6000), {"--ram-size", std::to_string(stack_end - 1)});
     },
     "the stack would end at"},
    {"kernel and stream both given",
     [](auto& s, auto& out) {
         return std::vector<std::string>{"--kernel", put(s, "kernel.bin", Bytes(8)), "--stream", put(s, "k.lzma", Bytes(20)),
                                         "--out", out};
     },
     "not both"},
    {"no input", [](auto&, auto& out) { return std::vector<std::string>{"--out", out}; }, "no kernel given"},
    {"RAM size not a number",
     [](auto& s, auto& out) { return stream_of(s, out, image_test::kernel_image().stream(), {"--ram-size", "32M"}); },
     "is not a number of bytes"},
    // The one rule for numbers: digits, or 0x and hexadecimal digits, and nothing else.
    {"RAM size with a sign", with_ram_size("+33554432"), "'+33554432' is not a number of bytes"},
    {"RAM size with a space", with_ram_size("33554432 "), "'33554432 ' is not a number of bytes"},
    {"RAM size 0x without digits", with_ram_size("0x"), "'0x' is not a number of bytes"},
    // 010 would be 10 to one reader and 8 to another.
    {"RAM size with a leading zero", with_ram_size("010"), "--ram-size 010 is ambiguous"},
    // KSEG0 reaches 512 MiB of RAM, and no value wraps around to a small one.
    {"RAM size beyond KSEG0 in hexadecimal", with_ram_size("0xffffffff"),
     "--ram-size 0xffffffff is out of range: 1 to 536870912 (0x20000000)"},
    {"RAM size one byte beyond KSEG0", with_ram_size("536870913"), "out of range: 1 to 536870912"},
    {"RAM size beyond 32 bits", with_ram_size("9999999999"), "out of range: 1 to 536870912"},
    {"RAM size beyond 64 bits", with_ram_size("0x10000000000000020000000"), "out of range: 1 to 536870912"},
    // 2^64 + 32 MiB: taken modulo 2^64 it would be the default size.
    {"RAM size beyond 64 bits in decimal", with_ram_size("18446744073742106048"), "out of range: 1 to 536870912"},
    {"RAM size 0", with_ram_size("0"), "out of range: 1 to 536870912"},
    {"output directory missing",
     [](auto& s, auto&) { return std::vector<std::string>{"--kernel", put(s, "kernel.bin", Bytes(8)), "--out", s.file("none")}; },
     "output directory"},
    {"output directory is a file",
     [](auto& s, auto&) {
         return std::vector<std::string>{"--kernel", put(s, "kernel.bin", Bytes(8)), "--out", s.file("kernel.bin")};
     },
     "is not a directory"},
    // Not even root can create anything there.
    {"output directory unwritable",
     [](auto& s, auto&) { return std::vector<std::string>{"--kernel", put(s, "kernel.bin", Bytes(8)), "--out", "/proc"}; },
     "cannot write to output directory /proc"},
};

INSTANTIATE_TEST_SUITE_P(Limits, Refused, testing::ValuesIn(refused_inputs), [](const auto& info) { return image_test::test_name(info.param.what); });

struct Accepted {
    const char* what;
    std::function<std::vector<std::string>(const ScratchDirectory& scratch, const std::string& out)> arguments;
    const char* warning;  // a part of the one warning line, or none
    std::function<void(const image_test::Image&)> check;
};

void PrintTo(const Accepted& input, std::ostream* out) { *out << input.what; }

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

INSTANTIATE_TEST_SUITE_P(Limits, AcceptedAtTheLimit, testing::ValuesIn(accepted_inputs), [](const auto& info) { return image_test::test_name(info.param.what); });

} // namespace
