// The run loop and its stops: the emulated core, the hooks through which the board's parts see it,
// and the reasons a run ends. The parts: the boot firmware (firmware.cpp), the block tracker
// (block_tracker.cpp) and the UART (uart.cpp).
#include "board.h"

#include "big_endian.h"
#include "block_tracker.h"
#include "cache_model.h"
#include "elf_file.h"
#include "firmware.h"
#include "memory.h"
#include "mips.h"
#include "uart.h"

#include <memory_map.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace board {
namespace {

// Emulation never reaches this address, so only our own stops end it.
constexpr uint64_t never = 0xffffffff;

// The ExcCode that Cause would hold for each of Unicorn's exception numbers, and a name.
struct ExceptionKind {
    int code;  // -1: none (reset, debug and NMI events)
    const char* name;
};

ExceptionKind exception_kind(uint32_t number)
{
    using namespace mips::exc;
    static const ExceptionKind kinds[] = {
        {-1, "reset"}, {-1, "soft reset"}, {-1, "debug single step"}, {-1, "debug interrupt"},
        {-1, "debug data break (load)"}, {-1, "debug data break (store)"}, {-1, "NMI"},
        {machine_check, "machine check"}, {interrupt, "interrupt"}, {watch, "watch (deferred)"},
        {-1, "debug instruction break"}, {watch, "watch (fetch)"}, {address_load, "address error (load or fetch)"},
        {address_store, "address error (store)"}, {tlb_load, "TLB refill"}, {bus_fetch, "bus error (fetch)"},
        {-1, "debug breakpoint"}, {syscall, "syscall"}, {breakpoint, "breakpoint"},
        {coprocessor_unusable, "coprocessor unusable"}, {reserved_instruction, "reserved instruction"},
        {overflow, "integer overflow"}, {trap, "trap"}, {floating_point, "floating point"}, {watch, "watch (data)"},
        {tlb_load, "TLB (load or fetch)"}, {tlb_load, "TLB (load or fetch)"}, {tlb_store, "TLB (store)"},
        {bus_data, "bus error (data)"}, {thread, "thread"}, {mdmx, "MDMX"}, {coprocessor_2, "coprocessor 2"},
        {cache_error, "cache error"}, {dsp_disabled, "DSP disabled"}, {msa_disabled, "MSA disabled"},
        {msa_floating_point, "MSA floating point"}, {tlb_execute_inhibit, "TLB execute inhibit"},
        {tlb_read_inhibit, "TLB read inhibit"},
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
    case Stop::stale_cache: return 16;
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
    case Stop::stale_cache: return "stale_cache";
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
    std::optional<Firmware> firmware;
    std::optional<BlockTracker> blocks;
    std::optional<CacheModel> cache;
    Uart uart;
    std::map<std::string, uint32_t> symbols;
    Range stub{0, 0};
    bool has_run = false;

    // The run.
    Report report;
    bool stopped = false;
    std::optional<uint32_t> stop_pc;  // where the stopping instruction is, when the core's PC is not it
    uint32_t access_cursor = 0;       // where the next watched access of the block is looked for
    bool ran_at_link = false;
    bool handoff_seen = false;
    std::optional<Range> pending_scan;
    std::optional<uint32_t> restart_at;
    // Status and Config as the program sees them, and a read of one that waits for its register.
    uint32_t status, config;
    unsigned pending_read_register = 0;  // 0: none
    uint32_t pending_read_value = 0;
    // A stale instruction that a decoded block will reach.
    std::optional<CacheModel::Stale> stale_fetch;
    // The watched and fenced ranges, physical, end exclusive.
    std::vector<Range> watched, fenced;

    explicit Impl(const Settings& s)
        : settings(s), uart(s.uart_busy_reads), status(s.status), config(s.config),
          watched(physical_ranges(s.watch_stores)), fenced(physical_ranges(s.write_fence))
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
        firmware.emplace(uc, settings);
        firmware->fill_ram_with_garbage();
        blocks.emplace(uc, settings, on_code, this);
        if (settings.cache_model) {
            cache.emplace(uc, *firmware, settings.ram_size);
        }
    }

    ~Impl()
    {
        if (uc) {
            uc_close(uc);
        }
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

    static std::vector<Range> physical_ranges(const std::vector<Range>& ranges)
    {
        std::vector<Range> result;
        for (const Range& range : ranges) {
            if (const std::optional<uint32_t> begin = physical(range.begin); begin && range.end > range.begin) {
                result.push_back({*begin, *begin + (range.end - range.begin)});
            }
        }
        return result;
    }

    static bool holds(const std::vector<Range>& ranges, uint32_t address)
    {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const Range& range) { return address - range.begin < range.end - range.begin; });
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
        for (unsigned i = 0; i < 4; ++i) {
            r.a[i] = gpr(mips::reg::a0 + i);
        }
        r.sp = gpr(mips::reg::sp);
        r.ra = gpr(mips::reg::ra);
        r.status = status;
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
        const Range block = blocks->block();
        for (uint32_t pc = std::max(access_cursor, block.begin); pc < block.end; pc += 4) {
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
        return block.begin;
    }

    // Exceptions found when a block is translated (syscall, break, reserved or unusable instructions)
    // end the block; the others are found by decoding it, like accesses. Fetch errors have no
    // instruction of their own.
    std::optional<uint32_t> locate_exception(int code) const
    {
        using namespace mips::exc;
        const Range block = blocks->block();
        if (code >= syscall && code <= coprocessor_unusable) {
            return block.end - 4;
        }
        for (uint32_t pc = block.begin; pc < block.end; pc += 4) {
            const uint32_t word = word_at(pc);
            const mips::Access access = mips::memory_access(word);
            const uint32_t effective = gpr(access.base) + static_cast<uint32_t>(access.offset);
            switch (code) {
            case tlb_load: case tlb_store:  // a mapped address
                if (access.valid && access.write == (code == tlb_store) && !in_unmapped_segment(effective)) {
                    return pc;
                }
                break;
            case address_load: case address_store:  // misaligned
                if (access.valid && access.write == (code == address_store) && !access.partial &&
                    effective % access.size != 0) {
                    return pc;
                }
                break;
            case overflow:
                if (mips::overflows(word, gpr(mips::rs(word)), gpr(mips::rt(word)))) {
                    return pc;
                }
                break;
            case trap:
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

    // Hooks.

    // Runs before every block: keep it short, it is the only hook on the hot path.
    static void on_block(uc_engine*, uint64_t address, uint32_t size, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        if (b.pending_read_register != 0) {
            b.finish_cp0_read();
        }
        const uint32_t start = static_cast<uint32_t>(address);
        if (b.stopped || start - b.stub.begin < b.stub.end - b.stub.begin) {
            return;
        }
        b.blocks->leave();
        b.access_cursor = start;
        if (!b.blocks->is_decoded(start, size)) {
            b.request_decoding(start, size);
            return;
        }
        if (b.blocks->instructions() + size / 4 > b.settings.budget) {
            b.stop_for_budget(start);
            return;
        }
        if (!b.ran_at_link && start - LINK_ADDRESS < b.settings.ram_size) {
            if (b.moved_image_is_stale(start)) {
                return;
            }
            b.ran_at_link = true;
        }
        b.blocks->enter(start, size);
    }

    // The block hook's rare ways out, kept out of its way.
    [[gnu::noinline]] void request_decoding(uint32_t start, uint32_t size)
    {
        pending_scan = Range{start, start + size};
        uc_emu_stop(uc);
    }

    // The program first runs at the link address: the image it moved there from the load address
    // must be in memory and not stale for fetch, line by line.
    [[gnu::noinline]] bool moved_image_is_stale(uint32_t start)
    {
        if (!cache) {
            return false;
        }
        for (const Range& placed : firmware->image()) {
            if (placed.begin != LOAD_ADDRESS - kseg0) {
                continue;
            }
            const uint32_t end = LINK_ADDRESS + (placed.end - placed.begin);
            if (const std::optional<CacheModel::Stale> stale = cache->unsettled_line({LINK_ADDRESS, end})) {
                stop_stale(start, "first run at the link address (" + hex(start) + ") with the moved image stale: " +
                                      stale->why(), stale->line);
                return true;
            }
        }
        return false;
    }

    void stop_stale(uint32_t pc, std::string message, const StaleLine& line)
    {
        report.stale_line = line;
        stop(Stop::stale_cache, pc, std::move(message));
    }

    [[gnu::noinline]] void stop_for_budget(uint32_t start)
    {
        stop(Stop::budget, start, "instruction budget of " + std::to_string(settings.budget) + " ran out at " + hex(start));
    }

    // An mfc0 of Status or Config has run: its register gets the modelled value in place of the core's.
    [[gnu::noinline]] void finish_cp0_read()
    {
        const uint32_t value = pending_read_value;
        uc_reg_write(uc, UC_MIPS_REG_0 + static_cast<int>(pending_read_register), &value);
        pending_read_register = 0;
    }

    static void on_code(uc_engine*, uint64_t address, uint32_t, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        const uint32_t pc = static_cast<uint32_t>(address);
        if (b.pending_read_register != 0) {
            b.finish_cp0_read();
        }
        if (b.stopped) {
            return;
        }
        if (pc == LOAD_ADDRESS && b.ran_at_link && !b.handoff_seen) {
            b.handoff_seen = true;
            b.report.at_handoff = b.registers(pc);
            if (b.cache) {
                if (const std::optional<CacheModel::Stale> stale = b.cache->unsettled_line({LOAD_ADDRESS, LINK_ADDRESS})) {
                    b.stop_stale(pc, "hand-off to the kernel at " + hex(pc) + " with a stale line: " + stale->why(),
                                 stale->line);
                    return;
                }
            }
            if (b.settings.stop_at_handoff) {
                b.stop(Stop::handoff, pc, "hand-off to the kernel at " + hex(pc));
                return;
            }
            // The kernel now runs where the image was loaded: what was decoded there is stale.
            b.blocks->forget({LOAD_ADDRESS, LINK_ADDRESS});
            b.restart_at = pc;
            uc_emu_stop(b.uc);
            return;
        }
        if (b.stale_fetch && pc == b.stale_fetch->address) {
            b.stop_stale(pc, "stale instruction fetch at " + hex(pc) + ": " + b.stale_fetch->why(), b.stale_fetch->line);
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
            b.report.events.push_back({Event::cache, pc, mips::cache_operation(word), 0, target});
            if (b.cache) {
                b.cache->cache_operation(mips::cache_operation(word), target);
            }
        } else if (mips::is_sync(word)) {
            b.report.events.push_back({Event::sync, pc, 0, 0, 0});
            if (b.cache) {
                b.cache->drain();
            }
        } else if (mips::is_mtc0(word)) {
            const uint32_t value = b.gpr(mips::rt(word));
            b.report.events.push_back({Event::cp0_write, pc, mips::rd(word), mips::cop0_select(word), value});
            if (mips::moves_status_or_config(word)) {
                (mips::rd(word) == mips::cp0::status ? b.status : b.config) = value;
            }
        } else if (mips::is_mfc0(word) && mips::moves_status_or_config(word) && mips::rt(word) != 0) {
            b.pending_read_register = mips::rt(word);
            b.pending_read_value = mips::rd(word) == mips::cp0::status ? b.status : b.config;
        }
    }

    static void on_interrupt(uc_engine*, uint32_t number, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        const ExceptionKind kind = exception_kind(number);
        b.report.cause = kind.code < 0 ? 0 : static_cast<uint32_t>(kind.code);
        const std::optional<uint32_t> pc = b.locate_exception(kind.code);
        const std::string where = pc ? " at " + hex(*pc) : " in the block at " + hex(b.blocks->block().begin);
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

    // A store into a watched or a fenced range (one hook for both, so the store is located once).
    static void on_watched_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        if (b.stopped) {
            return;
        }
        const uint32_t target = static_cast<uint32_t>(address);
        const uint32_t pc = b.locate_access(target, true, false);
        const uint32_t at = target & (segment_size - 1);
        if (holds(b.watched, at)) {
            b.report.watched_stores.push_back({pc, target, static_cast<unsigned>(size), static_cast<uint32_t>(value)});
        }
        if (holds(b.fenced, at)) {
            b.report.fence_hit = FenceHit{pc, target};
            // The core ends the run right after the write: the next instruction has not run.
            b.stop(Stop::fence, pc + 4, "write to the fenced address " + hex(target) + " at " + hex(pc));
        }
    }

    // Every UART access is located, so that the cursor passes the good ones too. An access through
    // KSEG0 would stay in the data cache on the board and never reach the device; here it is served,
    // so that the run goes on, and recorded as misuse.
    uint32_t uart_access(uint32_t offset, unsigned size, bool write, std::string problem)
    {
        if (cache) {
            cache->drain();
        }
        uint32_t used = kseg1 + uart_physical + offset;
        const uint32_t pc = locate_access(uart_physical + offset, write, true, &used);
        if (problem.empty() && used - kseg0 < segment_size) {
            problem = "cached access through KSEG0";
        }
        if (!problem.empty()) {
            report.uart_violations.push_back({pc, offset, size, write, std::move(problem)});
        }
        return pc;
    }

    static uint64_t on_uart_read(uc_engine*, uint64_t offset, unsigned size, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        Uart::Read read = b.uart.read(static_cast<uint32_t>(offset), size);
        b.uart_access(static_cast<uint32_t>(offset), size, false, std::move(read.problem));
        return read.value;
    }

    static void on_uart_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* self)
    {
        Impl& b = *static_cast<Impl*>(self);
        const size_t sent = b.uart.sent().size();
        const unsigned empty_reads = b.uart.empty_reads_since_last_store();
        std::string problem = b.uart.write(static_cast<uint32_t>(offset), size, static_cast<uint32_t>(value));
        const uint32_t pc = b.uart_access(static_cast<uint32_t>(offset), size, true, std::move(problem));
        if (b.uart.sent().size() > sent) {
            b.report.uart_stores.push_back({pc, empty_reads});
            if (b.settings.serial_output) {
                b.settings.serial_output(b.uart.sent().back());
            }
        }
    }

    // The run.

    void add_hooks()
    {
        uc_hook hook;
        uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this, 1, 0);
        uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0);
        uc_hook_add(uc, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped), this, 1, 0);
        // Watched and fenced ranges are hooked once each, through both windows onto the same memory.
        std::vector<Range> hooked = watched;
        hooked.insert(hooked.end(), fenced.begin(), fenced.end());
        std::sort(hooked.begin(), hooked.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
        for (size_t i = 0; i < hooked.size(); ++i) {
            Range range = hooked[i];
            while (i + 1 < hooked.size() && hooked[i + 1].begin <= range.end) {
                range.end = std::max(range.end, hooked[++i].end);
            }
            for (uint32_t window : {kseg0, kseg1}) {
                uc_hook_add(uc, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_watched_write), this,
                            uint64_t(window + range.begin), uint64_t(window + range.end - 1));
            }
        }
        blocks->hook(LOAD_ADDRESS);
        if (settings.stop_at) {
            blocks->hook(*settings.stop_at);
        }
    }

    Report run()
    {
        Report refused;
        refused.stop = Stop::fault;
        if (has_run || !firmware || !firmware->loaded()) {
            refused.message = has_run ? "the board has run already" : "no image loaded";
            return refused;
        }
        has_run = true;
        const std::optional<Range> entry = firmware->prepare_entry();
        if (!entry) {
            refused.message = "the image leaves no room for the firmware's last instructions";
            return refused;
        }
        stub = *entry;
        add_hooks();

        uint32_t pc = stub.begin;
        for (;;) {
            pending_scan.reset();
            restart_at.reset();
            const uc_err error = uc_emu_start(uc, pc, never, 0, 0);
            const uint32_t now = stop_pc.value_or(reg(UC_MIPS_REG_PC));
            blocks->cut_short(now);
            if (pending_scan) {
                blocks->decode(*pending_scan);
                if (cache) {
                    if ((stale_fetch = cache->stale_fetch(*pending_scan))) {
                        blocks->hook(stale_fetch->address);
                    }
                }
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
            report.instructions = blocks->instructions();
            report.serial = uart.sent();
            report.lsr_reads = uart.status_reads();
            report.uart_empty_reads_after_last_store = uart.empty_reads_since_last_store();
            report.profile = blocks->profile();
            return report;
        }
    }
};

Board::Board(const Settings& settings) : impl_(new Impl(settings)) {}

Board::~Board() { delete impl_; }

std::string Board::load_elf(const std::string& path)
{
    return impl_->setup_error.empty() ? impl_->firmware->load_elf(path) : impl_->setup_error;
}

std::string Board::load_raw(const std::string& path, uint32_t address)
{
    return impl_->setup_error.empty() ? impl_->firmware->load_raw(path, address) : impl_->setup_error;
}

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
