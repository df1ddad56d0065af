// Real images booted on the board simulator up to the first instruction of the main sequence, from the
// load address through the image file and, raw, from the link address: the state startup hands over,
// the memory it wrote and did not write, its CP0 writes and its cache synchronisation.
#include <gtest/gtest.h>

#include <tuple>

#include "board_run.h"
#include "image_support.h"
#include "memory_map.h"
#include "cache.h"
#include "cp0.h"
#include "sim/board.h"

namespace {

using image_test::Image;


enum class Path { load_address, link_address };
enum class ImageKind { kernel, gap_0, gap_31 };

const Image& image_of(ImageKind kind)
{
    switch (kind) {
    case ImageKind::kernel: return image_test::kernel_image();
    case ImageKind::gap_0: return image_test::stream_image_with_gap(0);
    case ImageKind::gap_31: return image_test::stream_image_with_gap(31);
    }
    throw std::logic_error("image kind");
}

// Settings that stop at boot_kernel and fence all memory that startup must not write: everything
// below the link address (the loaded image among it) and everything above the BSS.
board::Settings settings_for(const Image& image)
{
    board::Settings settings;
    settings.stop_at = image.boot_kernel;
    settings.write_fence = {{KSEG0_BASE, LINK_ADDRESS}, {image.bss_end, KSEG0_BASE + settings.ram_size}};
    return settings;
}

using test_support::Boot;

Boot boot(const Image& image, Path path, const board::Settings& settings)
{
    return test_support::boot(image.directory, settings,
                              path == Path::load_address ? test_support::Entry::image_file
                                                         : test_support::Entry::raw_at_link_address);
}

std::string path_name(Path path) { return path == Path::load_address ? "FromLoadAddress" : "FromLinkAddress"; }

void PrintTo(Path path, std::ostream* out) { *out << path_name(path); }

std::string image_name(ImageKind kind)
{
    switch (kind) {
    case ImageKind::kernel: return "Kernel";
    case ImageKind::gap_0: return "StreamEndingOnALine";
    case ImageKind::gap_31: return "StreamEndingOneBytePastALine";
    }
    return "";
}

void PrintTo(ImageKind kind, std::ostream* out) { *out << image_name(kind); }

class StartupHandsOver : public testing::TestWithParam<std::tuple<ImageKind, Path>> {
protected:
    const Image& image = image_of(std::get<0>(GetParam()));
    const Path path = std::get<1>(GetParam());
};

TEST_P(StartupHandsOver, BootArgumentsStackAndBss)
{
    struct Arguments {
        uint32_t a[4];
    };
    for (const Arguments& arguments : {Arguments{{0, 0, 0, 0}}, Arguments{{~0u, ~0u, ~0u, ~0u}},
                                       Arguments{{0x80060000, 0x81800000, 0xb8020000, 0x7ffffffc}}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "a0 " << arguments.a[0] << " a1 " << arguments.a[1]);
        board::Settings settings = settings_for(image);
        std::copy(std::begin(arguments.a), std::end(arguments.a), settings.a);
        const Boot run = boot(image, path, settings);
        const board::Report& report = run.report;

        ASSERT_EQ(report.stop, board::Stop::stop_at) << report.message;
        EXPECT_EQ(report.at_stop.pc, image.boot_kernel);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(report.at_stop.a[i], arguments.a[i]) << "a" << i;
        }
        EXPECT_EQ(report.at_stop.sp, image.stack_top - 16);

        // The simulator filled the BSS and everything above it with garbage before the boot.
        for (uint32_t word = image.bss_start; word < image.bss_end; word += 4) {
            EXPECT_EQ(run.board->read_word(word), 0u) << std::hex << word;
        }
        for (uint32_t word : {image.bss_end, image.stack_top - 4}) {
            EXPECT_EQ(run.board->read_word(word), board::garbage_word(settings.garbage, word)) << std::hex << word;
        }

        const auto relocated = run.board->read_memory(LINK_ADDRESS, static_cast<uint32_t>(image.raw.size()));
        EXPECT_TRUE(relocated == image.raw) << "the image at the link address differs from loader.bin";
        if (path == Path::load_address) {
            // The copy runs on to the BSS start, carrying what followed the loaded image.
            const uint32_t gap = image.bss_start - image.image_end;
            const uint32_t after_loaded = LOAD_ADDRESS + static_cast<uint32_t>(image.raw.size());
            EXPECT_EQ(run.board->read_memory(image.image_end, gap), run.board->read_memory(after_loaded, gap));
        }
    }
}

// What startup did, in order, without the PCs: CP0 writes, cache operations and syncs.
using test_support::Step;

TEST_P(StartupHandsOver, SynchronisesEveryCopiedLineOnlyAfterACopy)
{
    const Boot run = boot(image, path, settings_for(image));
    ASSERT_EQ(run.report.stop, board::Stop::stop_at) << run.report.message;

    std::vector<Step> steps;
    for (const board::Event& event : run.report.events) {
        // The written CP0 values have tests of their own.
        const uint32_t value = event.kind == board::Event::cp0_write ? 0 : event.value_or_address;
        steps.push_back({event.kind, event.kind == board::Event::sync ? 0 : event.op_or_reg, value});
    }
    std::vector<Step> expected;
    for (unsigned reg : {CP0_WATCHLO, CP0_WATCHHI, CP0_CAUSE, CP0_STATUS, CP0_CONFIG, CP0_COUNT, CP0_COMPARE}) {
        expected.push_back({board::Event::cp0_write, reg, 0});
    }
    if (path == Path::load_address) {
        for (uint32_t line = LINK_ADDRESS; line < image.bss_start; line += 32) {
            expected.push_back({board::Event::cache, Hit_Writeback_Inv_D, line});
            expected.push_back({board::Event::cache, Hit_Invalidate_I, line});
        }
        expected.push_back({board::Event::sync, 0, 0});
    }
    EXPECT_EQ(steps, expected);
}

// The BSS clearing would hide a copy that ran on into the BSS, so stop where it begins, at startup's
// label clear_bss (still running where the image was loaded), with the BSS and all above it fenced;
// from the link address nothing at all is written.
TEST_P(StartupHandsOver, CopyEndsBeforeTheBss)
{
    board::Settings settings = settings_for(image);
    const uint32_t clear_bss = test_support::elf_symbol(image.linked_path(), "clear_bss");
    settings.stop_at = path == Path::load_address ? clear_bss - LINK_ADDRESS + LOAD_ADDRESS : clear_bss;
    const uint32_t fence_from = path == Path::load_address ? image.bss_start : LINK_ADDRESS;
    settings.write_fence = {{KSEG0_BASE, LINK_ADDRESS}, {fence_from, KSEG0_BASE + settings.ram_size}};
    const Boot run = boot(image, path, settings);
    ASSERT_EQ(run.report.stop, board::Stop::stop_at) << run.report.message;
    EXPECT_EQ(run.board->read_word(image.bss_start), board::garbage_word(settings.garbage, image.bss_start));
}

INSTANTIATE_TEST_SUITE_P(Images, StartupHandsOver,
                         testing::Combine(testing::Values(ImageKind::kernel, ImageKind::gap_0, ImageKind::gap_31),
                                          testing::Values(Path::load_address, Path::link_address)),
                         [](const auto& info) {
                             return image_name(std::get<0>(info.param)) + path_name(std::get<1>(info.param));
                         });

struct EntryState {
    const char* what;
    uint32_t status, config;
    uint32_t status_written, config_written;
};

void PrintTo(const EntryState& state, std::ostream* out) { *out << state.what; }

class StartupSetsUpTheProcessor : public testing::TestWithParam<std::tuple<EntryState, Path>> {};

TEST_P(StartupSetsUpTheProcessor, WritesCp0InOrder)
{
    const EntryState& state = std::get<0>(GetParam());
    const Image& image = image_test::kernel_image();
    board::Settings settings = settings_for(image);
    settings.status = state.status;
    settings.config = state.config;
    const Boot run = boot(image, std::get<1>(GetParam()), settings);
    ASSERT_EQ(run.report.stop, board::Stop::stop_at) << run.report.message;

    struct Write {
        unsigned reg, select;
        uint32_t value;
        bool operator==(const Write& other) const
        {
            return reg == other.reg && select == other.select && value == other.value;
        }
    };
    std::vector<Write> writes;
    for (const auto& write : run.report.cp0_writes()) {
        writes.push_back({write.reg, write.select, write.value});
    }
    const std::vector<Write> expected = {
        {CP0_WATCHLO, 0, 0},
        {CP0_WATCHHI, 0, 0},
        {CP0_CAUSE, 0, 0},
        {CP0_STATUS, 0, state.status_written},
        {CP0_CONFIG, 0, state.config_written},
        {CP0_COUNT, 0, 0},
        {CP0_COMPARE, 0, 0},
    };
    ASSERT_EQ(writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(writes[i].reg, expected[i].reg) << "write " << i;
        EXPECT_EQ(writes[i].select, expected[i].select) << "write " << i;
        EXPECT_EQ(writes[i].value, expected[i].value) << std::hex << "write " << i << " to register " << expected[i].reg;
    }
}

// A 24Kc's Config: M, big-endian, Release 2, TLB; the K0 field (bits 2 to 0) as given.
const EntryState entry_states[] = {
    {"boot firmware's usual state", 0x00400000, 0x80008483, 0x10400000, 0x80008483},
    {"BEV and ERL set", 0x00400004, 0x80008483, 0x10400000, 0x80008483},
    {"IE, EXL and IM7 to IM0 set", 0x0000ff03, 0x80008483, 0x1000ff00, 0x80008483},
    {"KSEG0 uncached", 0x00400000, 0x80008482, 0x10400000, 0x80008483},
    // A mode with a bit that 3 does not have: the field is replaced, not merged.
    {"KSEG0 uncached accelerated", 0x00400000, 0x80008487, 0x10400000, 0x80008483},
    // Every bit that is kept, set and then clear, with CU0 and bits 4 to 0 the other way round:
    // Status CU3-CU1, RP, FR, RE, MX, BEV, TS, SR, NMI, IM7-IM0 and the rest; Config bits 31 to 3.
    {"every kept bit set", 0xefffffe0, 0xfffffff8, 0xffffffe0, 0xfffffffb},
    {"every bit set", 0xffffffff, 0xffffffff, 0xffffffe0, 0xfffffffb},
    {"every kept bit clear", 0x1000001f, 0x00000007, 0x10000000, 0x00000003},
    {"every bit clear", 0x00000000, 0x00000000, 0x10000000, 0x00000003},
    // Neighbouring bits unlike, so that a bit taken from its neighbour shows.
    {"odd bits set", 0xaaaaaaaa, 0xaaaaaaaa, 0xbaaaaaa0, 0xaaaaaaab},
    {"even bits set", 0x55555555, 0x55555555, 0x55555540, 0x55555553},
    {"CU1, FR, BEV, SR and IM7 set", 0x24508000, 0x80008483, 0x34508000, 0x80008483},
};

INSTANTIATE_TEST_SUITE_P(EntryStates, StartupSetsUpTheProcessor,
                         testing::Combine(testing::ValuesIn(entry_states),
                                          testing::Values(Path::load_address, Path::link_address)),
                         [](const auto& info) {
                             return image_test::test_name(std::get<0>(info.param).what) + "_" +
                                    path_name(std::get<1>(info.param));
                         });

} // namespace
