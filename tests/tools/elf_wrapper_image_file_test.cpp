// The image file of a real image, read back field by field: the header, the one loadable segment,
// the five sections, the six symbols and the two string tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "image_support.h"

namespace {

using image_test::big_endian_16;
using image_test::big_endian_32;
using image_test::Bytes;

class ImageFile : public testing::Test {
protected:
    const image_test::Image& image = image_test::kernel_image();
    const Bytes file = image_test::read_file(image.elf_path());
    const uint32_t n = static_cast<uint32_t>(image.raw.size());
    const uint32_t s = (0x1000 + n + 3) & ~3u;
    const uint32_t h = s + 212;
};

TEST_F(ImageFile, HeaderAndSegment)
{
    const Bytes ident(file.begin(), file.begin() + 16);
    EXPECT_EQ(ident, (Bytes{0x7f, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    struct Field {
        const char* name;
        size_t offset;
        unsigned width;
        uint32_t value;
    };
    const Field fields[] = {
        {"e_type", 16, 2, 2},          {"e_machine", 18, 2, 8},     {"e_version", 20, 4, 1},
        {"e_entry", 24, 4, 0x80060000}, {"e_phoff", 28, 4, 52},      {"e_shoff", 32, 4, h},
        {"e_flags", 36, 4, 0},         {"e_ehsize", 40, 2, 52},     {"e_phentsize", 42, 2, 32},
        {"e_phnum", 44, 2, 1},         {"e_shentsize", 46, 2, 40},  {"e_shnum", 48, 2, 5},
        {"e_shstrndx", 50, 2, 4},
        {"p_type", 52, 4, 1},          {"p_offset", 56, 4, 0x1000}, {"p_vaddr", 60, 4, 0x80060000},
        {"p_paddr", 64, 4, 0x80060000}, {"p_filesz", 68, 4, n},     {"p_memsz", 72, 4, n},
        {"p_flags", 76, 4, 5},         {"p_align", 80, 4, 0x1000},
    };
    for (const Field& f : fields) {
        const uint32_t value = f.width == 2 ? big_endian_16(file, f.offset) : big_endian_32(file, f.offset);
        EXPECT_EQ(value, f.value) << f.name;
    }
    EXPECT_EQ(file.size(), h + 200);
}

TEST_F(ImageFile, ContentsBetweenTheTables)
{
    EXPECT_TRUE(std::all_of(file.begin() + 0x54, file.begin() + 0x1000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Bytes(file.begin() + 0x1000, file.begin() + 0x1000 + n), image.raw);
    EXPECT_TRUE(std::all_of(file.begin() + 0x1000 + n, file.begin() + s, [](uint8_t b) { return b == 0; }));

    const std::string strtab(file.begin() + s + 96, file.begin() + s + 177);
    EXPECT_EQ(strtab, std::string("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0", 81));
    const std::string shstrtab(file.begin() + s + 177, file.begin() + s + 210);
    EXPECT_EQ(shstrtab, std::string("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33));
    EXPECT_EQ(Bytes(file.begin() + s + 210, file.begin() + h), (Bytes{0, 0}));
}

TEST_F(ImageFile, SectionHeaders)
{
    // sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link, sh_info, sh_addralign, sh_entsize
    using Row = std::array<uint32_t, 10>;
    const std::vector<Row> expected = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {27, 1, 6, 0x80060000, 0x1000, n, 0, 0, 1, 0},  // .text
        {1, 2, 0, 0, s, 96, 3, 2, 4, 16},               // .symtab
        {9, 3, 0, 0, s + 96, 81, 0, 0, 1, 0},           // .strtab
        {17, 3, 0, 0, s + 177, 33, 0, 0, 1, 0},         // .shstrtab
    };
    std::vector<Row> actual;
    for (const auto& h : image_test::ElfFile(image.elf_path()).sections) {
        actual.push_back({h.name_offset, h.type, h.flags, h.address, h.offset, h.size, h.link, h.info, h.alignment,
                          h.entry_size});
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(ImageFile, Symbols)
{
    // name, st_name, st_value, st_size, st_info, st_other, st_shndx
    using Row = std::tuple<std::string, uint32_t, uint32_t, uint32_t, unsigned, unsigned, unsigned>;
    const std::vector<Row> expected = {
        {"", 0, 0, 0, 0x00, 0, 0},
        {"", 0, 0x80060000, 0, 0x03, 0, 1},  // the section symbol of .text
        {"startup", 1, 0x80060000, 0, 0x10, 0, 1},
        {"_binary_loader_bin_size", 9, n, 0, 0x10, 0, 0xfff1},
        {"_binary_loader_bin_start", 33, 0x80060000, 0, 0x10, 0, 1},
        {"_binary_loader_bin_end", 58, 0x80060000 + n, 0, 0x10, 0, 1},
    };
    std::vector<Row> actual;
    for (const auto& symbol : image_test::ElfFile(image.elf_path()).symbols) {
        actual.emplace_back(symbol.name, symbol.name_offset, symbol.value, symbol.size, symbol.info, symbol.other,
                            symbol.section);
    }
    EXPECT_EQ(actual, expected);
}

TEST_F(ImageFile, ReadelfReadsItWithoutAWarning)
{
    const auto result = image_test::run_command({MIPS_READELF, "-a", "-W", image.elf_path()});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
}

} // namespace
