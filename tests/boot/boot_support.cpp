/*
 * Builds loader images with external tools, boots them on a board model and turns the outcome into
 * values that tests compare. A kernel or ready-made stream is written to a directory named after
 * the running test, the image builder runs over it, and the returned Image carries that
 * directory's path. boot() loads and runs such an image; main_sequence_steps() then picks from its
 * report the events to set against kernel_maintenance(). Failed commands and loads are thrown as
 * exceptions.
 */
#include "boot_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "memory_map.h"
#include "cache.h"

namespace boot_test {

namespace {

constexpr size_t size_offset = 5;

// Within single quotes the shell takes every character literally but the quote itself, so each
// quote closes the string, adds an escaped one and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& word)
{
    std::string result = "'";
    for (char character : word) {
        result += character == '\'' ? std::string("'\\''") : std::string(1, character);
    }
    return result + "'";
}

// Runs a command with its output in a log file; a failure throws with the log.
void run(const std::vector<std::string>& words, const std::string& log)
{
    std::string command;
    for (const std::string& word : words) {
        command += quoted(word) + " ";
    }
    command += ">" + quoted(log) + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        const Bytes output = read_file(log);
        throw std::runtime_error(command + " failed:\n" + std::string(output.begin(), output.end()));
    }
}

// Under a directory of the running test's own, since CTest runs the tests side by side.
std::string fresh_directory(const std::string& name)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        throw std::logic_error("images are built inside a test");
    }
    // A second call with the same name in one test deletes what the first left, so images needed
    // together must have different names.
    const std::filesystem::path directory =
        std::filesystem::path(WORK_DIRECTORY) / (std::string(test->test_suite_name()) + "." + test->name()) / name;
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory.string();
}

Image run_builder(const std::string& directory, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words = {VANDREL_MKIMAGE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    words.insert(words.end(), {"--out", directory});
    run(words, directory + "/builder.log");
    return Image{directory};
}

} // namespace

Bytes pseudo_random_bytes(size_t length, uint32_t seed)
{
    Bytes bytes(length);
    uint32_t state = seed;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the top byte is taken.
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

uint32_t Image::symbol(const std::string& name) const
{
    board::Settings settings;
    settings.ram_size = 1u << 20;
    board::Board symbols(settings);
    const std::string error = symbols.load_symbols(linked());
    if (!error.empty() || !symbols.symbol(name)) {
        throw std::runtime_error(linked() + ": no symbol " + name + " " + error);
    }
    return *symbols.symbol(name);
}

Bytes Image::stream() const
{
    const Bytes image = raw();
    // The raw image starts at LINK_ADDRESS, so the difference is the stream's offset in the file.
    const size_t start = symbol("__stream_start") - LINK_ADDRESS;
    return Bytes(image.begin() + static_cast<std::ptrdiff_t>(start), image.end());
}

Image build_image(const std::string& name, const Bytes& kernel)
{
    const std::string directory = fresh_directory(name);
    write_file(directory + "/kernel.bin", kernel);
    return run_builder(directory, {"--kernel", directory + "/kernel.bin"});
}

Image build_image_from_stream(const std::string& name, const Bytes& stream, const std::vector<std::string>& options)
{
    const std::string directory = fresh_directory(name);
    write_file(directory + "/kernel.lzma", stream);
    std::vector<std::string> arguments = {"--stream", directory + "/kernel.lzma"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return run_builder(directory, arguments);
}

Bytes compress(const std::string& name, const Bytes& kernel, const std::vector<std::string>& settings)
{
    const std::string directory = fresh_directory(name);
    write_file(directory + "/kernel.bin", kernel);
    std::vector<std::string> words = {LZMA_ALONE, "e", directory + "/kernel.bin", directory + "/kernel.lzma"};
    words.insert(words.end(), settings.begin(), settings.end());
    run(words, directory + "/lzma.log");
    return read_file(directory + "/kernel.lzma");
}

uint32_t kernel_size_of(const Bytes& stream)
{
    if (stream.size() < stream_header_length) {
        throw std::runtime_error("a stream without its header");
    }
    uint32_t size = 0;
    // Little-endian, so the highest byte goes in first: the index runs from 8 down to 5, and 00 00
    // 01 00 gives 0x00010000. The test comes before the decrement, which ends the loop after byte
    // 5.
    for (size_t byte = size_offset + 4; byte-- > size_offset;) {
        size = size << 8 | stream[byte];
    }
    return size;
}

Boot boot(const Image& image, const board::Settings& settings)
{
    Boot result{std::make_unique<board::Board>(settings), {}};
    // Both loads have run before the first error is looked at; if both fail, the ELF file's error
    // is the one thrown.
    for (const std::string& error : {result.board->load_elf(image.elf()), result.board->load_symbols(image.linked())}) {
        if (!error.empty()) {
            throw std::runtime_error(error);
        }
    }
    result.report = result.board->run();
    // Every boot, whatever it tests, must use the UART as the board needs it.
    if (!result.report.uart_violations.empty()) {
        const board::UartViolation& first = result.report.uart_violations.front();
        std::ostringstream message;
        message << "UART misused at pc 0x" << std::hex << first.pc << ": " << first.reason;
        throw std::runtime_error(message.str());
    }
    return result;
}

const std::string banner = "\n\r\n\rVandrel kernel loader for AR7XXX/AR9XXX\n\r"
                           "Decompresses the kernel built into this image and starts it\n\r";
const std::string handoff_console = banner + "Decompressing kernel... done!\n\r"
                                             "Starting kernel at 80060000...\n\r\n\r";

bool Step::operator==(const Step& other) const
{
    return kind == other.kind && op_or_reg == other.op_or_reg && value_or_address == other.value_or_address;
}

std::ostream& operator<<(std::ostream& out, const Step& step)
{
    // Indexed by the event kind, so the names must keep the order of its values, and a new kind
    // needs an entry.
    static const char* const kinds[] = {"cache", "sync", "cp0 write"};
    // A stream of its own keeps std::hex from sticking to the caller's.
    std::ostringstream text;
    text << kinds[step.kind] << " 0x" << std::hex << step.op_or_reg << " 0x" << step.value_or_address;
    return out << text.str();
}

std::vector<Step> main_sequence_steps(const Boot& boot)
{
    // Needs a board with its symbols loaded, as boot() leaves it. Events at or past the stream's
    // start, or below LINK_ADDRESS, are dropped.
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
    // The address of the last byte, not the one behind it, is rounded down, so a kernel ending on
    // a line boundary adds no extra line. With 32-byte lines and an aligned start, 32 bytes take
    // one line and 33 take two.
    const uint32_t last = (LOAD_ADDRESS + kernel_size - 1) & ~uint32_t(CACHE_LINE_SIZE - 1);
    std::vector<Step> steps;
    for (uint32_t line = first; line <= last; line += CACHE_LINE_SIZE) {
        // The data line must reach memory before the instruction line is dropped, or a fetch could
        // refill it with old bytes.
        steps.push_back({board::Event::cache, Hit_Writeback_Inv_D, line});
        steps.push_back({board::Event::cache, Hit_Invalidate_I, line});
    }
    return steps;
}

} // namespace boot_test
