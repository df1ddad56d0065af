// The firmware's loading: images it refuses with a clear message, loading nothing, and raw images.
#include "sim_support.h"

#include <memory_map.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Bytes = std::vector<uint8_t>;

// Big-endian, the byte order of the test programs' ELF files: 0x80070000 at offset 24 becomes 80
// 07 00 00 in bytes 24 to 27. An offset past the end throws from at() instead of writing outside
// the image.
void put_word(Bytes& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

uint32_t get_word(const Bytes& bytes, size_t offset)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more moved up by 24 would not
    // fit in an int.
    return uint32_t(bytes.at(offset)) << 24 | uint32_t(bytes.at(offset + 1)) << 16 |
           uint32_t(bytes.at(offset + 2)) << 8 | bytes.at(offset + 3);
}

// The program header of the one loadable segment of the test programs.
size_t load_header(const Bytes& elf)
{
    // In a 32-bit ELF header the program header table's offset is the word at 28 and its entry
    // count the halfword at 44; each entry takes 32 bytes.
    const size_t table = get_word(elf, 28);
    const unsigned count = uint32_t(elf.at(44)) << 8 | elf.at(45);
    for (unsigned i = 0; i < count; ++i) {
        // An entry begins with its type, and 1 is PT_LOAD. The result is an offset in the file, to
        // which the cases add a field's own offset.
        if (get_word(elf, table + 32 * i) == 1) {
            return table + 32 * i;
        }
    }
    throw std::runtime_error("no PT_LOAD");
}

// Each case spoils one thing in a good copy of stops.elf, so the message can be put down to that
// change.
struct BadElf {
    const char* name;
    std::function<void(Bytes&)> damage;  // null: no file at all
    const char* says;                   // a part of the message
};

class BadElfImage : public testing::TestWithParam<BadElf> {};

TEST_P(BadElfImage, IsRefusedAndNothingRuns)
{
    const BadElf& bad = GetParam();
    const std::string path = sim_test::fresh_directory(std::string("bad-elf-") + bad.name) + "/image.elf";
    // Without damage nothing is written, so the path names a file that does not exist in a fresh
    // directory.
    if (bad.damage) {
        Bytes elf = sim_test::read_file(sim_test::program("stops.elf"));
        bad.damage(elf);
        sim_test::write_file(path, elf);
    }
    board::Settings settings;
    board::Board board(settings);

    const std::string error = board.load_elf(path);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(bad.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // RAM starts as garbage computed from the seed and the address, so finding that same word here
    // shows that the refused image did not reach its load address.
    EXPECT_EQ(board.read_word(LOAD_ADDRESS), board::garbage_word(settings.garbage, LOAD_ADDRESS))
        << "something was loaded";
    const board::Report report = board.run();
    EXPECT_EQ(report.message, "no image loaded");
    EXPECT_EQ(report.instructions, 0u);
}

// Type and machine are big-endian halfwords at 16 and 18, so bytes 17 and 19 hold their low
// halves. From the program header, +4 is the segment's file offset, +8 its virtual address and +20
// its memory size. The truncated segment keeps 8 of its bytes. The one past RAM starts 0x100 bytes
// before 0x84000000, where the 64 MiB from 0x80000000 end.
INSTANTIATE_TEST_SUITE_P(
    Files, BadElfImage,
    testing::Values(
        BadElf{"missing", nullptr, "cannot open"},
        BadElf{"empty", [](Bytes& elf) { elf.clear(); }, "empty file"},
        BadElf{"short_header", [](Bytes& elf) { elf.resize(40); }, "truncated ELF header"},
        BadElf{"not_elf", [](Bytes& elf) { elf[1] = 'X'; }, "not an ELF file"},
        BadElf{"elf64", [](Bytes& elf) { elf[4] = 2; }, "not a 32-bit big-endian"},
        BadElf{"little_endian", [](Bytes& elf) { elf[5] = 1; }, "not a 32-bit big-endian"},
        BadElf{"not_mips", [](Bytes& elf) { elf[19] = 3; }, "not a MIPS"},
        BadElf{"relocatable", [](Bytes& elf) { elf[17] = 1; }, "not an executable"},
        BadElf{"no_load_segment", [](Bytes& elf) { put_word(elf, load_header(elf), 4); }, "no loadable segment"},
        BadElf{"truncated_segment",
               [](Bytes& elf) { elf.resize(get_word(elf, load_header(elf) + 4) + 8); }, "truncated"},
        BadElf{"segment_past_ram",
               [](Bytes& elf) { put_word(elf, load_header(elf) + 8, 0x84000000 - 0x100); }, "outside the RAM"},
        BadElf{"segment_in_kuseg",
               [](Bytes& elf) { put_word(elf, load_header(elf) + 8, 0x00060000); }, "not in KSEG0 or KSEG1"},
        BadElf{"more_file_than_memory",
               [](Bytes& elf) { put_word(elf, load_header(elf) + 20, 4); }, "more file bytes than memory bytes"},
        BadElf{"entry_outside", [](Bytes& elf) { put_word(elf, 24, 0x80070000); }, "entry 0x80070000"}),
    sim_test::CaseName());

struct RawCase {
    const char* name;
    const char* file;  // in the programs' directory; null: an empty file
    uint32_t address;
    const char* says;  // null: loads
};

class RawImage : public testing::TestWithParam<RawCase> {};

TEST_P(RawImage, IsPlacedAtItsAddressOrRefused)
{
    const RawCase& c = GetParam();
    std::string path;
    // A null file still gives a file that exists, of zero bytes, so its refusal differs from that
    // of a missing one.
    if (c.file) {
        path = sim_test::program(c.file);
    } else {
        path = sim_test::fresh_directory(std::string("raw-") + c.name) + "/empty.bin";
        sim_test::write_file(path, {});
    }
    board::Settings settings;
    settings.a[0] = 0;  // the halt case
    board::Board board(settings);
    const std::string error = board.load_raw(path, c.address);
    // After a refusal the run must end at once, with no image to enter.
    if (c.says) {
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(board.run().message, "no image loaded");
        return;
    }
    ASSERT_EQ(error, "");
    const board::Report report = board.run();
    EXPECT_EQ(report.stop, board::Stop::halt) << report.message;
    // Its jump table holds KSEG0 addresses: wherever it entered, it ends there.
    EXPECT_EQ(report.at_stop.pc, sim_test::program_symbol("stops", "halt_case"));
}

// Adding 0x20000000 to a KSEG0 address gives the KSEG1 address of the same memory, so both of the
// first two cases load.
INSTANTIATE_TEST_SUITE_P(
    Places, RawImage,
    testing::Values(RawCase{"at_load_address", "stops.bin", LOAD_ADDRESS, nullptr},
                    RawCase{"through_kseg1", "stops.bin", LOAD_ADDRESS + 0x20000000, nullptr},
                    RawCase{"missing", "no-such.bin", LOAD_ADDRESS, "cannot open"},
                    RawCase{"empty", nullptr, LOAD_ADDRESS, "empty file"},
                    RawCase{"unaligned", "stops.bin", LOAD_ADDRESS + 2, "not word-aligned"},
                    RawCase{"past_ram", "stops.bin", 0x84000000 - 0x10, "outside the RAM"},
                    RawCase{"kuseg", "stops.bin", 0x00060000, "not in KSEG0 or KSEG1"}),
    sim_test::CaseName());

} // namespace
