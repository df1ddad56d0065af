#include "board.h"

#include "big_endian.h"
#include "elf_file.h"
#include "host_files.h"
#include "mips.h"

#include <memory_map.h>
#include <uart_registers.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace board {
namespace {

constexpr uint32_t kseg0 = 0x80000000;
constexpr uint32_t kseg1 = 0xa0000000;
constexpr uint32_t segment_size = 0x20000000;
constexpr uint32_t uart_physical = UART_BASE - kseg1;
constexpr uint32_t uart_window = 0x1000;
constexpr uint32_t ram_limit = 0x18000000;  // the SoC's registers start here
constexpr uint32_t page_size = 0x1000;
// Emulation never reaches this address, so only our own stops end it.
constexpr uint64_t never = 0xffffffff;

bool in_unmapped_segment(uint32_t address) { return address >= kseg0 && address - kseg0 < 2 * segment_size; }

// The physical address behind a KSEG0/KSEG1 address; lower addresses are taken as physical already.
std::optional<uint32_t> physical(uint32_t address)
{
    if (address < kseg0) {
        return address;
    }
    if (in_unmapped_segment(address)) {
        return address & (segment_size - 1);
    }
    return std::nullopt;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The firmware's last steps before the jump: Config and Status as the board was asked to leave
// them (only Status is reachable from outside the core), then into the image with k0 put back to
// garbage. It uses k0 only; k1 holds the garbage.
std::vector<uint32_t> firmware_stub(const Settings& settings, uint32_t entry)
{
    constexpr uint32_t lui_k0 = 0x3c1a0000, ori_k0 = 0x375a0000;
    std::vector<uint32_t> code;
    if (settings.config) {
        code.insert(code.end(), {lui_k0 | *settings.config >> 16, ori_k0 | (*settings.config & 0xffff)});
    } else {
        code.insert(code.end(), {
            0x401a8000,  // mfc0 k0, Config
            0x001ad0c2,  // srl k0, k0, 3
            0x001ad0c0,  // sll k0, k0, 3
            0x375a0003,  // ori k0, k0, 3: K0 cacheable, write-back
        });
    }
    code.insert(code.end(), {
        0x409a8000,  // mtc0 k0, Config
        lui_k0 | settings.status >> 16, ori_k0 | (settings.status & 0xffff),
        0x409a6000,  // mtc0 k0, Status
        0x000000c0,  // ehb
        lui_k0 | entry >> 16, ori_k0 | (entry & 0xffff),
        0x03400008,  // jr k0
        0x0360d025,  // or k0, k1, zero (delay slot)
    });
    return code;
}

// The ExcCode that Cause would hold for each of the core's exception numbers, and a name.
struct ExceptionKind {
    int code;  // -1: none (reset, debug and NMI events)
    const char* name;
};

ExceptionKind exception_kind(uint32_t number)
{
    static const ExceptionKind kinds[] = {
        {-1, "reset"}, {-1, "soft reset"}, {-1, "debug single step"}, {-1, "debug interrupt"},
        {-1, "debug data break (load)"}, {-1, "debug data break (store)"}, {-1, "NMI"}, {24, "machine check"},
        {0, "interrupt"}, {23, "watch (deferred)"}, {-1, "debug instruction break"}, {23, "watch (fetch)"},
        {4, "address error (load or fetch)"}, {5, "address error (store)"}, {2, "TLB refill"},
        {6, "bus error (fetch)"}, {-1, "debug breakpoint"}, {8, "syscall"}, {9, "breakpoint"},
        {11, "coprocessor unusable"}, {10, "reserved instruction"}, {12, "integer overflow"}, {13, "trap"},
        {15, "floating point"}, {23, "watch (data)"}, {2, "TLB (load or fetch)"}, {2, "TLB (load or fetch)"},
        {3, "TLB (store)"}, {7, "bus error (data)"}, {25, "thread"}, {22, "MDMX"}, {18, "coprocessor 2"},
        {30, "cache error"}, {26, "DSP disabled"}, {21, "MSA disabled"}, {14, "MSA floating point"},
        {19, "TLB execute inhibit"}, {20, "TLB read inhibit"},
    };
    if (number < sizeof kinds / sizeof kinds[0]) {
        return kinds[number];
    }
    return {-1, "unknown exception"};
}

} // namespace

int exit_status(Stop stop)
{
    switch (stop) {
    case Stop::handoff: return 0;
    case Stop::halt: return 10;
    case Stop::fault: return 11;
    case Stop::exception: return 12;
    case Stop::stop_at: return 13;
    case Stop::budget: return 14;
    case Stop::fence: return 15;
    }
    return 1;
}

const char* stop_name(Stop stop)
{
    switch (stop) {
    case Stop::handoff: return "handoff";
    case Stop::halt: return "halt";
    case Stop::fault: return "fault";
    case Stop::exception: return "exception";
    case Stop::stop_at: return "stop_at";
    case Stop::budget: return "budget";
    case Stop::fence: return "fence";
    }
    return "unknown";
}

std::vector<CacheOp> Report::cache_ops() const
{
    std::vector<CacheOp> ops;
    for (const Event& event : events) {
        if (event.kind == Event::cache) {
            ops.push_back({event.pc, event.op_or_reg, event.value_or_address});
        }
    }
    return ops;
}

std::vector<uint32_t> Report::syncs() const
{
    std::vector<uint32_t> pcs;
    for (const Event& event : events) {
        if (event.kind == Event::sync) {
            pcs.push_back(event.pc);
        }
    }
    return pcs;
}

std::vector<Cp0Write> Report::cp0_writes() const
{
    std::vector<Cp0Write> writes;
    for (const Event& event : events) {
        if (event.kind == Event::cp0_write) {
            writes.push_back({event.pc, event.op_or_reg, event.select, event.value_or_address});
        }
    }
    return writes;
}

struct Board::Impl {
    Settings settings;
    uc_engine* uc = nullptr;
    std::string setup_error;

    // What the firmware loaded.
    bool loaded = false;
    uint32_t entry = 0;
    std::vector<Range> image;  // physical
    std::map<std::string, uint32_t> symbols;
    uint32_t stub = 0;
    uint32_t stub_size = 0;
    bool has_run = false;

    // The run.
    Report report;
    bool stopped = false;
    std::optional<uint32_t> stop_pc;  // where the stopping instruction is, when the core's PC is not it
    uint32_t block_start = 0;
    uint32_t block_end = 0;
    bool block_counted = false;
    uint32_t access_cursor = 0;  // where the next watched access of the block is looked for
    bool ran_at_link = false;
    bool handoff_seen = false;
    std::optional<Range> pending_scan;
    std::optional<uint32_t> restart_at;
    unsigned uart_busy = 0;

    // Which instruction words have been decoded, one bit each, for RAM through KSEG0 and then
    // through KSEG1; code run from anywhere else is remembered by address.
    std::vector<uint64_t> decoded;
    std::unordered_set<uint32_t> decoded_elsewhere;
    std::unordered_set<uint32_t> hooked;
    // Runs per block, keyed by its start (high word) and instruction count (low word).
    std::unordered_map<uint64_t, uint64_t> block_runs;

    explicit Impl(const Settings& s) : settings(s)
    {
        if (settings.ram_size == 0 || settings.ram_size % page_size != 0 || settings.ram_size > ram_limit) {
            setup_error = "RAM size " + hex(settings.ram_size) + " is not a multiple of 4 KiB from 4 KiB to " +
                          hex(ram_limit);
            return;
        }
        uc_err error = uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc);
        if (error == UC_ERR_OK) {
            error = uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_24KC);
        }
        if (error == UC_ERR_OK) {
            error = uc_mem_map(uc, 0, settings.ram_size, UC_PROT_ALL);
        }
        if (error == UC_ERR_OK) {
            error = uc_mmio_map(uc, uart_physical, uart_window, on_uart_read, this, on_uart_write, this);
        }
        if (error != UC_ERR_OK) {
            setup_error = std::string("cannot set up the emulator: ") + uc_strerror(error);
            return;
        }
        // Garbage everywhere, so that nothing relies on zeros it was not given.
        std::vector<uint8_t> fill(1u << 20);
        for (size_t i = 0; i < fill.size(); ++i) {
            fill[i] = static_cast<uint8_t>(settings.garbage >> (24 - 8 * (i % 4)));
        }
        for (uint32_t at = 0; at < settings.ram_size; at += fill.size()) {
            uc_mem_write(uc, at, fill.data(), std::min<size_t>(fill.size(), settings.ram_size - at));
        }
        decoded.assign(2 * (settings.ram_size / 4) / 64, 0);
    }

    ~Impl()
    {
        if (uc) {
            uc_close(uc);
        }
    }

    // Loading.

    std::string check_placement(uint32_t address, uint32_t size, const std::string& what) const
    {
        if (!in_unmapped_segment(address)) {
            return what + " at " + hex(address) + " is not in KSEG0 or KSEG1";
        }
        const uint32_t begin = *physical(address);
        if (size > settings.ram_size || begin > settings.ram_size - size ||
            (address & (segment_size - 1)) > segment_size - size) {
            return what + " at " + hex(address) + " (" + std::to_string(size) + " bytes) is outside the RAM of " +
                   hex(settings.ram_size) + " bytes";
        }
        return "";
    }

    void place(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t memory_size)
    {
        const uint32_t begin = *physical(address);
        uc_mem_write(uc, begin, bytes.data(), bytes.size());
        if (memory_size > bytes.size()) {
            const std::vector<uint8_t> zeros(memory_size - bytes.size(), 0);
            uc_mem_write(uc, begin + bytes.size(), zeros.data(), zeros.size());
        }
        image.push_back({begin, begin + memory_size});
    }

    std::string load_elf(const std::string& path)
    {
        if (!setup_error.empty()) {
            return setup_error;
        }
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
            entry_loaded = entry_loaded ||
                           (file.entry - segment.address < segment.bytes.size() && segment.bytes.size() >= 4);
        }
        if (!entry_loaded || file.entry % 4 != 0) {
            return path + ": entry " + hex(file.entry) + " is not an instruction of a loaded segment";
        }
        for (const ElfSegment& segment : file.segments) {
            place(segment.address, segment.bytes, segment.memory_size);
        }
        entry = file.entry;
        loaded = true;
        return "";
    }

    std::string load_raw(const std::string& path, uint32_t address)
    {
        if (!setup_error.empty()) {
            return setup_error;
        }
        std::vector<uint8_t> bytes;
        if (std::string error = host_files::read_file(path, bytes); !error.empty()) {
            return error;
        }
        if (bytes.empty()) {
            return path + ": empty file";
        }
        if (address % 4 != 0) {
            return path + ": load address " + hex(address) + " is not word-aligned";
        }
        if (bytes.size() > segment_size) {
            return path + ": larger than the RAM";
        }
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        if (std::string error = check_placement(address, size, path); !error.empty()) {
            return error;
        }
        place(address, bytes, size);
        entry = address;
        loaded = true;
        return "";
    }

    std::string load_symbols(const std::string& path)
    {
        ElfFile file;
        if (std::string error = read_elf(path, file); !error.empty()) {
            return error;
        }
        if (file.symbols.empty()) {
            return path + ": no symbols";
        }
        symbols.insert(file.symbols.begin(), file.symbols.end());
        return "";
    }

    // The firmware stub goes below the load address where the image leaves room, else at the top of RAM.
    bool covered(uint32_t begin, uint32_t end) const
    {
        for (const Range& range : image) {
            if (begin < range.end && range.begin < end) {
                return true;
            }
        }
        return false;
    }

    bool place_stub()
    {
        const std::vector<uint32_t> code = firmware_stub(settings, entry);
        stub_size = static_cast<uint32_t>(code.size() * 4);
        uint32_t at = 0x1000;
        if (covered(at, at + stub_size) || at + stub_size > settings.ram_size) {
            at = settings.ram_size - page_size;
            if (covered(at, at + stub_size)) {
                return false;
            }
        }
        std::vector<uint8_t> bytes;
        for (uint32_t word : code) {
            bytes.insert(bytes.end(), {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)});
        }
        uc_mem_write(uc, at, bytes.data(), bytes.size());
        stub = kseg0 + at;
        return true;
    }

    // Registers.

    uint32_t reg(int id) const
    {
        uint32_t value = 0;
        uc_reg_read(uc, id, &value);
        return value;
    }

    uint32_t gpr(unsigned number) const { return reg(UC_MIPS_REG_0 + static_cast<int>(number)); }

    Registers registers(uint32_t pc) const
    {
        Registers r;
        r.pc = pc;
        for (int i = 0; i < 4; ++i) {
            r.a[i] = gpr(4 + i);
        }
        r.sp = gpr(29);
        r.ra = gpr(31);
        r.status = reg(UC_MIPS_REG_CP0_STATUS);
        return r;
    }

    uint32_t word_at(uint32_t address) const
    {
        uint8_t bytes[4] = {};
        uc_mem_read(uc, address, bytes, 4);
        return load_big_endian_32(bytes);
    }

    // The core keeps its PC at the start of the block during the block, so a watched access (UART,
    // fence, fault) is put down to its instruction by decoding the block: the next load or store,
    // after the one found last, whose effective address with the registers as they are now is the
    // one accessed. Accesses run in program order, so two alike in one block are told apart. The
    // address as the program used it goes to `used`, when the instruction is found.
    uint32_t locate_access(uint32_t address, bool write, bool physical_match, uint32_t* used = nullptr)
    {
        for (uint32_t pc = std::max(access_cursor, block_start); pc < block_end; pc += 4) {
            const mips::Access access = mips::memory_access(word_at(pc));
            if (!access.valid || access.write != write) {
                continue;
            }
            uint32_t effective = gpr(access.base) + static_cast<uint32_t>(access.offset);
            uint32_t target = address;
            if (physical_match) {
                effective &= segment_size - 1;
                target &= segment_size - 1;
            }
            if (access.partial ? (effective & ~3u) == (target & ~3u) : target - effective < access.size) {
                if (used) {
                    *used = gpr(access.base) + static_cast<uint32_t>(access.offset);
                }
                access_cursor = pc + 4;
                return pc;
            }
        }
        return block_start;
    }

    // Exceptions found when a block is translated (syscall, break, reserved or unusable instructions)
    // end the block; the others are found by decoding it, like accesses. Fetch errors have no
    // instruction of their own.
    std::optional<uint32_t> locate_exception(int code) const
    {
        if (code >= 8 && code <= 11) {
            return block_end - 4;
        }
        for (uint32_t pc = block_start; pc < block_end; pc += 4) {
            const uint32_t word = word_at(pc);
            const mips::Access access = mips::memory_access(word);
            const uint32_t effective = gpr(access.base) + static_cast<uint32_t>(access.offset);
            switch (code) {
            case 2: case 3:  // TLB: a mapped address
                if (access.valid && access.write == (code == 3) && !in_unmapped_segment(effective)) {
                    return pc;
                }
                break;
            case 4: case 5:  // address error: misaligned
                if (access.valid && access.write == (code == 5) && !access.partial && effective % access.size != 0) {
                    return pc;
                }
                break;
            case 12:
                if (mips::overflows(word, gpr(mips::rs(word)), gpr(mips::rt(word)))) {
                    return pc;
                }
                break;
            case 13:
                if (mips::is_trap(word)) {
                    return pc;
                }
                break;
            default:
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Stops.

    void stop(Stop reason, std::optional<uint32_t> pc, std::string message)
    {
        if (stopped) {
            return;
        }
        stopped = true;
        report.stop = reason;
        report.message = std::move(message);
        stop_pc = pc;
        uc_emu_stop(uc);
    }

    // The bit of an instruction word in `decoded`, if it is in RAM through KSEG0 or KSEG1.
    std::optional<uint32_t> decoded_bit(uint32_t address) const
    {
        const uint32_t offset = address - kseg0;
        const uint32_t in_segment = offset & (segment_size - 1);
        if (offset >= 2 * segment_size || in_segment >= settings.ram_size) {
            return std::nullopt;
        }
        return (offset >> 29) * (settings.ram_size / 4) + in_segment / 4;
    }

    bool is_decoded(uint32_t address) const
    {
        if (const std::optional<uint32_t> bit = decoded_bit(address)) {
            return decoded[*bit / 64] >> (*bit % 64) & 1;
        }
        return decoded_elsewhere_has(address);
    }

    [[gnu::noinline]] bool decoded_elsewhere_has(uint32_t address) const
    {
        return decoded_elsewhere.count(address) != 0;
    }

    void mark_decoded(uint32_t address, bool value)
    {
        if (const std::optional<uint32_t> bit = decoded_bit(address)) {
            const uint64_t mask = uint64_t(1) << (*bit % 64);
            decoded[*bit / 64] = value ? decoded[*bit / 64] | mask : decoded[*bit / 64] & ~mask;
        } else if (value) {
            decoded_elsewhere.insert(address);
        } else {
            decoded_elsewhere.erase(address);
        }
    }

    void add_code_hook(uint32_t address)
    {
        if (!hooked.insert(address).second) {
            return;
        }
        uc_hook hook;
        uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, address, address);
    }

    // Decodes a block that is about to run for the first time and hooks the instructions that matter.
    // The block is translated again afterwards, with the hooks in it.
    void decode_block(Range block)
    {
        for (uint32_t pc = block.begin; pc < block.end; pc += 4) {
            mark_decoded(pc, true);
            const uint32_t word = word_at(pc);
            if (mips::is_cache(word) || mips::is_sync(word) || mips::is_mtc0(word) ||
                mips::is_branch_to_self(word, pc)) {
                add_code_hook(pc);
            }
        }
        uc_ctl_remove_cache(uc, uint64_t(block.begin), uint64_t(block.end));
    }

    // Hooks.

    // Runs before every block: keep it short, it is the only hook on the hot path.
    static void on_block(uc_engine*, uint64_t address, uint32_t size, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        const uint32_t start = static_cast<uint32_t>(address);
        if (b.stopped || start - b.stub < b.stub_size) {
            return;
        }
        // The block before this one ran to its end.
        b.block_counted = false;
        b.access_cursor = start;
        if (!b.is_decoded(start) || !b.is_decoded(start + size - 4)) {
            b.request_decoding(start, size);
            return;
        }
        const uint64_t count = b.report.instructions + size / 4;
        if (count > b.settings.budget) {
            b.stop_for_budget(start);
            return;
        }
        b.report.instructions = count;
        if (b.settings.profile_blocks) {
            ++b.block_runs[uint64_t(start) << 32 | size / 4];
        }
        b.block_start = start;
        b.block_end = start + size;
        b.block_counted = true;
        b.ran_at_link |= start - LINK_ADDRESS < b.settings.ram_size;
    }

    // The block hook's rare ways out, kept out of its way.
    [[gnu::noinline]] void request_decoding(uint32_t start, uint32_t size)
    {
        pending_scan = Range{start, start + size};
        uc_emu_stop(uc);
    }

    [[gnu::noinline]] void stop_for_budget(uint32_t start)
    {
        stop(Stop::budget, start, "instruction budget of " + std::to_string(settings.budget) + " ran out at " + hex(start));
    }

    static void on_code(uc_engine*, uint64_t address, uint32_t, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        const uint32_t pc = static_cast<uint32_t>(address);
        if (b.stopped) {
            return;
        }
        if (pc == LOAD_ADDRESS && b.ran_at_link && !b.handoff_seen) {
            b.handoff_seen = true;
            b.report.at_handoff = b.registers(pc);
            if (b.settings.stop_at_handoff) {
                b.stop(Stop::handoff, pc, "hand-off to the kernel at " + hex(pc));
                return;
            }
            // The kernel now runs where the image was loaded: what was decoded there is stale.
            for (uint32_t word = LOAD_ADDRESS; word < LINK_ADDRESS; word += 4) {
                b.mark_decoded(word, false);
                b.mark_decoded(word + (kseg1 - kseg0), false);
            }
            b.restart_at = pc;
            uc_emu_stop(b.uc);
            return;
        }
        if (b.settings.stop_at && pc == *b.settings.stop_at) {
            b.stop(Stop::stop_at, pc, "reached the stop address " + hex(pc));
            return;
        }
        // The code may have changed since the block was decoded: judge the instruction that is there now.
        const uint32_t word = b.word_at(pc);
        if (mips::is_branch_to_self(word, pc)) {
            b.stop(Stop::halt, pc, "halted at " + hex(pc));
        } else if (mips::is_cache(word)) {
            const uint32_t target = b.gpr(mips::rs(word)) + static_cast<uint32_t>(mips::offset(word));
            b.report.events.push_back({Event::cache, pc, mips::cache_op(word), 0, target});
        } else if (mips::is_sync(word)) {
            b.report.events.push_back({Event::sync, pc, 0, 0, 0});
        } else if (mips::is_mtc0(word)) {
            const uint32_t value = b.gpr(mips::rt(word));
            b.report.events.push_back({Event::cp0_write, pc, mips::rd(word), mips::mtc0_select(word), value});
        }
    }

    static void on_interrupt(uc_engine*, uint32_t number, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        const ExceptionKind kind = exception_kind(number);
        b.report.cause = kind.code < 0 ? 0 : static_cast<uint32_t>(kind.code);
        const std::optional<uint32_t> pc = b.locate_exception(kind.code);
        const std::string where = pc ? " at " + hex(*pc) : " in the block at " + hex(b.block_start);
        b.stop(Stop::exception, pc,
               std::string(kind.name) + " exception (ExcCode " + std::to_string(kind.code) + ")" + where);
    }

    static bool on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        const uint32_t target = static_cast<uint32_t>(address);
        b.report.fault_address = target;
        if (type == UC_MEM_FETCH_UNMAPPED) {
            b.stop(Stop::fault, target, "instruction fetch from " + hex(target) + ", outside RAM");
        } else {
            const bool write = type == UC_MEM_WRITE_UNMAPPED;
            const uint32_t pc = b.locate_access(target, write, false);
            b.stop(Stop::fault, pc,
                   std::string(write ? "write to " : "read of ") + hex(target) + ", outside RAM and the UART, at " +
                       hex(pc));
        }
        return false;
    }

    static void on_fenced_write(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        if (b.stopped) {
            return;
        }
        const uint32_t target = static_cast<uint32_t>(address);
        const uint32_t pc = b.locate_access(target, true, false);
        b.report.fence_hit = FenceHit{pc, target};
        // The core ends the run right after the write: the next instruction has not run.
        b.stop(Stop::fence, pc + 4, "write to the fenced address " + hex(target) + " at " + hex(pc));
    }

    // Every UART access is located, so that the cursor passes the good ones too. An access through
    // KSEG0 works here, as the board keeps no cache, but on the board it would stay in the data
    // cache and never reach the device: it is served and recorded.
    void uart_access(uint32_t offset, unsigned size, bool write, std::string problem)
    {
        uint32_t used = kseg1 + uart_physical + offset;
        const uint32_t pc = locate_access(uart_physical + offset, write, true, &used);
        if (problem.empty() && used - kseg0 < segment_size) {
            problem = "cached access through KSEG0";
        }
        if (!problem.empty()) {
            report.uart_violations.push_back({pc, offset, size, write, std::move(problem)});
        }
    }

    static std::string access_problem(uint64_t offset, unsigned size, uint32_t expected)
    {
        if (size != 4) {
            return std::to_string(size) + "-byte access";
        }
        if (offset != expected) {
            char text[32];
            std::snprintf(text, sizeof text, "register 0x%02x", static_cast<unsigned>(offset));
            return text;
        }
        return "";
    }

    static uint64_t on_uart_read(uc_engine*, uint64_t offset, unsigned size, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        std::string problem = access_problem(offset, size, UART_LSR);
        const bool bad = !problem.empty();
        b.uart_access(static_cast<uint32_t>(offset), size, false, std::move(problem));
        if (bad) {
            return 0;
        }
        ++b.report.lsr_reads;
        if (b.uart_busy > 0) {
            --b.uart_busy;
            return 0;
        }
        return UART_LSR_THRE | 0x40;  // holding register and shift register empty
    }

    static void on_uart_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        std::string problem = access_problem(offset, size, UART_THR);
        if (problem.empty() && b.uart_busy > 0) {
            problem = "store while busy";
        }
        b.uart_access(static_cast<uint32_t>(offset), size, true, std::move(problem));
        // A narrow store into the holding register's word still sends its byte.
        if (offset >= 4) {
            return;
        }
        b.report.serial.push_back(static_cast<char>(value & 0xff));
        b.uart_busy = b.settings.uart_busy_reads;
    }

    // The run.

    void add_hooks()
    {
        uc_hook hook;
        uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0);
        uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0);
        uc_hook_add(uc, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), this, 1, 0);
        // A fenced range is watched through both windows onto the same memory.
        for (const Range& range : settings.write_fence) {
            const std::optional<uint32_t> begin = physical(range.begin);
            if (!begin || range.end <= range.begin) {
                continue;
            }
            const uint32_t length = range.end - range.begin;
            for (uint32_t window : {kseg0, kseg1}) {
                uc_hook_add(uc, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_fenced_write), this,
                            uint64_t(window + *begin), uint64_t(window + *begin + length - 1));
            }
        }
        add_code_hook(LOAD_ADDRESS);
        if (settings.stop_at) {
            add_code_hook(*settings.stop_at);
        }
    }

    void set_entry_registers()
    {
        for (int number = 1; number < 32; ++number) {
            if (number < 4 || number > 7) {
                uc_reg_write(uc, UC_MIPS_REG_0 + number, &settings.garbage);
            }
        }
        for (int i = 0; i < 4; ++i) {
            uc_reg_write(uc, UC_MIPS_REG_4 + i, &settings.a[i]);
        }
        uc_reg_write(uc, UC_MIPS_REG_HI, &settings.garbage);
        uc_reg_write(uc, UC_MIPS_REG_LO, &settings.garbage);
    }

    Report run()
    {
        Report refused;
        refused.stop = Stop::fault;
        if (has_run || !loaded) {
            refused.message = has_run ? "the board has run already" : "no image loaded";
            return refused;
        }
        has_run = true;
        if (!place_stub()) {
            refused.message = "the image leaves no room for the firmware's last instructions";
            return refused;
        }
        add_hooks();
        set_entry_registers();

        uint32_t pc = stub;
        for (;;) {
            pending_scan.reset();
            restart_at.reset();
            const uc_err error = uc_emu_start(uc, pc, never, 0, 0);
            const uint32_t now = stop_pc.value_or(reg(UC_MIPS_REG_PC));
            // The block that was cut short counted whole: take off what did not run.
            if (block_counted && now >= block_start && now < block_end) {
                report.instructions -= (block_end - now) / 4;
                if (settings.profile_blocks) {
                    --block_runs[uint64_t(block_start) << 32 | (block_end - block_start) / 4];
                    if (now > block_start) {
                        ++block_runs[uint64_t(block_start) << 32 | (now - block_start) / 4];
                    }
                }
            }
            block_counted = false;
            if (pending_scan) {
                decode_block(*pending_scan);
                pc = pending_scan->begin;
                continue;
            }
            if (restart_at) {
                pc = *restart_at;
                continue;
            }
            if (!stopped) {
                // The core gave up without one of our stops, e.g. on an exception without a number.
                stop(Stop::exception, now, std::string("emulation ended: ") + uc_strerror(error) + " at " + hex(now));
            }
            report.at_stop = registers(now);
            for (const auto& [key, runs] : block_runs) {
                if (runs != 0) {
                    report.profile.push_back({uint32_t(key >> 32), uint32_t(key), runs});
                }
            }
            std::sort(report.profile.begin(), report.profile.end(),
                      [](const BlockRuns& a, const BlockRuns& b) { return a.begin < b.begin; });
            return report;
        }
    }
};

Board::Board(const Settings& settings) : impl_(new Impl(settings)) {}

Board::~Board() { delete impl_; }

std::string Board::load_elf(const std::string& path) { return impl_->load_elf(path); }

std::string Board::load_raw(const std::string& path, uint32_t address) { return impl_->load_raw(path, address); }

std::string Board::load_symbols(const std::string& path) { return impl_->load_symbols(path); }

std::optional<uint32_t> Board::symbol(const std::string& name) const
{
    const auto found = impl_->symbols.find(name);
    if (found == impl_->symbols.end()) {
        return std::nullopt;
    }
    return found->second;
}

Report Board::run() { return impl_->run(); }

std::vector<uint8_t> Board::read_memory(uint32_t address, uint32_t length) const
{
    const std::optional<uint32_t> begin = physical(address);
    if (!impl_->setup_error.empty() || !begin || length > impl_->settings.ram_size ||
        *begin > impl_->settings.ram_size - length) {
        return {};
    }
    std::vector<uint8_t> bytes(length);
    uc_mem_read(impl_->uc, *begin, bytes.data(), length);
    return bytes;
}

uint32_t Board::read_word(uint32_t address) const
{
    const std::vector<uint8_t> bytes = read_memory(address, 4);
    return bytes.size() == 4 ? load_big_endian_32(bytes.data()) : 0;
}

} // namespace board
