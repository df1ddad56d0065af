// The main sequence, in boots of real images on the board simulator: the console, the kernel region,
// the cache maintenance over the kernel, the order of the steps and both error exits.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "boot_support.h"
#include "memory_map.h"
#include "cache.h"

namespace boot_test {
namespace {

// Both error exits: the banner and the exit's messages, then a halt in the loader, with no cache
// maintained and no hand-off.
void expect_halted_after(const Boot& boot, const std::string& messages)
{
    EXPECT_EQ(boot.report.serial, banner + messages + "\n\rSystem halted!\n\r");
    EXPECT_EQ(boot.report.stop, board::Stop::halt) << boot.report.message;
    EXPECT_GE(boot.report.at_stop.pc, LINK_ADDRESS);
    EXPECT_LT(boot.report.at_stop.pc, *boot.board->symbol("__stream_start"));
    EXPECT_FALSE(boot.report.at_handoff.has_value());
    EXPECT_TRUE(main_sequence_steps(boot).empty());
}

// ---- Cache maintenance over the kernel ---------------------------------------------------------

struct KernelSize {
    const char* name;
    uint32_t size;
    size_t lines;
};
void PrintTo(const KernelSize& row, std::ostream* out) { *out << row.name; }

class KernelSizes : public testing::TestWithParam<KernelSize> {};

// After "done!" the main sequence writes back and invalidates every line that holds a kernel byte,
// first to last inclusive, the two operations in order on each; nothing follows but the jump.
TEST_P(KernelSizes, MaintainsExactlyTheKernelsLines)
{
    const KernelSize& row = GetParam();
    const Bytes kernel = pseudo_random_bytes(row.size, row.size);
    const Image image = build_image(std::string("kernel-size-") + row.name, kernel);

    const Boot boot = boot_test::boot(image);

    ASSERT_EQ(boot.report.stop, board::Stop::handoff) << boot.report.message;
    EXPECT_EQ(boot.report.serial, handoff_console);
    EXPECT_EQ(boot.board->read_memory(LOAD_ADDRESS, row.size), kernel);
    // Past the kernel the image as loaded is still there: the decoder wrote no further.
    const Bytes raw = image.raw();
    const Bytes after(raw.begin() + row.size, raw.begin() + row.size + CACHE_LINE_SIZE);
    EXPECT_EQ(boot.board->read_memory(LOAD_ADDRESS + row.size, CACHE_LINE_SIZE), after);

    const std::vector<Step> expected = kernel_maintenance(row.size);
    EXPECT_EQ(expected.size(), 2 * row.lines);
    EXPECT_EQ(main_sequence_steps(boot), expected);
}

INSTANTIATE_TEST_SUITE_P(, KernelSizes,
                         testing::Values(KernelSize{"one_byte", 1, 1}, KernelSize{"one_line", 32, 1},
                                         KernelSize{"one_line_and_a_byte", 33, 2},
                                         KernelSize{"many_lines", 4099, 129}),
                         CaseName());

// ---- The order of the steps ------------------------------------------------------------------

struct BssStore {
    uint32_t address;
    unsigned size;
    uint32_t value;
    bool operator==(const BssStore& other) const
    {
        return address == other.address && size == other.size && value == other.value;
    }
};
void PrintTo(const BssStore& store, std::ostream* out)
{
    *out << std::hex << store.address << " <- " << store.value << " (" << std::dec << store.size << " bytes)";
}

// Stopped on its way, the boot shows what each step finds done before it: the banner and the three
// stream words, stored in their order, before the header is read, the progress message before the
// decoding, "done!" before the first line is maintained.
TEST(MainSequence, EachStepFindsTheStepsBeforeItDone)
{
    const Image image = build_image("image", pseudo_random_bytes(100, 3));
    const Boot whole = boot_test::boot(image);
    ASSERT_EQ(whole.report.stop, board::Stop::handoff) << whole.report.message;
    const auto symbol = [&](const char* name) { return *whole.board->symbol(name); };
    uint32_t first_maintenance = 0;
    for (const board::Event& event : whole.report.events) {
        if (event.kind == board::Event::cache && event.pc >= LINK_ADDRESS) {
            first_maintenance = event.pc;
            break;
        }
    }
    ASSERT_NE(first_maintenance, 0u);

    const struct {
        const char* step;
        uint32_t address;
        std::string console;
    } stops[] = {
        {"header", symbol("read_stream_byte"), banner},
        {"decoding", symbol("_Z17decompress_kernelv"), banner + "Decompressing kernel... "},
        {"maintenance", first_maintenance, banner + "Decompressing kernel... done!\n\r"},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.step);
        board::Settings settings;
        settings.stop_at = stop.address;
        settings.watch_stores = {{symbol("__bss_start"), symbol("__bss_end")}};
        const Boot boot = boot_test::boot(image, settings);
        ASSERT_EQ(boot.report.stop, board::Stop::stop_at) << boot.report.message;
        EXPECT_EQ(boot.report.serial, stop.console);
        if (stop.address == symbol("read_stream_byte")) {
            // Startup clears the eight BSS words in ascending order; then the main sequence stores
            // the three stream words, in this order, and nothing else in the BSS.
            std::vector<BssStore> expected;
            for (uint32_t word = symbol("__bss_start"); word < symbol("__bss_end"); word += 4) {
                expected.push_back({word, 4, 0});
            }
            expected.push_back({symbol("kernel_load_address"), 4, LOAD_ADDRESS});
            expected.push_back({symbol("stream_cursor"), 4, symbol("__stream_start")});
            expected.push_back({symbol("stream_bytes_left"), 4, symbol("__image_end") - symbol("__stream_start")});
            std::vector<BssStore> stores;
            for (const board::Store& store : boot.report.watched_stores) {
                stores.push_back({store.address, store.size, store.value});
            }
            EXPECT_EQ(stores, expected);
        }
    }
}

// The header step takes the stream header byte by byte: exactly its 13 bytes, no fewer and none of
// the range-coded data, through read_stream_byte (a leaf whose entry block runs once a call).
TEST(MainSequence, HeaderStepReadsTheThirteenHeaderBytes)
{
    const Image image = build_image("image", pseudo_random_bytes(100, 3));
    board::Settings settings;
    settings.stop_at = image.symbol("_Z17decompress_kernelv");
    settings.profile_blocks = true;

    const Boot boot = boot_test::boot(image, settings);

    ASSERT_EQ(boot.report.stop, board::Stop::stop_at) << boot.report.message;
    uint64_t calls = 0;
    for (const board::BlockRuns& block : boot.report.profile) {
        if (block.begin == image.symbol("read_stream_byte")) {
            calls += block.runs;
        }
    }
    EXPECT_EQ(calls, stream_header_length);
    EXPECT_EQ(boot.board->read_word(image.symbol("stream_cursor")),
              image.symbol("__stream_start") + stream_header_length);
}

// ---- The properties byte ------------------------------------------------------------------------

class InvalidProperties : public testing::TestWithParam<int> {};

TEST_P(InvalidProperties, ReportsThemAndHaltsBeforeDecoding)
{
    const Bytes kernel = pseudo_random_bytes(300, 7);
    Bytes stream = build_image("properties-source", kernel).stream();
    stream[0] = static_cast<uint8_t>(GetParam());
    const Image image = build_image_from_stream("properties-" + std::to_string(GetParam()), stream);

    const Boot boot = boot_test::boot(image);

    expect_halted_after(boot, "Incorrect LZMA stream properties!\n\r");
    const Bytes raw = image.raw();
    EXPECT_EQ(boot.board->read_memory(LOAD_ADDRESS, 64), Bytes(raw.begin(), raw.begin() + 64));
}

INSTANTIATE_TEST_SUITE_P(, InvalidProperties, testing::Values(225, 255));

// 224 is the highest valid byte: lc 8, lp 4, pb 4, and the largest decoder workspace.
TEST(ValidProperties, TheHighestBootsToTheKernel)
{
    const Bytes kernel = pseudo_random_bytes(2000, 224);
    const Bytes stream = compress("properties-224", kernel, {"-lc8", "-lp4", "-pb4", "-d16"});
    ASSERT_EQ(stream[0], 224);
    const Image image = build_image_from_stream("properties-224-image", stream, {"--ram-size", "0x4000000"});

    const Boot boot = boot_test::boot(image);

    ASSERT_EQ(boot.report.stop, board::Stop::handoff) << boot.report.message;
    EXPECT_EQ(boot.report.serial, handoff_console);
    EXPECT_EQ(boot.board->read_memory(LOAD_ADDRESS, kernel.size()), kernel);
}

// ---- Streams that decode as they stand -----------------------------------------------------------

// The demo kernel's stream with its first range-coded byte replaced: that byte drops out of the range
// decoder's code, so the stream decodes as before.
Bytes with_first_coded_byte(const std::string& name, uint8_t value)
{
    Bytes stream = build_image(name + "-source", read_file(DEMO_KERNEL)).stream();
    stream.at(stream_header_length) = value;
    return stream;
}

// The demo kernel compressed with an end marker, the size (which the encoder leaves unstated: all
// ones) given and raised behind the marker so that the marker stops decoding, and one bit of the last byte flipped: the first flip with which the tests' decoder still
// reads the whole kernel and the marker, and leaves the range decoder's code other than zero.
Bytes with_marker_and_code_left(const std::string& name)
{
    const Bytes kernel = read_file(DEMO_KERNEL);
    Bytes stream = compress(name + "-source", kernel, {"-eos", "-lc1", "-lp2", "-pb2"});
    const uint64_t raised = kernel.size() + 100;
    for (size_t byte = 0; byte < 8; ++byte) {
        stream.at(5 + byte) = static_cast<uint8_t>(raised >> (8 * byte));
    }
    for (unsigned bit = 0; bit < 8; ++bit) {
        Bytes flipped = stream;
        flipped.back() ^= static_cast<uint8_t>(1u << bit);
        const ReferenceDecoding decoding = reference_decode_stream(flipped);
        if (decoding.end == ReferenceDecoding::End::end_marker && decoding.output == kernel && decoding.code != 0) {
            return flipped;
        }
    }
    throw std::runtime_error("no flip of the last byte keeps the end marker with a code other than zero");
}

struct AcceptedStream {
    const char* name;
    Bytes (*make)(const std::string& name);
};
void PrintTo(const AcceptedStream& row, std::ostream* out) { *out << row.name; }

class AcceptedStreams : public testing::TestWithParam<AcceptedStream> {};

// The kernel is decoded whole and started, and checks its own image against its seal. Behind a
// marker the kernel region up to the raised size keeps the image as loaded, and the maintenance
// still covers the size the header gives.
TEST_P(AcceptedStreams, HandOffWithTheKernelIntact)
{
    const AcceptedStream& row = GetParam();
    const Bytes kernel = read_file(DEMO_KERNEL);
    const Bytes stream = row.make(row.name);
    const uint32_t size = kernel_size_of(stream);
    const Image image = build_image_from_stream(row.name, stream);
    board::Settings settings;
    settings.stop_at_handoff = false;

    const Boot boot = boot_test::boot(image, settings);

    ASSERT_TRUE(boot.report.at_handoff.has_value()) << boot.report.message;
    EXPECT_EQ(boot.report.serial.substr(0, handoff_console.size()), handoff_console);
    EXPECT_NE(boot.report.serial.find("self-check=passed\n\r"), std::string::npos) << boot.report.serial;
    EXPECT_EQ(boot.board->read_memory(LOAD_ADDRESS, kernel.size()), kernel);
    const Bytes raw = image.raw();
    EXPECT_EQ(boot.board->read_memory(LOAD_ADDRESS + kernel.size(), size - kernel.size()),
              Bytes(raw.begin() + kernel.size(), raw.begin() + size));
    EXPECT_EQ(main_sequence_steps(boot), kernel_maintenance(size));
}

INSTANTIATE_TEST_SUITE_P(
    , AcceptedStreams,
    testing::Values(AcceptedStream{"first_coded_byte_01", [](const std::string& name) { return with_first_coded_byte(name, 0x01); }},
                    AcceptedStream{"first_coded_byte_80", [](const std::string& name) { return with_first_coded_byte(name, 0x80); }},
                    AcceptedStream{"first_coded_byte_ff", [](const std::string& name) { return with_first_coded_byte(name, 0xff); }},
                    AcceptedStream{"end_marker_with_code_left", with_marker_and_code_left}),
    CaseName());

// ---- Data errors ----------------------------------------------------------------------------------

struct Truncation {
    const char* name;
    // How many bytes of the range-coded data are kept; negative counts from the end.
    long kept;
};
void PrintTo(const Truncation& row, std::ostream* out) { *out << row.name; }

class DataError : public testing::TestWithParam<Truncation> {};

// A stream that runs out: the three messages and a halt, and the kernel region holds the bytes
// decoded until then and, past them, still the image as loaded.
TEST_P(DataError, ReportsItAndLeavesTheBytesDecodedSoFar)
{
    const Truncation& row = GetParam();
    // Incompressible, so that the image as loaded reaches past the kernel region.
    const Bytes kernel = pseudo_random_bytes(4000, 5);
    Bytes stream = build_image("data-error-source", kernel).stream();
    const long data = static_cast<long>(stream.size() - stream_header_length);
    stream.resize(stream_header_length + (row.kept >= 0 ? row.kept : data + row.kept));
    const size_t decoded = reference_decode_stream(stream).output.size();
    const Image image = build_image_from_stream(std::string("data-error-") + row.name, stream);

    const Boot boot = boot_test::boot(image);

    expect_halted_after(boot, "Decompressing kernel... failed, data error!\n\r");

    const Bytes raw = image.raw();
    ASSERT_GE(raw.size(), kernel.size());
    Bytes expected(kernel.begin(), kernel.begin() + static_cast<long>(decoded));
    expected.insert(expected.end(), raw.begin() + static_cast<long>(decoded), raw.begin() + static_cast<long>(kernel.size()));
    EXPECT_EQ(boot.board->read_memory(LOAD_ADDRESS, kernel.size()), expected) << decoded << " bytes decoded";
    if (row.kept > 4) {
        EXPECT_GT(decoded, 0u);
        EXPECT_LT(decoded, kernel.size());
    }
}

INSTANTIATE_TEST_SUITE_P(, DataError,
                         testing::Values(Truncation{"before_the_first_byte", 4}, Truncation{"early", 64},
                                         Truncation{"late", -8}),
                         CaseName());

} // namespace
} // namespace boot_test
