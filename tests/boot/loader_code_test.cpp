// The linked loader's instructions, as binutils' disassembler reads them: the instruction set the
// boards' cores run, and the hazard barriers after startup's CP0 writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Instruction {
    uint32_t address;
    uint32_t word;
    std::string mnemonic;
    std::string operands;
};

// The loader's code (.text) as a disassembler for the given MIPS instruction set decodes it, with
// numeric register names so that CP0 registers read as their numbers.
std::vector<Instruction> disassemble(const std::string& isa)
{
    const std::string command = std::string(MIPS_OBJDUMP) + " -d -j .text -m " + isa +
                                " -M gpr-names=numeric,cp0-names=numeric " BUILD_TIME_IMAGE_DIR "/loader-linked.elf";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run " + command);
    }
    // "81800020:\t40886000 \tmtc0\t$8,$12"
    static const std::regex line_pattern(R"(^\s*([0-9a-f]{8}):\t([0-9a-f]{8}) \t(\S+)\t?(.*)$)");
    std::vector<Instruction> instructions;
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        text = buffer;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        std::smatch match;
        if (std::regex_match(text, match, line_pattern)) {
            instructions.push_back({static_cast<uint32_t>(std::stoul(match[1], nullptr, 16)),
                                    static_cast<uint32_t>(std::stoul(match[2], nullptr, 16)), match[3], match[4]});
        }
    }
    return instructions;
}

constexpr uint32_t ehb = 0x000000c0;  // sll $0, $0, 3: a no-op to Release 1 cores
constexpr uint32_t nop = 0x00000000;

// Release 1 lacks seb, ext, ins, wsbh, rotr, di, ei, rdhwr and the rest, which the Release 1
// disassembler cannot decode; ehb decodes as itself under both.
TEST(LoaderCode, IsReleaseOneButForEhb)
{
    const std::vector<Instruction> code = disassemble("mips:isa32");
    ASSERT_GT(code.size(), 1000u) << "the disassembler read almost nothing";
    for (const Instruction& instruction : code) {
        EXPECT_NE(instruction.mnemonic, ".word")
            << std::hex << instruction.address << ": " << instruction.word << " is not a Release 1 instruction";
    }
    // The same words under Release 2 decode alike: nothing Release 1 reads is another instruction there.
    const std::vector<Instruction> release_2 = disassemble("mips:isa32r2");
    ASSERT_EQ(release_2.size(), code.size());
    for (size_t i = 0; i < code.size(); ++i) {
        EXPECT_EQ(release_2[i].mnemonic, code[i].mnemonic) << std::hex << code[i].address;
    }
}

// Every CP0 write of the loader, in order, and the instruction after it: the barrier after the Status
// write also covers the three writes before it, and the one after Compare ends the set-up, covering
// the Config write, which has one no-op of its own. No other barrier and no other CP0 write.
TEST(LoaderCode, HazardBarriersFollowStartupsCp0Writes)
{
    const std::vector<Instruction> code = disassemble("mips:isa32");
    struct Write {
        std::string reg;
        uint32_t next;
    };
    std::vector<Write> writes;
    size_t barriers = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i].mnemonic == "mtc0") {
            // "$8,$12": the register written, at select 0 (a select would follow as ",1").
            const std::string reg = code[i].operands.substr(code[i].operands.find(',') + 1);
            writes.push_back({reg, i + 1 < code.size() ? code[i + 1].word : ~0u});
        }
        barriers += code[i].word == ehb;
    }
    struct Expected {
        const char* reg;
        std::optional<uint32_t> next;  // unset: the next write or read of the set-up
    };
    const Expected expected[] = {
        {"$18", {}},   // WatchLo
        {"$19", {}},   // WatchHi
        {"$13", {}},   // Cause
        {"$12", ehb},  // Status
        {"$16", nop},  // Config
        {"$9", {}},    // Count
        {"$11", ehb},  // Compare
    };
    ASSERT_EQ(writes.size(), std::size(expected));
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].reg, expected[i].reg) << "write " << i;
        if (expected[i].next) {
            EXPECT_EQ(writes[i].next, *expected[i].next) << std::hex << "after the write to " << expected[i].reg;
        } else {
            EXPECT_NE(writes[i].next, ehb) << "a barrier after the write to " << expected[i].reg;
        }
    }
    EXPECT_EQ(barriers, 2u);
}

} // namespace
