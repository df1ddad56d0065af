// Helpers of the tests that boot whole images: building them with the image builder, booting them on
// the board simulator (board_run.h), and what a boot is expected to leave behind. Failures throw,
// which fails the test.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "board_run.h"
#include "files.h"
#include "names.h"
#include "reference_decoder.h"

#include "sim/board.h"

namespace boot_test {

using Bytes = std::vector<uint8_t>;

// A kernel stream starts with its properties byte, dictionary size and kernel size.
constexpr size_t stream_header_length = 13;

using test_support::CaseName;
using test_support::read_file;
using test_support::Step;
using test_support::write_file;

// Bytes that LZMA cannot shrink, the same on every run.
Bytes pseudo_random_bytes(size_t length, uint32_t seed);

// The files of an image made by the image builder.
struct Image {
    std::string directory;

    std::string elf() const { return directory + "/image.elf"; }
    std::string linked() const { return directory + "/loader-linked.elf"; }
    Bytes raw() const { return read_file(directory + "/loader.bin"); }
    // A symbol of the linked loader.
    uint32_t symbol(const std::string& name) const { return test_support::elf_symbol(linked(), name); }
    // The kernel stream as the builder placed it, from the stream start to the image end.
    Bytes stream() const;
};

// Builds an image in a fresh directory of its own under the work directory, around a kernel or
// around a ready stream; extra options go to the builder as they are.
Image build_image(const std::string& name, const Bytes& kernel);
Image build_image_from_stream(const std::string& name, const Bytes& stream,
                              const std::vector<std::string>& options = {});

// Compresses a kernel with the SDK's encoder command and the given settings (e.g. "-lc8").
Bytes compress(const std::string& name, const Bytes& kernel, const std::vector<std::string>& settings);

// The low half of the stream header's size field: the kernel size the loader takes.
uint32_t kernel_size_of(const Bytes& stream);

// What the tests' own decoder makes of a stream, with the header's properties and size: its
// verdict, and the bytes it produced before it stopped. It shares no code with the loader's.
using test_support::reference_decode_stream;
using test_support::ReferenceDecoding;

using test_support::Boot;

// Boots the image file as the boot firmware would, with every boot's checks (board_run.h).
inline Boot boot(const Image& image, const board::Settings& settings = {})
{
    return test_support::boot(image.directory, settings);
}

// What the loader prints before it reads the kernel stream.
extern const std::string banner;
// The whole console of a boot that reaches the kernel.
extern const std::string handoff_console;

// The events the loader caused once it ran at its link address: those of the main sequence.
std::vector<Step> main_sequence_steps(const Boot& boot);

// The maintenance the main sequence owes a kernel of this size at the load address: write-back and
// invalidation of the data line, then invalidation of the instruction line, on each line in order.
std::vector<Step> kernel_maintenance(uint32_t kernel_size);

} // namespace boot_test
