#include "elf_file.h"

#include "big_endian.h"
#include "host_files.h"

namespace board {
namespace {

constexpr uint16_t elf_executable = 2;
constexpr uint16_t machine_mips = 8;
constexpr uint32_t program_load = 1;
constexpr uint32_t section_symbols = 2;
constexpr size_t header_size = 52;
constexpr size_t program_header_size = 32;
constexpr size_t section_header_size = 40;
constexpr size_t symbol_size = 16;

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    bool has(uint64_t offset, uint64_t length) const { return offset + length <= bytes_.size(); }
    uint16_t half(size_t offset) const { return load_big_endian_16(&bytes_[offset]); }
    uint32_t word(size_t offset) const { return load_big_endian_32(&bytes_[offset]); }

private:
    const std::vector<uint8_t>& bytes_;
};

// Symbols of the first symbol table, with names from its linked string table. A broken table is an
// error: a wrong address for a stop would be worse than none.
std::string read_symbols(const std::vector<uint8_t>& bytes, const Reader& in, ElfFile& file)
{
    const uint32_t table = in.word(32);
    const uint16_t entry_size = in.half(46);
    const uint16_t count = in.half(48);
    if (table == 0 || count == 0) {
        return "";
    }
    if (entry_size != section_header_size || !in.has(table, uint64_t(count) * section_header_size)) {
        return "a truncated section header table";
    }
    for (unsigned index = 0; index < count; ++index) {
        const size_t header = table + index * section_header_size;
        if (in.word(header + 4) != section_symbols) {
            continue;
        }
        const uint32_t offset = in.word(header + 16);
        const uint32_t size = in.word(header + 20);
        const uint32_t link = in.word(header + 24);
        // The link is an index into the section headers; keeping it below count means that its
        // header lies in the table already checked above.
        if (!in.has(offset, size) || link >= count) {
            return "a truncated symbol table";
        }
        const size_t strings_header = table + link * section_header_size;
        const uint32_t strings = in.word(strings_header + 16);
        const uint32_t strings_size = in.word(strings_header + 20);
        if (!in.has(strings, strings_size)) {
            return "a truncated string table";
        }
        // Takes whole 16-byte entries only: a size of 40 gives two symbols and leaves the last 8
        // bytes unread.
        for (size_t symbol = offset; symbol + symbol_size <= offset + size; symbol += symbol_size) {
            const uint32_t name = in.word(symbol);
            if (name == 0) {
                continue;
            }
            if (name >= strings_size) {
                return "a symbol name outside its string table";
            }
            const char* text = reinterpret_cast<const char*>(bytes.data() + strings + name);
            // The name ends here if no NUL comes first: with a string table of 20 bytes and a name
            // at 15, at most 5 characters are taken.
            const size_t limit = strings_size - name;
            size_t length = 0;
            while (length < limit && text[length] != '\0') {
                ++length;
            }
            // emplace leaves an existing key alone, so of two symbols with the same name the
            // earlier entry's address stays.
            file.symbols.emplace(std::string(text, length), in.word(symbol + 4));
        }
        return "";
    }
    return "";
}

// Far more than the executable of any image for the board, whose RAM is at most 512 MiB, with its
// symbols: a larger file is no image of ours and is not read.
constexpr uint64_t largest_file = uint64_t(1) << 30;

} // namespace

std::string read_elf(const std::string& path, ElfFile& file)
{
    std::vector<uint8_t> bytes;
    if (std::string error = host_files::read_file(path, bytes, largest_file); !error.empty()) {
        return error;
    }
    const Reader in(bytes);
    auto fail = [&](const std::string& what) { return path + ": " + what; };
    if (!in.has(0, header_size)) {
        return fail(bytes.empty() ? "empty file" : "truncated ELF header");
    }
    if (bytes[0] != 0x7f || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F') {
        return fail("not an ELF file");
    }
    if (bytes[4] != 1 || bytes[5] != 2 || bytes[6] != 1) {
        return fail("not a 32-bit big-endian ELF file");
    }
    if (in.half(18) != machine_mips) {
        return fail("not a MIPS ELF file");
    }
    file = ElfFile{};
    file.type = in.half(16);
    file.entry = in.word(24);

    const uint32_t programs = in.word(28);
    const uint16_t program_entry_size = in.half(42);
    const uint16_t program_count = in.half(44);
    if (program_count != 0) {
        if (program_entry_size != program_header_size ||
            !in.has(programs, uint64_t(program_count) * program_header_size)) {
            return fail("truncated program header table");
        }
    }
    for (unsigned index = 0; index < program_count; ++index) {
        const size_t header = programs + index * program_header_size;
        if (in.word(header) != program_load) {
            continue;
        }
        const uint32_t offset = in.word(header + 4);
        const uint32_t address = in.word(header + 8);
        const uint32_t file_size = in.word(header + 16);
        const uint32_t memory_size = in.word(header + 20);
        if (!in.has(offset, file_size)) {
            return fail("truncated: a loadable segment runs past the end of the file");
        }
        if (file_size > memory_size) {
            return fail("a loadable segment holds more file bytes than memory bytes");
        }
        file.segments.push_back({address, memory_size,
                                 std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + file_size)});
    }
    if (std::string error = read_symbols(bytes, in, file); !error.empty()) {
        return fail(error);
    }
    return "";
}

} // namespace board
