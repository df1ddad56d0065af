// The image builder's inputs at and around the limits of the memory map, for its tests: the figures
// that decide them, worked out from the layout rules apart from the builder, and the arguments of a
// build into an output directory.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cache.h"
#include "image_support.h"
#include "memory_map.h"

namespace mkimage_test {

using image_test::Bytes;
using image_test::ScratchDirectory;

constexpr uint32_t mib = 1u << 20;

// The end of the decoder workspace above a stack top for lc + lp.
inline uint32_t workspace_end(uint32_t stack_top, unsigned lc_plus_lp)
{
    return stack_top + 4 * (1846 + (768u << lc_plus_lp));
}

// The length of a ready stream that makes the image end exactly at the address end.
inline size_t stream_length_ending_at(uint32_t end)
{
    return end - image_test::kernel_image().stream_start;
}

// The test kernel as the SDK's encoder writes it with other literal and position bits than the
// builder's own, so that lc + lp and pb differ.
struct EncodedStream {
    unsigned lc, lp, pb;
    Bytes bytes;
};
inline const EncodedStream& stream_encoded_with(unsigned lc, unsigned lp, unsigned pb)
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
inline uint32_t ram_needed_by(const EncodedStream& stream)
{
    const uint32_t image_end = image_test::kernel_image().stream_start + static_cast<uint32_t>(stream.bytes.size());
    const uint32_t bss_start = (image_end + CACHE_LINE_SIZE - 1) & ~uint32_t(CACHE_LINE_SIZE - 1);
    return workspace_end(bss_start + BSS_SIZE + STACK_SIZE, stream.lc + stream.lp) - KSEG0_BASE;
}

// Writes a file into the scratch directory and gives its path.
inline std::string put(const ScratchDirectory& scratch, const std::string& name, const Bytes& bytes)
{
    image_test::write_file(scratch.file(name), bytes);
    return scratch.file(name);
}

// The builder's arguments for a build into out, with files made in the scratch directory.
using Arguments = std::function<std::vector<std::string>(const ScratchDirectory& scratch, const std::string& out)>;

inline std::vector<std::string> kernel_of(const ScratchDirectory& scratch, const std::string& out, size_t length,
                                   std::vector<std::string> more = {})
{
    std::vector<std::string> arguments{"--kernel", put(scratch, "kernel.bin", Bytes(length)), "--out", out};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

inline std::vector<std::string> stream_of(const ScratchDirectory& scratch, const std::string& out, const Bytes& stream,
                                   std::vector<std::string> more = {})
{
    std::vector<std::string> arguments{"--stream", put(scratch, "kernel.lzma", stream), "--out", out};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

inline std::vector<std::string> encoded_in_ram(const ScratchDirectory& scratch, const std::string& out,
                                        const EncodedStream& stream, uint32_t ram_size)
{
    return stream_of(scratch, out, stream.bytes, {"--ram-size", std::to_string(ram_size)});
}

// A small kernel with --ram-size given as the text, for the rule for numbers.
inline Arguments with_ram_size(std::string text)
{
    return [text](const ScratchDirectory& s, const std::string& out) { return kernel_of(s, out, 8, {"--ram-size", text}); };
}

} // namespace mkimage_test
