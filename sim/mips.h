// The few MIPS32 instruction fields that the board watches for: cache, sync, mtc0, branches to
// themselves, and the loads and stores whose accesses it reports.
#pragma once

#include <cstdint>

namespace board::mips {

constexpr unsigned opcode(uint32_t word) { return word >> 26; }
constexpr unsigned rs(uint32_t word) { return (word >> 21) & 31; }
constexpr unsigned rt(uint32_t word) { return (word >> 16) & 31; }
constexpr unsigned rd(uint32_t word) { return (word >> 11) & 31; }
constexpr int32_t offset(uint32_t word) { return static_cast<int16_t>(word & 0xffff); }

constexpr bool is_cache(uint32_t word) { return opcode(word) == 0x2f; }
// The cache instruction's op field sits where loads keep rt.
constexpr unsigned cache_op(uint32_t word) { return rt(word); }

// SYNC with any stype.
constexpr bool is_sync(uint32_t word) { return (word & 0xfffff83f) == 0x0000000f; }

// MTC0 rt, rd, sel.
constexpr bool is_mtc0(uint32_t word) { return (word & 0xffe007f8) == 0x40800000; }
constexpr unsigned mtc0_select(uint32_t word) { return word & 7; }

// An unconditional branch or jump whose target is its own address: once reached, the program stays
// there for good (its delay slot repeats with it). Conditional branches to themselves are left out,
// since their delay slot may change the condition.
constexpr bool is_branch_to_self(uint32_t word, uint32_t pc)
{
    const bool back_to_self = (word & 0xffff) == 0xffff;
    switch (opcode(word)) {
    case 0x04:  // beq rs, rs
    case 0x14:  // beql rs, rs
        return back_to_self && rs(word) == rt(word);
    case 0x06:  // blez $0
    case 0x16:  // blezl $0
        return back_to_self && rs(word) == 0 && rt(word) == 0;
    case 0x01: {  // bgez, bgezl, bgezal, bgezall with $0
        const unsigned kind = rt(word);
        return back_to_self && rs(word) == 0 && (kind == 0x01 || kind == 0x03 || kind == 0x11 || kind == 0x13);
    }
    case 0x02:  // j
    case 0x03:  // jal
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
    case 0x20: case 0x24: access.size = 1; break;                          // lb, lbu
    case 0x21: case 0x25: access.size = 2; break;                          // lh, lhu
    case 0x23: case 0x30: access.size = 4; break;                          // lw, ll
    case 0x22: case 0x26: access.size = 4; access.partial = true; break;   // lwl, lwr
    case 0x28: access.size = 1; access.write = true; break;                // sb
    case 0x29: access.size = 2; access.write = true; break;                // sh
    case 0x2b: case 0x38: access.size = 4; access.write = true; break;     // sw, sc
    case 0x2a: case 0x2e: access.size = 4; access.write = true; access.partial = true; break;  // swl, swr
    default: access.valid = false; break;
    }
    return access;
}

// Trap instructions: tge, tgeu, tlt, tltu, teq, tne and their immediate forms.
constexpr bool is_trap(uint32_t word)
{
    const unsigned function = word & 0x3f;
    if (opcode(word) == 0x00) {
        return (function >= 0x30 && function <= 0x34) || function == 0x36;
    }
    return opcode(word) == 0x01 && ((rt(word) >= 0x08 && rt(word) <= 0x0c) || rt(word) == 0x0e);
}

// Whether add, addi or sub overflows with these operand values (rs, then rt for add and sub).
constexpr bool overflows(uint32_t word, uint32_t rs_value, uint32_t rt_value)
{
    const int64_t left = static_cast<int32_t>(rs_value);
    int64_t result = 0;
    if (opcode(word) == 0x08) {
        result = left + offset(word);
    } else if (opcode(word) == 0x00 && (word & 0x3f) == 0x20) {
        result = left + static_cast<int32_t>(rt_value);
    } else if (opcode(word) == 0x00 && (word & 0x3f) == 0x22) {
        result = left - static_cast<int32_t>(rt_value);
    } else {
        return false;
    }
    return result != static_cast<int32_t>(result);
}

} // namespace board::mips
