// vandrel-sim as a script sees it: the console, one stop line, an exit status per stop, the JSON
// report, and a one-line error with no output file for bad input.
#include "sim_support.h"

#include "sim/sha256.h"

#include <memory_map.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace {

struct Result {
    // The exit status, or -1 when the shell that ran the command did not exit normally.
    int status;
    std::string out;
    std::string err;
};

// Runs the simulator through the shell with both output streams sent to files, which are read back
// afterwards. The arguments are pasted in unquoted, so spaces separate them. The name picks the
// work directory, which is emptied first: two tests with the same name would wipe each other's
// output.
Result run_simulator(const std::string& name, const std::string& arguments)
{
    const std::string directory = sim_test::fresh_directory("cli-" + name);
    const std::string command = std::string(VANDREL_SIM) + " " + arguments + " > " + directory + "/out 2> " +
                                directory + "/err < /dev/null";
    const int status = std::system(command.c_str());
    const auto text = [&](const char* file) {
        const std::vector<uint8_t> bytes = sim_test::read_file(directory + "/" + file);
        return std::string(bytes.begin(), bytes.end());
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text("out"), text("err")};
}

std::string programs(const std::string& file) { return sim_test::program(file); }

// Eight digits with leading zeros, as the stop line is expected to show an address. The 10
// characters and the terminator fit in the 16.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

struct ExitCase {
    const char* name;
    std::string arguments;
    int status;
    const char* stop;
    const char* program;  // whose symbol `place` the stop line names
    // null: the stop is expected at LOAD_ADDRESS, and `program` is not used
    const char* place;
};

class ExitStatus : public testing::TestWithParam<ExitCase> {};

// The last line of the output names the stop and its place.
TEST_P(ExitStatus, TellsTheStopApart)
{
    const ExitCase& c = GetParam();
    const Result result = run_simulator(c.name, c.arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    const std::string& out = result.out;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    // The search starts before the final newline, so it finds the end of the line before. For
    // "ok", a newline, "stop" and a newline it starts at 6, finds 2, and the last line begins at
    // 3. With a single line it finds nothing, and npos + 1 wraps to 0, which takes the whole
    // output.
    const std::string last_line = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_EQ(last_line.rfind(std::string("vandrel-sim: ") + c.stop + ": ", 0), 0u) << last_line;
    const uint32_t place = c.place ? sim_test::program_symbol(c.program, c.place) : LOAD_ADDRESS;
    EXPECT_NE(last_line.find(hex(place)), std::string::npos) << last_line;
}

// The handoff exits with 0 and the other stops with 10 to 15, a different status for each. The
// stops program picks its case by a0. For the fence, the line must name the instruction that
// wrote, not the one after it where the run ends.
INSTANTIATE_TEST_SUITE_P(
    Stops, ExitStatus,
    testing::Values(
        ExitCase{"handoff", programs("handoff.bin") + " --raw 0x80060000", 0, "handoff", nullptr, nullptr},
        ExitCase{"halt", programs("uart.elf") + " --a0 0", 10, "halt", "uart", "polled_done"},
        ExitCase{"fault", programs("stops.elf") + " --a0 1", 11, "fault", "stops", "read_fault"},
        ExitCase{"exception", programs("stops.elf") + " --a0 4", 12, "exception", "stops", "break_here"},
        ExitCase{"stop_at_symbol",
                 programs("stops.elf") + " --a0 7 --symbols " + programs("stops.elf") + " --stop-at stop_here", 13,
                 "stop_at", "stops", "stop_here"},
        ExitCase{"budget", programs("stops.elf") + " --a0 6 --budget 100", 14, "budget", "stops", "budget_case"},
        ExitCase{"fence", programs("stops.elf") + " --a0 8 --fence 0x80020000:0x80030000", 15, "fence", "stops",
                 "fence_write"}),
    sim_test::CaseName());

// The count program takes two instructions of set-up and four per round: 2 + 4 * 1000 = 4002.
TEST(CommandLine, CountsInstructionsWhenAsked)
{
    const Result result = run_simulator("count", programs("count.elf") + " --a0 1000 --count");
    EXPECT_NE(result.out.find("(4002 instructions)\n"), std::string::npos) << result.out;
}

TEST(CommandLine, ShowsTheConsoleBeforeTheStopLine)
{
    const Result result = run_simulator("console", programs("uart.elf") + " --a0 0");
    EXPECT_EQ(result.out.substr(0, 3), "ok\n");
}

TEST(CommandLine, WritesAJsonReportWithTheDumpsDigests)
{
    const std::string directory = sim_test::fresh_directory("cli-json-report");
    // The dump covers as many bytes as uart.bin holds, so the digests agree only if the image is
    // still unchanged in memory after the run. The report shows numbers in decimal: the 0x11 given
    // for a2 is looked for as 17.
    const std::vector<uint8_t> image = sim_test::read_file(programs("uart.bin"));
    const Result result = run_simulator("json", programs("uart.elf") + " --a0 0 --a2 0x11 --json " + directory +
                                                    "/report.json --dump 0x80060000:" + std::to_string(image.size()));
    EXPECT_EQ(result.status, 10) << result.err;
    const std::vector<uint8_t> bytes = sim_test::read_file(directory + "/report.json");
    const std::string json(bytes.begin(), bytes.end());
    for (const std::string& part : {std::string("\"stop\":\"halt\""), std::string("\"serial\":\"ok\\u000a\""),
                                    std::string("\"a\":[0,10,17,"), std::string("\"lsr_reads\":15"),
                                    "\"sha256\":\"" + board::sha256_hex(image) + "\""}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    }
}

struct BadCall {
    const char* name;
    std::string arguments;
};

class BadInput : public testing::TestWithParam<BadCall> {};

// The report path lies in a directory emptied just before, so a file found there can only come
// from this run.
TEST_P(BadInput, GivesOneLineAndNoReport)
{
    const std::string directory = sim_test::fresh_directory(std::string("cli-bad-") + GetParam().name);
    const std::string report = directory + "/report.json";
    const Result result = run_simulator(GetParam().name, GetParam().arguments + " --json " + report);

    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("vandrel-sim: ", 0), 0u) << result.err;
    // The first newline must be the last character, which makes the message exactly one line.
    // Empty text would pass here, as both sides become npos, but the prefix check above rejects
    // it.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_FALSE(std::filesystem::exists(report));
}

// RAM ends at 0x84000000, so a dump of 32 bytes from 0x83fffff0 runs 16 bytes past it.
// symbol_without_symbols repeats a --stop-at that works once --symbols is given.
INSTANTIATE_TEST_SUITE_P(
    Calls, BadInput,
    testing::Values(BadCall{"missing_image", "/nonexistent/image.elf"},
                    BadCall{"not_elf", programs("uart.bin")},
                    BadCall{"raw_outside_ram", programs("uart.bin") + " --raw 0x90000000"},
                    BadCall{"symbol_without_symbols", programs("stops.elf") + " --stop-at stop_here"},
                    BadCall{"unknown_symbol", programs("stops.elf") + " --symbols " + programs("stops.elf") +
                                                  " --stop-at no_such_place"},
                    BadCall{"bad_number", programs("stops.elf") + " --a0 12z"},
                    BadCall{"dump_outside_ram", programs("stops.elf") + " --dump 0x83fffff0:32"}),
    sim_test::CaseName());

} // namespace
