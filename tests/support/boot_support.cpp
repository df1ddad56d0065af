#include "boot_support.h"

#include "image_support.h"

#include <stdexcept>

#include "memory_map.h"
#include "cache.h"

namespace boot_test {

namespace {

constexpr size_t size_offset = 5;

// Runs a command; a failure throws with what it said.
void run(const std::vector<std::string>& words)
{
    const image_test::CommandResult result = image_test::run_command(words);
    if (result.exit_status != 0) {
        throw std::runtime_error(words.front() + " failed with status " + std::to_string(result.exit_status) + ":\n" +
                                 result.standard_output + result.standard_error);
    }
}

Image run_builder(const std::string& directory, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {VANDREL_MKIMAGE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"--out", directory});
    run(words);
    return Image{directory};
}

} // namespace

Bytes pseudo_random_bytes(size_t length, uint32_t seed)
{
    Bytes bytes(length);
    uint32_t state = seed;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

Bytes Image::stream() const
{
    const Bytes image = raw();
    const size_t start = symbol("__stream_start") - LINK_ADDRESS;
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(start), image.end());
}

Image build_image(const std::string& name, const Bytes& kernel)
{
    const std::string directory = test_support::fresh_directory(name);
    write_file(directory + "/kernel.bin", kernel);
    return run_builder(directory, {"--kernel", directory + "/kernel.bin"});
}

Image build_image_from_stream(const std::string& name, const Bytes& stream, const std::vector<std::string>& options)
{
    const std::string directory = test_support::fresh_directory(name);
    write_file(directory + "/kernel.lzma", stream);
    std::vector<std::string> arguments = {"--stream", directory + "/kernel.lzma"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return run_builder(directory, arguments);
}

Bytes compress(const std::string& name, const Bytes& kernel, const std::vector<std::string>& settings)
{
    const std::string directory = test_support::fresh_directory(name);
    write_file(directory + "/kernel.bin", kernel);
    std::vector<std::string> words = {LZMA_ALONE, "e", directory + "/kernel.bin", directory + "/kernel.lzma"};
    words.insert(words.end(), settings.begin(), settings.end());
    run(words);
    return read_file(directory + "/kernel.lzma");
}

uint32_t kernel_size_of(const Bytes& stream)
{
    if (stream.size() < stream_header_length) {
        throw std::runtime_error("a stream without its header");
    }
    uint32_t size = 0;
    for (size_t byte = size_offset + 4; byte-- > size_offset;) {
        size = size << 8 | stream[byte];
    }
    return size;
}

const std::string banner = "\n\r\n\rVandrel kernel loader for AR7XXX/AR9XXX\n\r"
                           "Decompresses the kernel built into this image and starts it\n\r";
const std::string handoff_console = banner + "Decompressing kernel... done!\n\r"
                                             "Starting kernel at 80060000...\n\r\n\r";

std::vector<Step> main_sequence_steps(const Boot& boot)
{
    const uint32_t code_end = *boot.board->symbol("__stream_start");
    std::vector<Step> steps;
    for (const board::Event& event : boot.report.events) {
        if (event.pc >= LINK_ADDRESS && event.pc < code_end) {
            steps.push_back({event.kind, event.op_or_reg, event.value_or_address});
        }
    }
    return steps;
}

std::vector<Step> kernel_maintenance(uint32_t kernel_size)
{
    const uint32_t first = LOAD_ADDRESS & ~uint32_t(CACHE_LINE_SIZE - 1);
    const uint32_t last = (LOAD_ADDRESS + kernel_size - 1) & ~uint32_t(CACHE_LINE_SIZE - 1);
    std::vector<Step> steps;
    for (uint32_t line = first; line <= last; line += CACHE_LINE_SIZE) {
        steps.push_back({board::Event::cache, Hit_Writeback_Inv_D, line});
        steps.push_back({board::Event::cache, Hit_Invalidate_I, line});
    }
    return steps;
}

} // namespace boot_test
