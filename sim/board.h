// The emulated board: a MIPS32 24Kc core (Unicorn), RAM from physical 0 reached through KSEG0 and
// KSEG1, the SoC's 16550 UART at physical 0x18020000, and a boot firmware that loads an image and
// enters it. Tests boot the real image on it and read back what the loader did.
//
// Nothing is hooked on the hot path but a count per block: each block of code is decoded once, when
// it first runs, and only its cache, sync, mtc0 and branch-to-self instructions get a hook of their
// own. Code rewritten in place after it ran is decoded again only at the hand-off, where the kernel
// replaces the loader's first copy. Instructions are counted exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace board {

// A range of KSEG0/KSEG1 (or physical) addresses, end exclusive.
struct Range {
    uint32_t begin;
    uint32_t end;
};

struct Settings {
    uint32_t ram_size = 64u << 20;  // a multiple of 4 KiB, at most 384 MiB (below the SoC's registers)
    // Boot arguments, easy to spot by default.
    uint32_t a[4] = {0xa0a0a0a0, 0xa1a1a1a1, 0xa2a2a2a2, 0xa3a3a3a3};
    // Status and Config at entry, any 32-bit values: what `mfc0` of each (select 0) reads until the
    // program writes it with `mtc0`, and afterwards the value last written, all 32 bits of it, as
    // if every bit were writable. The emulated core keeps most bits of both fixed and acts on the
    // bits it takes (kernel mode, ERL, EXL, BEV...); the board only makes reads show the model.
    // Status: BEV set, kernel mode, ERL clear. Config: a 24Kc's (M, big-endian, Release 2, TLB)
    // with K0 = 3, cacheable write-back.
    uint32_t status = 0x00400000;
    uint32_t config = 0x80008483;
    // Filled into the general registers (all but a0-a3) and HI and LO; RAM that the image does not
    // cover holds garbage_word(garbage, address), which differs from word to word.
    uint32_t garbage = 0xdeadbeef;
    // Reads of the line status register that report the transmitter busy after each store.
    unsigned uart_busy_reads = 3;
    // Stops; each gives its own exit status.
    std::optional<uint32_t> stop_at;
    uint64_t budget = 4'000'000'000ull;  // instructions
    // Stop when control reaches the load address after the loader has run at its link address;
    // when false the run goes on into the kernel and the hand-off is only recorded.
    bool stop_at_handoff = true;
    // The count is always exact (counting costs next to nothing); this only asks the command line
    // to show it.
    bool count_instructions = false;
    // Ranges that the loader must never write.
    std::vector<Range> write_fence;
    // Ranges whose stores the report lists in order, through either window (Report::watched_stores).
    std::vector<Range> watch_stores;
    // Each byte the program sends on the serial port, as it sends it (the report has them all too).
    std::function<void(char)> serial_output;
    // Count the runs of every block of code, for the report's profile (costs a lookup per block).
    bool profile_blocks = false;
    // The model of the data and instruction caches (cache_model.h): a fetch from a stale line, and a
    // stale line of the kernel's region at the hand-off or of the moved image when the program
    // first runs at the link address, stop the run (Stop::stale_cache).
    bool cache_model = true;
};

enum class Stop {
    handoff,     // control reached the kernel's entry
    halt,        // a branch to itself
    fault,       // an access outside RAM and the UART
    exception,   // any other exception the core raised
    stop_at,     // the stop_at address was reached
    budget,      // the instruction budget ran out
    fence,       // a write into a fenced range
    stale_cache, // a fetch, the hand-off or the first run at the link address would meet a stale line
};

// The garbage in the RAM word at a KSEG0/KSEG1 (or physical) address before anything is loaded:
// `garbage` XOR the physical word number times 0x9e3779b9. The factor is odd, so no two words of RAM
// hold the same garbage and an image and its copy elsewhere are never followed by the same bytes.
constexpr uint32_t garbage_word(uint32_t garbage, uint32_t address)
{
    return garbage ^ ((address & 0x1fffffffu) / 4 * 0x9e3779b9u);
}

// Each stop reason's exit status for the command line: 0 for the hand-off, 10 to 16 for the others.
// Bad input and usage errors exit with 2.
int exit_status(Stop stop);
const char* stop_name(Stop stop);

struct CacheOp {
    uint32_t pc;
    unsigned op;       // the instruction's op field, e.g. 0x15 Hit_Writeback_Inv_D
    uint32_t address;  // the effective address
};

struct Cp0Write {
    uint32_t pc;
    unsigned reg;
    unsigned select;
    uint32_t value;
};

struct UartViolation {
    uint32_t pc;
    uint32_t offset;  // from the UART base
    unsigned size;    // bytes
    bool write;
    std::string reason;  // e.g. "1-byte access", "register 0x0c", "store while busy",
                         // "cached access through KSEG0"
};

// A character stored into the UART's holding register, and the line status reads that found the
// register empty since the store before it (since the start, for the first). A driver that waits
// before and after each store makes at least two between two stores.
struct UartStore {
    uint32_t pc;
    unsigned empty_reads_before;
};

// A store into a watched range: where it ran, the address as the program used it (KSEG0 or KSEG1),
// its size in bytes and the value stored (the low `size` bytes).
struct Store {
    uint32_t pc;
    uint32_t address;
    unsigned size;
    uint32_t value;
};

// A line that the caches would serve stale: written, and since then not written back to memory (or
// still in the write buffer), or not invalidated in the instruction cache.
struct StaleLine {
    uint32_t line;  // its address, KSEG0 or KSEG1 as the program used it
    bool not_in_memory;
    bool not_invalidated;
};

struct FenceHit {
    uint32_t pc;
    uint32_t address;
};

// Events in the order they ran: a cache op, a sync or a CP0 write.
struct Event {
    enum Kind { cache, sync, cp0_write } kind;
    uint32_t pc;
    unsigned op_or_reg;
    unsigned select;
    uint32_t value_or_address;
};

// How often a block of code ran: instructions from begin, run that many times. A block cut short by
// the stop is its own entry, so the profile's instructions add up to the report's count.
struct BlockRuns {
    uint32_t begin;
    uint32_t instructions;
    uint64_t runs;
};

// status: the modelled value, as mfc0 would read it.
struct Registers {
    uint32_t pc = 0, a[4] = {}, sp = 0, ra = 0, status = 0;
};

struct Report {
    Stop stop = Stop::budget;
    // At the stop, pc is the instruction that did not run: the halt, the stop_at address, the
    // faulting access, the block beyond the budget; for a fence hit the write was done and pc is the
    // instruction after it. `instructions` counts exactly what ran before pc.
    Registers at_stop;
    std::optional<Registers> at_handoff;
    std::string serial;
    std::vector<Event> events;
    // The events of one kind, in the order they ran.
    std::vector<CacheOp> cache_ops() const;
    std::vector<uint32_t> syncs() const;  // PCs
    std::vector<Cp0Write> cp0_writes() const;
    std::vector<UartViolation> uart_violations;
    uint64_t lsr_reads = 0;       // 32-bit reads of the line status register
    // Every character stored into the holding register, in order; and the line status reads that
    // found the register empty after the last store.
    std::vector<UartStore> uart_stores;
    unsigned uart_empty_reads_after_last_store = 0;
    std::optional<FenceHit> fence_hit;
    std::optional<StaleLine> stale_line;  // for stale_cache
    std::vector<Store> watched_stores;  // in the order they ran; a fenced one too
    uint32_t fault_address = 0;   // for fault: the address as the program used it
    uint32_t cause = 0;           // for exception: the ExcCode that Cause would hold
    uint64_t instructions = 0;    // executed by the image, up to the stop
    std::vector<BlockRuns> profile;  // with Settings::profile_blocks, in address order
    std::string message;          // one line of explanation for every stop
};

class Board {
public:
    explicit Board(const Settings& settings);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Boot firmware: load the PT_LOAD segments of an ELF32 big-endian MIPS executable (p_filesz bytes
    // from p_offset to p_vaddr) and enter at e_entry. Returns an error message, empty on success;
    // nothing is loaded on error.
    std::string load_elf(const std::string& path);
    // Place a raw image at a KSEG0/KSEG1 address and enter at its first byte.
    std::string load_raw(const std::string& path, uint32_t address);
    // Symbols of a linked ELF (the loader's), for stop_at by name.
    std::string load_symbols(const std::string& path);
    std::optional<uint32_t> symbol(const std::string& name) const;

    // Runs the loaded image once, from the firmware's entry to a stop. Without a successful load, or
    // a second time, it runs nothing and returns Stop::fault with the message "no image loaded" or
    // "the board has run already".
    Report run();

    // Memory after a run, by KSEG0/KSEG1 (or physical) address; empty, or 0, outside RAM.
    std::vector<uint8_t> read_memory(uint32_t address, uint32_t length) const;
    uint32_t read_word(uint32_t address) const;

private:
    struct Impl;
    Impl* impl_;
};

} // namespace board
