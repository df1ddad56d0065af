/*
 * Wraps a raw MIPS boot image in a big-endian ELF32 executable, built wholly in memory. After the
 * size checks, the two string tables are filled first, because their sizes fix the offsets of what
 * follows them. The headers, symbols and section table are then built from those offsets, and
 * everything is appended in file order: headers, padding, raw image, symbols, strings, section
 * headers. The structures are copied out byte for byte, so their member order and size are the
 * file format itself.
 */
#include "elf_wrapper.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#include "memory_map.h"

namespace elf_wrapper {
namespace {

// A field stored most significant byte first, whatever the host's byte order. Being bytes only, it
// has no alignment, so the structures below have no padding (each size is checked).
template <typename T>
class __attribute__((packed)) big_endian {
public:
    big_endian() = default;
    // Implicit, so that the tables below can be written with plain integers. The top byte goes
    // first: for a 16-bit 8 the shifts are 8 and 0, giving 00 08.
    big_endian(T value)
    {
        for (size_t i = 0; i < sizeof(T); ++i) {
            bytes_[i] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
        }
    }

private:
    // Zeroed by default, so an empty initialiser gives the all-zero entry that ELF wants first in
    // the symbol and section tables.
    uint8_t bytes_[sizeof(T)] = {};
};

using be16 = big_endian<uint16_t>;
using be32 = big_endian<uint32_t>;

struct __attribute__((packed)) file_header {
    uint8_t e_ident[16];
    be16 e_type, e_machine;
    be32 e_version, e_entry, e_phoff, e_shoff, e_flags;
    be16 e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx;
};
static_assert(sizeof(file_header) == 52, "ELF32 header");

struct __attribute__((packed)) program_header {
    be32 p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_flags, p_align;
};
static_assert(sizeof(program_header) == 32, "ELF32 program header");

struct __attribute__((packed)) section_header {
    be32 sh_name, sh_type, sh_flags, sh_addr, sh_offset, sh_size, sh_link, sh_info, sh_addralign, sh_entsize;
};
static_assert(sizeof(section_header) == 40, "ELF32 section header");

struct __attribute__((packed)) symbol {
    be32 st_name, st_value, st_size;
    uint8_t st_info, st_other;
    be16 st_shndx;
};
static_assert(sizeof(symbol) == 16, "ELF32 symbol");

constexpr uint16_t ET_EXEC = 2, EM_MIPS = 8;
constexpr uint32_t EV_CURRENT = 1;
constexpr uint32_t PT_LOAD = 1, PF_X = 1, PF_R = 4;
constexpr uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3;
constexpr uint32_t SHF_ALLOC = 2, SHF_EXECINSTR = 4;
constexpr uint8_t STB_LOCAL = 0, STB_GLOBAL = 1, STT_NOTYPE = 0, STT_SECTION = 3;
constexpr uint16_t SHN_ABS = 0xfff1;

// The binding takes the high four bits and the type the low four: a global without a type is 0x10,
// a local section symbol 0x03.
constexpr uint8_t symbol_info(uint8_t binding, uint8_t type) { return static_cast<uint8_t>(binding << 4 | type); }
// Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8.
constexpr uint32_t align4(uint32_t value) { return (value + 3) & ~3u; }

// The section indices, in the order of the section header table.
enum : uint16_t { section_null, section_text, section_symtab, section_strtab, section_shstrtab, section_count };

// A string table under construction: a leading NUL, then each name with its NUL.
class string_table {
public:
    // The leading NUL makes offset 0 the empty name, which is what an entry with a zero name field
    // refers to.
    string_table() : bytes_(1, '\0') {}
    // Returns the offset where the name begins, for use in a name field. In a new table "startup"
    // gets 1 and the next name 9, after its seven letters and NUL. A name added twice is stored
    // twice.
    uint32_t add(const std::string& name)
    {
        const auto offset = static_cast<uint32_t>(bytes_.size());
        bytes_.append(name).push_back('\0');
        return offset;
    }
    const std::string& bytes() const { return bytes_; }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    std::string bytes_;
};

// Appends to a vector that it only refers to, so the vector must outlive the writer.
class file_writer {
public:
    explicit file_writer(std::vector<uint8_t>& file) : file_(file) {}
    // Copies the object's memory as it stands, so it suits only types made of bytes in file order.
    // An array is taken by reference and written whole.
    template <typename T>
    void put(const T& value)
    {
        put_bytes(&value, sizeof value);
    }
    void put_bytes(const void* data, size_t length)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        file_.insert(file_.end(), bytes, bytes + length);
    }
    // The offset must not lie before the current end, since resize would then cut off bytes
    // already written.
    void zero_fill_to(uint32_t offset) { file_.resize(offset, 0); }
    uint32_t offset() const { return static_cast<uint32_t>(file_.size()); }

private:
    std::vector<uint8_t>& file_;
};

} // namespace

// Drops the directory and replaces everything but letters and digits: "build/loader.bin" gives
// "_binary_loader_bin".
std::string symbol_stem(const std::string& raw_image_name)
{
    const auto slash = raw_image_name.find_last_of('/');
    std::string stem = "_binary_" + raw_image_name.substr(slash == std::string::npos ? 0 : slash + 1);
    for (char& c : stem) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold for bytes above 0x7f.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return stem;
}

Result wrap(const std::vector<uint8_t>& raw_image, const std::string& raw_image_name)
{
    if (raw_image.empty()) {
        return {{}, "the raw image is empty"};
    }
    // The loaded segment must end at or below the link address, where startup copies it to.
    if (raw_image.size() > KERNEL_SIZE_LIMIT) {
        return {{}, "the raw image is " + std::to_string(raw_image.size()) + " bytes, more than the " +
                        std::to_string(KERNEL_SIZE_LIMIT) + " between the load address and the link address"};
    }
    // Narrowed only after the limit check, so the length is kept whole.
    const auto length = static_cast<uint32_t>(raw_image.size());
    const uint32_t load_address = LOAD_ADDRESS;

    const std::string stem = symbol_stem(raw_image_name);
    string_table strtab;
    const uint32_t startup_name = strtab.add("startup");
    // The value of this symbol is the length itself, so it is absolute below. The start and end
    // symbols are addresses in the text section, the end being one past the last byte.
    const uint32_t size_name = strtab.add(stem + "_size");
    const uint32_t start_name = strtab.add(stem + "_start");
    const uint32_t end_name = strtab.add(stem + "_end");
    string_table shstrtab;
    const uint32_t symtab_section_name = shstrtab.add(".symtab");
    const uint32_t strtab_section_name = shstrtab.add(".strtab");
    const uint32_t shstrtab_section_name = shstrtab.add(".shstrtab");
    const uint32_t text_section_name = shstrtab.add(".text");

    // Locals first: sh_info of the table names the first global.
    const symbol symbols[] = {
        {},
        {0, load_address, 0, symbol_info(STB_LOCAL, STT_SECTION), 0, section_text},
        {startup_name, load_address, 0, symbol_info(STB_GLOBAL, STT_NOTYPE), 0, section_text},
        {size_name, length, 0, symbol_info(STB_GLOBAL, STT_NOTYPE), 0, SHN_ABS},
        {start_name, load_address, 0, symbol_info(STB_GLOBAL, STT_NOTYPE), 0, section_text},
        {end_name, load_address + length, 0, symbol_info(STB_GLOBAL, STT_NOTYPE), 0, section_text},
    };
    // The null symbol and the section symbol come before it. Another local symbol would have to go
    // ahead of the globals and raise this index.
    constexpr uint32_t first_global_symbol = 2;

    // The symbol table holds 32-bit words and starts on a multiple of 4. The string tables are
    // plain bytes and follow it without padding, so the section headers need aligning again.
    const uint32_t symtab_offset = align4(raw_image_offset + length);
    const uint32_t strtab_offset = symtab_offset + sizeof symbols;
    const uint32_t shstrtab_offset = strtab_offset + strtab.size();
    const uint32_t section_headers_offset = align4(shstrtab_offset + shstrtab.size());

    file_header header{};
    // The eight bytes not listed are zero.
    const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1 /* ELFCLASS32 */, 2 /* ELFDATA2MSB */, EV_CURRENT,
                               0 /* System V */};
    std::memcpy(header.e_ident, ident, sizeof ident);
    header.e_type = ET_EXEC;
    header.e_machine = EM_MIPS;
    header.e_version = EV_CURRENT;
    header.e_entry = load_address;  // startup, the raw image's first byte
    header.e_phoff = sizeof(file_header);
    header.e_shoff = section_headers_offset;
    header.e_flags = 0;
    header.e_ehsize = sizeof(file_header);
    header.e_phentsize = sizeof(program_header);
    header.e_phnum = 1;
    header.e_shentsize = sizeof(section_header);
    header.e_shnum = section_count;
    header.e_shstrndx = section_shstrtab;

    // The segment has no zero-filled part: the BSS lies at link addresses and startup clears it.
    const program_header segment = {PT_LOAD,      raw_image_offset, load_address, load_address,
                                    length,       length,           PF_R | PF_X,  raw_image_offset};

    // The rows must keep the order of the section enumeration, as the symbols, the link to the
    // string table and e_shstrndx refer to sections by those indices.
    const section_header sections[section_count] = {
        {},
        {text_section_name, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, load_address, raw_image_offset, length, 0, 0, 1, 0},
        {symtab_section_name, SHT_SYMTAB, 0, 0, symtab_offset, sizeof symbols, section_strtab, first_global_symbol, 4,
         sizeof(symbol)},
        {strtab_section_name, SHT_STRTAB, 0, 0, strtab_offset, strtab.size(), 0, 0, 1, 0},
        {shstrtab_section_name, SHT_STRTAB, 0, 0, shstrtab_offset, shstrtab.size(), 0, 0, 1, 0},
    };

    Result result;
    file_writer out(result.file);
    out.put(header);
    out.put(segment);
    // The two headers take 52 + 32 = 84 bytes, so the image's offset must be at least that.
    out.zero_fill_to(raw_image_offset);
    out.put_bytes(raw_image.data(), raw_image.size());
    // Adds at most three zero bytes. They lie outside the segment, whose file size is the image's
    // exact length.
    out.zero_fill_to(symtab_offset);
    out.put(symbols);
    out.put_bytes(strtab.bytes().data(), strtab.size());
    out.put_bytes(shstrtab.bytes().data(), shstrtab.size());
    out.zero_fill_to(section_headers_offset);
    out.put(sections);
    return result;
}

} // namespace elf_wrapper
