// Each way a run ends, with the place it names and the exact number of instructions before it.
#include "sim_support.h"

#include <memory_map.h>

#include <gtest/gtest.h>

namespace {

using sim_test::program_symbol;
using sim_test::run_program;

// The stops program spends 7 instructions on picking its case.
constexpr uint64_t dispatch = 7;

struct StopCase {
    const char* name;
    uint32_t mode;       // a0 of the program
    board::Stop stop;
    const char* place;   // the instruction that did not run, or null for `address`
    uint32_t address;    // the fault address, if any
    uint32_t cause;      // the ExcCode, if an exception
    uint64_t instructions;
};

class Stops : public testing::TestWithParam<StopCase> {};

TEST_P(Stops, EndTheRunAtTheirInstruction)
{
    const StopCase& c = GetParam();
    const sim_test::Run run = run_program("stops", c.mode);

    EXPECT_EQ(run.report.stop, c.stop) << run.report.message;
    EXPECT_EQ(run.report.at_stop.pc, c.place ? run.symbol(c.place) : c.address) << run.report.message;
    EXPECT_EQ(run.report.fault_address, c.stop == board::Stop::fault ? c.address : 0);
    EXPECT_EQ(run.report.cause, c.cause);
    EXPECT_EQ(run.report.instructions, dispatch + c.instructions);
    EXPECT_FALSE(run.report.message.empty());
}

constexpr uint32_t ram_end = 64u << 20;

INSTANTIATE_TEST_SUITE_P(
    Reasons, Stops,
    testing::Values(StopCase{"halt", 0, board::Stop::halt, "halt_case", 0, 0, 0},
                    StopCase{"read_outside_ram", 1, board::Stop::fault, "read_fault", 0x80000000 + ram_end, 0, 2},
                    StopCase{"write_outside_ram", 2, board::Stop::fault, "write_fault", 0xa0000000 + ram_end, 0, 2},
                    StopCase{"fetch_outside_ram", 3, board::Stop::fault, nullptr, 0x80000000 + ram_end, 0, 3},
                    StopCase{"break", 4, board::Stop::exception, "break_here", 0, 9, 1},
                    StopCase{"unaligned_load", 5, board::Stop::exception, "unaligned_load", 0, 4, 2},
                    StopCase{"reserved_instruction", 10, board::Stop::exception, "reserved_here", 0, 10, 1},
                    StopCase{"syscall", 11, board::Stop::exception, "syscall_here", 0, 8, 0},
                    StopCase{"overflow", 12, board::Stop::exception, "overflow_here", 0, 12, 2},
                    StopCase{"load_through_kuseg", 13, board::Stop::exception, "mapped_load", 0, 2, 1}),
    sim_test::CaseName());

// The loop is one block of three instructions: the run stops before the block that would overrun.
class Budget : public testing::TestWithParam<uint64_t> {};

TEST_P(Budget, StopsBeforeTheBlockThatWouldExceedIt)
{
    board::Settings settings;
    settings.budget = GetParam();
    const sim_test::Run run = run_program("stops", 6, settings);

    EXPECT_EQ(run.report.stop, board::Stop::budget);
    EXPECT_EQ(run.report.at_stop.pc, run.symbol("budget_case"));
    EXPECT_EQ(run.report.instructions, dispatch + (GetParam() - dispatch) / 3 * 3);
}

INSTANTIATE_TEST_SUITE_P(Instructions, Budget, testing::Values(7u, 100u, 1000u, 123457u));

TEST(StopAt, StopsBeforeTheAddressInTheMiddleOfABlock)
{
    board::Settings settings;
    settings.stop_at = program_symbol("stops", "stop_here");
    const sim_test::Run run = run_program("stops", 7, settings);

    EXPECT_EQ(run.report.stop, board::Stop::stop_at);
    EXPECT_EQ(run.report.at_stop.pc, *settings.stop_at);
    EXPECT_EQ(run.report.instructions, dispatch + 1);
}

struct FenceCase {
    const char* name;
    uint32_t mode;
    board::Range fence;
    uint32_t hit;  // the address written into the fence; 0: none
    const char* place;
    const char* next;  // where the run stops, right after the write
    uint64_t instructions;
};

class Fence : public testing::TestWithParam<FenceCase> {};

// The program writes the word at 0x80020010 (mode 8) and then fence_mark, or the word's last byte
// through KSEG1 (mode 9).
TEST_P(Fence, StopsRightAfterAWriteIntoARangeWhateverWindowItUses)
{
    const FenceCase& c = GetParam();
    board::Settings settings;
    settings.write_fence = {{0x80000000, 0x80010000}, c.fence};
    const sim_test::Run run = run_program("stops", c.mode, settings);

    if (c.hit == 0) {
        EXPECT_EQ(run.report.stop, board::Stop::halt) << run.report.message;
        EXPECT_FALSE(run.report.fence_hit);
        return;
    }
    EXPECT_EQ(run.report.stop, board::Stop::fence);
    ASSERT_TRUE(run.report.fence_hit);
    EXPECT_EQ(run.report.fence_hit->address, c.hit);
    EXPECT_EQ(run.report.fence_hit->pc, run.symbol(c.place));
    EXPECT_EQ(run.report.at_stop.pc, run.symbol(c.next));
    EXPECT_EQ(run.report.instructions, dispatch + c.instructions);
    EXPECT_EQ(run.board->read_word(run.symbol("fence_mark")), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, Fence,
    testing::Values(
        FenceCase{"kseg0", 8, {0x80020000, 0x80030000}, 0x80020010, "fence_write", "after_fence_write", 7},
        FenceCase{"physical", 8, {0x00020010, 0x00020011}, 0x80020010, "fence_write", "after_fence_write", 7},
        FenceCase{"kseg1_alias", 9, {0x80020000, 0x80030000}, 0xa0020013, "fence_alias_write", "after_fence_alias", 3},
        FenceCase{"ends_before", 8, {0x80020000, 0x80020010}, 0, nullptr, nullptr, 0},
        FenceCase{"begins_after", 8, {0x80020014, 0x80030000}, 0, nullptr, nullptr, 0},
        FenceCase{"byte_outside", 9, {0x80020010, 0x80020013}, 0, nullptr, nullptr, 0}),
    sim_test::CaseName());

// The miniature loader moves itself to the link address and calls its kernel at the load address.
struct HandoffCase {
    const char* name;
    bool raw_at_load_address;  // else its ELF, which places it at the link address
    bool follow_kernel;
};

class Handoff : public testing::TestWithParam<HandoffCase> {};

TEST_P(Handoff, IsTheLoadAddressReachedFromTheLinkAddress)
{
    const HandoffCase& c = GetParam();
    board::Settings settings;
    settings.a[0] = 0;
    settings.a[1] = 0xffffffff;
    settings.a[2] = 0x12345678;
    settings.a[3] = 0x81800000;
    settings.stop_at_handoff = !c.follow_kernel;
    board::Board board(settings);
    const std::string error = c.raw_at_load_address ? board.load_raw(sim_test::program("handoff.bin"), LOAD_ADDRESS)
                                                    : board.load_elf(sim_test::program("handoff.elf"));
    ASSERT_EQ(error, "");
    ASSERT_EQ(board.load_symbols(sim_test::program("handoff.elf")), "");
    const board::Report report = board.run();

    ASSERT_TRUE(report.at_handoff) << report.message;
    EXPECT_EQ(report.at_handoff->pc, uint32_t(LOAD_ADDRESS));
    EXPECT_EQ(report.at_handoff->ra, *board.symbol("kernel"));  // called from the link address
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(report.at_handoff->a[i], settings.a[i]) << "a" << i;
    }
    if (c.follow_kernel) {
        // The kernel's halt stands where the loader's copy loop ran first.
        EXPECT_EQ(report.stop, board::Stop::halt) << report.message;
        EXPECT_EQ(report.at_stop.pc, LOAD_ADDRESS + *board.symbol("kernel_halt") - *board.symbol("kernel"));
        EXPECT_EQ(report.serial, "K");
    } else {
        EXPECT_EQ(report.stop, board::Stop::handoff) << report.message;
        EXPECT_EQ(report.at_stop.pc, uint32_t(LOAD_ADDRESS));
        EXPECT_EQ(report.serial, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, Handoff,
                         testing::Values(HandoffCase{"raw_at_load_address", true, false},
                                         HandoffCase{"raw_at_load_address_into_kernel", true, true},
                                         HandoffCase{"elf_at_link_address", false, false},
                                         HandoffCase{"elf_at_link_address_into_kernel", false, true}),
                         sim_test::CaseName());

// Two instructions of set-up, then four per round.
class InstructionCount : public testing::TestWithParam<uint32_t> {};

TEST_P(InstructionCount, OfAKnownLoopIsExact)
{
    const sim_test::Run run = run_program("count", GetParam());

    EXPECT_EQ(run.report.stop, board::Stop::halt);
    EXPECT_EQ(run.report.at_stop.pc, run.symbol("counted"));
    EXPECT_EQ(run.report.instructions, 2 + 4 * uint64_t(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Rounds, InstructionCount, testing::Values(1u, 2u, 1000u, 250000u));

TEST(InstructionCount, StopsInsideTheLoopBlockCountOnlyWhatRan)
{
    board::Settings settings;
    settings.stop_at = program_symbol("count", "loop") + 8;
    const sim_test::Run run = run_program("count", 5, settings);

    EXPECT_EQ(run.report.stop, board::Stop::stop_at);
    EXPECT_EQ(run.report.instructions, 2u + 2u);
}

} // namespace
