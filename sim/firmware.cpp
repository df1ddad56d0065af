#include "firmware.h"

#include "big_endian.h"
#include "elf_file.h"
#include "host_files.h"
#include "memory.h"
#include "mips.h"

#include <algorithm>

namespace board {

Firmware::Firmware(uc_engine* uc, const Settings& settings) : uc_(uc), settings_(settings) {}

namespace {

// Garbage for whole words from a word-aligned physical address.
void fill_with_garbage(uint32_t garbage, uint32_t address, uint8_t* bytes, uint32_t length)
{
    for (uint32_t offset = 0; offset < length; offset += 4) {
        store_big_endian_32(&bytes[offset], garbage_word(garbage, address + offset));
    }
}

} // namespace

void Firmware::fill_ram_with_garbage()
{
    std::vector<uint8_t> fill(1u << 20);
    for (uint32_t at = 0; at < settings_.ram_size; at += fill.size()) {
        const uint32_t length = std::min<uint32_t>(fill.size(), settings_.ram_size - at);
        fill_with_garbage(settings_.garbage, at, fill.data(), length);
        uc_mem_write(uc_, at, fill.data(), length);
    }
}

void Firmware::initial_memory(uint32_t address, uint8_t* bytes, uint32_t length) const
{
    fill_with_garbage(settings_.garbage, address, bytes, length);
    for (const Placement& placement : placed_) {
        const uint32_t end = placement.begin + static_cast<uint32_t>(placement.bytes.size());
        const uint32_t from = std::max(address, placement.begin), to = std::min(address + length, end);
        if (from < to) {
            std::copy(placement.bytes.begin() + (from - placement.begin), placement.bytes.begin() + (to - placement.begin),
                      bytes + (from - address));
        }
    }
}

std::string Firmware::check_placement(uint32_t address, uint32_t size, const std::string& what) const
{
    if (!in_unmapped_segment(address)) {
        return what + " at " + hex(address) + " is not in KSEG0 or KSEG1";
    }
    const uint32_t begin = *physical(address);
    if (size > settings_.ram_size || begin > settings_.ram_size - size ||
        (address & (segment_size - 1)) > segment_size - size) {
        return what + " at " + hex(address) + " (" + std::to_string(size) + " bytes) is outside the RAM of " +
               hex(settings_.ram_size) + " bytes";
    }
    return "";
}

void Firmware::place(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t memory_size)
{
    const uint32_t begin = *physical(address);
    std::vector<uint8_t> memory = bytes;
    memory.resize(memory_size, 0);
    uc_mem_write(uc_, begin, memory.data(), memory.size());
    image_.push_back({begin, begin + memory_size});
    placed_.push_back({begin, std::move(memory)});
}

std::string Firmware::load_elf(const std::string& path)
{
    ElfFile file;
    if (std::string error = read_elf(path, file); !error.empty()) {
        return error;
    }
    if (file.type != 2) {
        return path + ": not an executable (ELF type " + std::to_string(file.type) + ")";
    }
    if (file.segments.empty()) {
        return path + ": no loadable segment";
    }
    bool entry_loaded = false;
    for (const ElfSegment& segment : file.segments) {
        if (std::string error = check_placement(segment.address, segment.memory_size, path + ": segment");
            !error.empty()) {
            return error;
        }
        entry_loaded = entry_loaded || (file.entry - segment.address < segment.bytes.size() && segment.bytes.size() >= 4);
    }
    if (!entry_loaded || file.entry % 4 != 0) {
        return path + ": entry " + hex(file.entry) + " is not an instruction of a loaded segment";
    }
    for (const ElfSegment& segment : file.segments) {
        place(segment.address, segment.bytes, segment.memory_size);
    }
    entry_ = file.entry;
    loaded_ = true;
    return "";
}

std::string Firmware::load_raw(const std::string& path, uint32_t address)
{
    std::vector<uint8_t> bytes;
    if (std::string error = host_files::read_file(path, bytes, settings_.ram_size); !error.empty()) {
        return error;
    }
    if (bytes.empty()) {
        return path + ": empty file";
    }
    if (address % 4 != 0) {
        return path + ": load address " + hex(address) + " is not word-aligned";
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (std::string error = check_placement(address, size, path); !error.empty()) {
        return error;
    }
    place(address, bytes, size);
    entry_ = address;
    loaded_ = true;
    return "";
}

bool Firmware::covered(uint32_t begin, uint32_t end) const
{
    for (const Range& range : image_) {
        if (begin < range.end && range.begin < end) {
            return true;
        }
    }
    return false;
}

// The firmware's last steps before the jump: Config and Status as the board was asked to leave
// them (the core takes the bits it can; reads show the board's model of both), then into the image
// with k0 put back to garbage. It uses k0 only; k1 holds the garbage.
std::vector<uint32_t> Firmware::stub_code() const
{
    using namespace mips;
    constexpr unsigned k0 = reg::k0;
    std::vector<uint32_t> code = {
        lui(k0, settings_.config >> 16), ori(k0, k0, settings_.config),
        mtc0(k0, cp0::config),
        lui(k0, settings_.status >> 16), ori(k0, k0, settings_.status),
        mtc0(k0, cp0::status),
        ehb,
        lui(k0, entry_ >> 16), ori(k0, k0, entry_),
        jr(k0),
        or_(k0, reg::k1, reg::zero),  // delay slot
    };
    return code;
}

void Firmware::set_entry_registers()
{
    for (unsigned number = 1; number < 32; ++number) {
        if (number < mips::reg::a0 || number >= mips::reg::a0 + 4) {
            uc_reg_write(uc_, UC_MIPS_REG_0 + static_cast<int>(number), &settings_.garbage);
        }
    }
    for (int i = 0; i < 4; ++i) {
        uc_reg_write(uc_, UC_MIPS_REG_4 + i, &settings_.a[i]);
    }
    uc_reg_write(uc_, UC_MIPS_REG_HI, &settings_.garbage);
    uc_reg_write(uc_, UC_MIPS_REG_LO, &settings_.garbage);
}

// The stub goes low in RAM, above the exception vectors, where the image leaves room; else into the
// top page of RAM.
std::optional<Range> Firmware::prepare_entry()
{
    constexpr uint32_t low_place = 0x1000;
    const std::vector<uint32_t> code = stub_code();
    const uint32_t size = static_cast<uint32_t>(code.size() * 4);
    uint32_t at = low_place;
    if (covered(at, at + size) || at + size > settings_.ram_size) {
        at = settings_.ram_size - page_size;
        if (covered(at, at + size)) {
            return std::nullopt;
        }
    }
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < code.size(); ++i) {
        store_big_endian_32(&bytes[4 * i], code[i]);
    }
    uc_mem_write(uc_, at, bytes.data(), bytes.size());
    placed_.push_back({at, std::move(bytes)});
    set_entry_registers();
    return Range{kseg0 + at, kseg0 + at + size};
}

} // namespace board
