// The MIPS32 instructions and codes that the board knows by name: the fields of the instructions it
// watches for (cache, sync, CP0 moves, branches to themselves, loads and stores, traps), the words of
// the firmware's own instructions, and the exception codes. Written from the architecture, not taken
// from the loader's headers, so that the board stays an independent judge of the loader.
#pragma once

#include <cstdint>

namespace board::mips {

// General registers by number.
namespace reg {
constexpr unsigned zero = 0, a0 = 4, k0 = 26, k1 = 27, sp = 29, ra = 31;
}

// CP0 registers by number, all at select 0.
namespace cp0 {
constexpr unsigned count = 9, compare = 11, status = 12, cause = 13, config = 16, watch_lo = 18, watch_hi = 19;
}

// The ExcCode field of Cause.
namespace exc {
constexpr int interrupt = 0, tlb_load = 2, tlb_store = 3, address_load = 4, address_store = 5, bus_fetch = 6,
              bus_data = 7, syscall = 8, breakpoint = 9, reserved_instruction = 10, coprocessor_unusable = 11,
              overflow = 12, trap = 13, msa_floating_point = 14, floating_point = 15, coprocessor_2 = 18,
              tlb_read_inhibit = 19, tlb_execute_inhibit = 20, msa_disabled = 21, mdmx = 22, watch = 23,
              machine_check = 24, thread = 25, dsp_disabled = 26, cache_error = 30;
}

// The cache instruction's operation codes, as the MIPS32 manual names them.
namespace cache_op {
constexpr unsigned hit_invalidate_i = 0x10, hit_invalidate_d = 0x11, hit_writeback_invalidate_d = 0x15,
                   hit_writeback_d = 0x19;
}

// Primary opcodes (bits 31-26).
namespace op {
constexpr unsigned special = 0x00, regimm = 0x01, j = 0x02, jal = 0x03, beq = 0x04, blez = 0x06, addi = 0x08,
                   ori = 0x0d, lui = 0x0f, cop0 = 0x10, beql = 0x14, blezl = 0x16, lb = 0x20, lh = 0x21,
                   lwl = 0x22, lw = 0x23, lbu = 0x24, lhu = 0x25, lwr = 0x26, sb = 0x28, sh = 0x29, swl = 0x2a,
                   sw = 0x2b, swr = 0x2e, cache = 0x2f, ll = 0x30, sc = 0x38;
}

// Function codes of SPECIAL (bits 5-0).
namespace funct {
constexpr unsigned sll = 0x00, srl = 0x02, jr = 0x08, sync = 0x0f, add = 0x20, sub = 0x22, or_ = 0x25, tge = 0x30,
                   tne = 0x36;
}

// The rt field of REGIMM: the branches on rs >= 0, and the trap range.
namespace regimm {
constexpr unsigned bgez = 0x01, bgezl = 0x03, tgei = 0x08, teqi = 0x0c, tnei = 0x0e, bgezal = 0x11, bgezall = 0x13;
}

constexpr unsigned opcode(uint32_t word) { return word >> 26; }
constexpr unsigned rs(uint32_t word) { return (word >> 21) & 31; }
constexpr unsigned rt(uint32_t word) { return (word >> 16) & 31; }
constexpr unsigned rd(uint32_t word) { return (word >> 11) & 31; }
constexpr unsigned function(uint32_t word) { return word & 0x3f; }
constexpr int32_t offset(uint32_t word) { return static_cast<int16_t>(word & 0xffff); }

// Instruction words, for the firmware's own code.
constexpr uint32_t immediate(unsigned opcode, unsigned rs, unsigned rt, uint32_t value)
{
    return opcode << 26 | rs << 21 | rt << 16 | (value & 0xffff);
}
constexpr uint32_t lui(unsigned rt, uint32_t upper) { return immediate(op::lui, 0, rt, upper); }
constexpr uint32_t ori(unsigned rt, unsigned rs, uint32_t value) { return immediate(op::ori, rs, rt, value); }
constexpr uint32_t special(unsigned rs, unsigned rt, unsigned rd, unsigned shift, unsigned function)
{
    return rs << 21 | rt << 16 | rd << 11 | shift << 6 | function;
}
constexpr uint32_t sll(unsigned rd, unsigned rt, unsigned shift) { return special(0, rt, rd, shift, funct::sll); }
constexpr uint32_t srl(unsigned rd, unsigned rt, unsigned shift) { return special(0, rt, rd, shift, funct::srl); }
constexpr uint32_t or_(unsigned rd, unsigned rs, unsigned rt) { return special(rs, rt, rd, 0, funct::or_); }
constexpr uint32_t jr(unsigned rs) { return special(rs, 0, 0, 0, funct::jr); }
constexpr uint32_t ehb = sll(0, 0, 3);
constexpr unsigned cop0_mf = 0x00, cop0_mt = 0x04;
constexpr uint32_t cop0_move(unsigned direction, unsigned rt, unsigned rd, unsigned select)
{
    return op::cop0 << 26 | direction << 21 | rt << 16 | rd << 11 | select;
}
constexpr uint32_t mfc0(unsigned rt, unsigned rd, unsigned select = 0) { return cop0_move(cop0_mf, rt, rd, select); }
constexpr uint32_t mtc0(unsigned rt, unsigned rd, unsigned select = 0) { return cop0_move(cop0_mt, rt, rd, select); }

constexpr bool is_cache(uint32_t word) { return opcode(word) == op::cache; }
// The cache instruction's op field sits where loads keep rt.
constexpr unsigned cache_operation(uint32_t word) { return rt(word); }

// SYNC with any stype (bits 10-6).
constexpr bool is_sync(uint32_t word) { return (word & 0xfffff83f) == funct::sync; }

// MTC0 rt, rd, sel: every field but rt, rd and sel fixed.
constexpr uint32_t cop0_move_fields = 0xffe007f8;
constexpr bool is_mtc0(uint32_t word) { return (word & cop0_move_fields) == mtc0(0, 0); }
constexpr bool is_mfc0(uint32_t word) { return (word & cop0_move_fields) == mfc0(0, 0); }
constexpr unsigned cop0_select(uint32_t word) { return word & 7; }
// A move to or from Status or Config, select 0: the registers that the board models whole.
constexpr bool moves_status_or_config(uint32_t word)
{
    return (is_mtc0(word) || is_mfc0(word)) && cop0_select(word) == 0 && (rd(word) == cp0::status || rd(word) == cp0::config);
}

// An unconditional branch or jump whose target is its own address: once reached, the program stays
// there for good (its delay slot repeats with it). Conditional branches to themselves are left out,
// since their delay slot may change the condition.
constexpr bool is_branch_to_self(uint32_t word, uint32_t pc)
{
    const bool back_to_self = (word & 0xffff) == 0xffff;
    switch (opcode(word)) {
    case op::beq:  // beq rs, rs
    case op::beql:
        return back_to_self && rs(word) == rt(word);
    case op::blez:  // blez $0
    case op::blezl:
        return back_to_self && rs(word) == 0 && rt(word) == 0;
    case op::regimm: {  // bgez, bgezl, bgezal, bgezall with $0
        const unsigned kind = rt(word);
        return back_to_self && rs(word) == 0 &&
               (kind == regimm::bgez || kind == regimm::bgezl || kind == regimm::bgezal || kind == regimm::bgezall);
    }
    case op::j:
    case op::jal:
        return (((pc + 4) & 0xf0000000) | ((word & 0x03ffffff) << 2)) == pc;
    default:
        return false;
    }
}

// A load or store of the integer unit: its base register, offset and access size. Unaligned word
// accesses (lwl, lwr, swl, swr) may touch fewer bytes; they are marked partial.
struct Access {
    bool valid = false;
    bool write = false;
    bool partial = false;
    unsigned base = 0;
    int32_t offset = 0;
    unsigned size = 0;
};

constexpr Access memory_access(uint32_t word)
{
    Access access;
    access.base = rs(word);
    access.offset = offset(word);
    access.valid = true;
    switch (opcode(word)) {
    case op::lb: case op::lbu: access.size = 1; break;
    case op::lh: case op::lhu: access.size = 2; break;
    case op::lw: case op::ll: access.size = 4; break;
    case op::lwl: case op::lwr: access.size = 4; access.partial = true; break;
    case op::sb: access.size = 1; access.write = true; break;
    case op::sh: access.size = 2; access.write = true; break;
    case op::sw: case op::sc: access.size = 4; access.write = true; break;
    case op::swl: case op::swr: access.size = 4; access.write = true; access.partial = true; break;
    default: access.valid = false; break;
    }
    return access;
}

// Trap instructions: tge, tgeu, tlt, tltu, teq, tne and their immediate forms.
constexpr bool is_trap(uint32_t word)
{
    if (opcode(word) == op::special) {
        return (function(word) >= funct::tge && function(word) < funct::tge + 5) || function(word) == funct::tne;
    }
    return opcode(word) == op::regimm && ((rt(word) >= regimm::tgei && rt(word) <= regimm::teqi) || rt(word) == regimm::tnei);
}

// Whether add, addi or sub overflows with these operand values (rs, then rt for add and sub).
constexpr bool overflows(uint32_t word, uint32_t rs_value, uint32_t rt_value)
{
    const int64_t left = static_cast<int32_t>(rs_value);
    int64_t result = 0;
    if (opcode(word) == op::addi) {
        result = left + offset(word);
    } else if (opcode(word) == op::special && function(word) == funct::add) {
        result = left + static_cast<int32_t>(rt_value);
    } else if (opcode(word) == op::special && function(word) == funct::sub) {
        result = left - static_cast<int32_t>(rt_value);
    } else {
        return false;
    }
    return result != static_cast<int32_t>(result);
}

} // namespace board::mips
