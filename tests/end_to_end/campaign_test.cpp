// Damaged kernel streams: a seeded campaign of a few hundred images, each around the stream of one
// kernel with one damage, booted on the board simulator. The write fence covers every place the
// loader must never write, and an instruction budget stops a run that does not end. Every run must
// end in the hand-off or in one of the two halts with its exact messages; the tests' own decoder, run
// on the host over the same stream, says which, and what the kernel region then holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "boot_support.h"
#include "memory_map.h"

namespace boot_test {
namespace {

constexpr uint32_t default_seed = 0x7a11d;
constexpr uint32_t ram_size = 64u << 20;
constexpr uint32_t properties_limit = 225;
constexpr size_t size_offset = 5;

enum class Damage { flipped_byte, cut_short, bytes_appended, size_raised, size_lowered, properties };
const char* const damage_names[] = {"flipped byte", "cut short", "bytes appended", "size raised", "size lowered",
                                    "properties"};
// How many images of each damage a campaign boots.
const std::pair<Damage, unsigned> campaign_plan[] = {
    {Damage::flipped_byte, 120}, {Damage::cut_short, 60},    {Damage::bytes_appended, 30},
    {Damage::size_raised, 40},   {Damage::size_lowered, 40}, {Damage::properties, 30},
};

enum class Outcome { handoff, data_error, properties_halt, other };
const char* const outcome_names[] = {"hand-off", "data-error halt", "properties halt", "other"};

struct Case {
    unsigned index;
    Damage damage;
    std::string what;  // the damage in numbers, to reproduce it by hand
    Bytes stream;
};

Bytes with_kernel_size(Bytes stream, uint32_t size)
{
    for (size_t byte = 0; byte < 4; ++byte) {
        stream[size_offset + byte] = static_cast<uint8_t>(size >> (8 * byte));
    }
    return stream;
}

// One damage per case, drawn from one generator in a fixed order: a seed gives the same campaign.
std::vector<Case> plan_campaign(const Bytes& stream, uint32_t seed)
{
    std::mt19937 random(seed);
    auto below = [&random](uint64_t limit) { return static_cast<uint32_t>(random() % limit); };
    const size_t data = stream.size() - stream_header_length;
    const uint32_t size = kernel_size_of(stream);

    std::vector<Case> cases;
    for (const auto& [damage, count] : campaign_plan) {
        for (unsigned n = 0; n < count; ++n) {
            Case c{static_cast<unsigned>(cases.size()), damage, "", stream};
            switch (damage) {
            case Damage::flipped_byte: {
                const size_t offset = stream_header_length + below(data);
                const uint8_t mask = static_cast<uint8_t>(1 + below(255));
                c.stream[offset] ^= mask;
                c.what = "byte " + std::to_string(offset) + " xor " + std::to_string(mask);
                break;
            }
            case Damage::cut_short: {
                const size_t kept = below(data);
                c.stream.resize(stream_header_length + kept);
                c.what = std::to_string(kept) + " of " + std::to_string(data) + " data bytes kept";
                break;
            }
            case Damage::bytes_appended: {
                const size_t count_appended = 1 + below(256);
                for (size_t byte = 0; byte < count_appended; ++byte) {
                    c.stream.push_back(static_cast<uint8_t>(random()));
                }
                c.what = std::to_string(count_appended) + " bytes appended";
                break;
            }
            case Damage::size_raised: {
                // Half of them a little, half anywhere up to the limit.
                const uint32_t raised = n % 2 == 0 ? size + 1 + below(4096)
                                                   : size + 1 + below(KERNEL_SIZE_LIMIT - size);
                c.stream = with_kernel_size(stream, raised);
                c.what = "size " + std::to_string(raised);
                break;
            }
            case Damage::size_lowered: {
                const uint32_t lowered = 1 + below(size - 1);
                c.stream = with_kernel_size(stream, lowered);
                c.what = "size " + std::to_string(lowered);
                break;
            }
            case Damage::properties: {
                const uint8_t properties = static_cast<uint8_t>(stream[0] + 1 + below(255));
                c.stream[0] = properties;
                c.what = "properties byte " + std::to_string(properties);
                break;
            }
            }
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

struct RunResult {
    Outcome outcome = Outcome::other;
    std::string failure;  // empty when the run ended as it must
    uint64_t instructions = 0;
    uint32_t stack_margin = 0;
};

// The places the loader must never write, for a stream's kernel size and properties: below the load
// address, from the kernel region's end up to the link address, and from the workspace end up.
std::vector<board::Range> write_fence(const Bytes& stream, uint32_t stack_top)
{
    const uint32_t kernel_end = LOAD_ADDRESS + kernel_size_of(stream);
    uint32_t workspace_end = stack_top;
    if (stream[0] < properties_limit) {
        const unsigned lc = stream[0] % 9, lp = stream[0] / 9 % 5;
        workspace_end += 4 * (LZMA_BASE_COUNTERS + (LZMA_LITERAL_COUNTERS << (lc + lp)));
    }
    std::vector<board::Range> fence{{KSEG0_BASE, LOAD_ADDRESS}, {workspace_end, KSEG0_BASE + ram_size}};
    if (kernel_end < LINK_ADDRESS) {
        fence.push_back({kernel_end, LINK_ADDRESS});
    }
    return fence;
}

// Far more than any ending run takes: the workspace filled, and hundreds of instructions per byte.
uint64_t instruction_budget(const Bytes& stream)
{
    return 20'000'000 + 16ull * (LZMA_BASE_COUNTERS + (LZMA_LITERAL_COUNTERS << 12)) + 400ull * kernel_size_of(stream);
}

RunResult boot_case(const Case& c)
{
    const Image image = build_image_from_stream("case-" + std::to_string(c.index), c.stream,
                                                {"--ram-size", std::to_string(ram_size)});
    board::Settings settings;
    settings.ram_size = ram_size;
    settings.budget = instruction_budget(c.stream);
    settings.write_fence = write_fence(c.stream, image.symbol("__stack_top"));
    const Boot boot = boot_test::boot(image, settings);
    const board::Report& report = boot.report;

    RunResult run;
    run.instructions = report.instructions;
    run.stack_margin = boot.stack_margin;
    const std::string halted = "\n\rSystem halted!\n\r";
    if (report.stop == board::Stop::handoff && report.serial == handoff_console) {
        run.outcome = Outcome::handoff;
    } else if (report.stop == board::Stop::halt &&
               report.serial == banner + "Decompressing kernel... failed, data error!\n\r" + halted) {
        run.outcome = Outcome::data_error;
    } else if (report.stop == board::Stop::halt && report.serial == banner + "Incorrect LZMA stream properties!\n\r" + halted) {
        run.outcome = Outcome::properties_halt;
    } else {
        run.failure = std::string(board::stop_name(report.stop)) + ": " + report.message;
        return run;
    }

    // The halts happen in the loader, and the outcome is the one the stream calls for; boot() has
    // checked the UART's use, the hand-off's arguments and the stack.
    if (run.outcome != Outcome::handoff &&
               (report.at_stop.pc < LINK_ADDRESS || report.at_stop.pc >= image.symbol("__stream_start"))) {
        run.failure = "halted outside the loader's code";
    } else if (c.stream[0] >= properties_limit) {
        if (run.outcome != Outcome::properties_halt) {
            run.failure = std::string("a properties byte of 225 or more ended in the ") + outcome_names[int(run.outcome)];
        }
    } else {
        const ReferenceDecoding expected = reference_decode_stream(c.stream);
        const Outcome wanted = expected.success() ? Outcome::handoff : Outcome::data_error;
        if (run.outcome != wanted) {
            run.failure = std::string("the tests' decoder calls for the ") + outcome_names[int(wanted)];
        } else if (expected.success() &&
                   boot.board->read_memory(LOAD_ADDRESS, static_cast<uint32_t>(expected.output.size())) != expected.output) {
            run.failure = "the kernel region differs from the tests' decoding";
        }
    }
    std::filesystem::remove_all(image.directory);
    return run;
}

uint32_t campaign_seed()
{
    const char* text = std::getenv("VANDREL_CAMPAIGN_SEED");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : default_seed;
}

TEST(DamagedStreams, EndInTheHandOffOrAHaltWithTheirMessages)
{
    const uint32_t seed = campaign_seed();
    const Bytes stream = build_image("source", read_file(CAMPAIGN_KERNEL)).stream();
    const std::vector<Case> cases = plan_campaign(stream, seed);

    std::vector<RunResult> runs(cases.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t index; (index = next++) < cases.size();) {
            try {
                runs[index] = boot_case(cases[index]);
            } catch (const std::exception& error) {
                runs[index].failure = error.what();
            }
        }
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    for (unsigned n = 0; n < workers; ++n) {
        threads.emplace_back(worker);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::map<std::pair<int, int>, unsigned> counts;
    uint64_t most_instructions = 0;
    uint32_t least_stack_margin = STACK_SIZE;
    for (size_t index = 0; index < cases.size(); ++index) {
        const RunResult& run = runs[index];
        const Outcome outcome = run.failure.empty() ? run.outcome : Outcome::other;
        ++counts[{int(cases[index].damage), int(outcome)}];
        most_instructions = std::max(most_instructions, run.instructions);
        if (run.failure.empty()) {
            least_stack_margin = std::min(least_stack_margin, run.stack_margin);
        }
        EXPECT_TRUE(run.failure.empty()) << "case " << index << " (" << damage_names[int(cases[index].damage)] << ", "
                                         << cases[index].what << "): " << run.failure;
    }

    std::printf("Damaged streams: %zu images from a stream of %zu bytes (kernel of %u bytes), seed 0x%x\n",
                cases.size(), stream.size(), kernel_size_of(stream), seed);
    std::printf("%-16s", "damage");
    for (const char* name : outcome_names) {
        std::printf("%17s", name);
    }
    std::printf("\n");
    for (const auto& [damage, count] : campaign_plan) {
        std::printf("%-16s", damage_names[int(damage)]);
        for (int outcome = 0; outcome < 4; ++outcome) {
            std::printf("%17u", counts[{int(damage), outcome}]);
        }
        std::printf("\n");
    }
    std::printf("most instructions in one run: %llu\n", static_cast<unsigned long long>(most_instructions));
    std::printf("least stack left untouched in one run: %u of %u bytes\n", least_stack_margin, STACK_SIZE);
}

} // namespace
} // namespace boot_test
