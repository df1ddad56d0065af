// vandrel-sim as a script sees it: the serial output on stdout as it comes, one stop line on stderr,
// an exit status per stop, the JSON report, and a --help that covers them. Its bad input is in
// tests/tools/bad_input_test.cpp with the other tools'.
#include "sim_support.h"

#include "commands.h"
#include "sim/memory.h"
#include "sim/sha256.h"

#include <memory_map.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

extern char** environ;

namespace {

using test_support::CommandResult;

// The simulator with these arguments, separated by spaces (no path here holds one).
CommandResult run_simulator(const std::string& arguments)
{
    std::vector<std::string> command{VANDREL_SIM};
    std::istringstream words(arguments);
    for (std::string word; words >> word;) {
        command.push_back(word);
    }
    return test_support::run_command(command);
}

std::string programs(const std::string& file) { return sim_test::program(file); }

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

// The last line on stderr names the stop and its place; stdout holds the serial output alone.
TEST_P(ExitStatus, TellsTheStopApart)
{
    const ExitCase& c = GetParam();
    const CommandResult result = run_simulator(c.arguments);
    EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
    const std::string& err = result.standard_error;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n');
    const size_t previous = err.rfind('\n', err.size() - 2);
    const std::string last_line = err.substr(previous == std::string::npos ? 0 : previous + 1);
    EXPECT_EQ(last_line.rfind(std::string("vandrel-sim: ") + c.stop + ": ", 0), 0u) << last_line;
    const uint32_t place = c.place ? sim_test::program_symbol(c.program, c.place) : LOAD_ADDRESS;
    EXPECT_NE(last_line.find(board::hex(place)), std::string::npos) << last_line;
    EXPECT_EQ(result.standard_output.find("vandrel-sim"), std::string::npos) << result.standard_output;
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

TEST(CommandLine, CountsInstructionsWhenAsked)
{
    const CommandResult result = run_simulator(programs("count.elf") + " --a0 1000 --count");
    EXPECT_NE(result.standard_error.find("(4002 instructions)\n"), std::string::npos) << result.standard_error;
}

TEST(CommandLine, GivesTheSerialBytesOnStdoutAndTheStopOnStderr)
{
    const CommandResult result = run_simulator(programs("uart.elf") + " --a0 0");
    EXPECT_EQ(result.standard_output, "ok\n");
    EXPECT_EQ(result.standard_error.rfind("vandrel-sim: halt: ", 0), 0u) << result.standard_error;
    EXPECT_EQ(result.standard_error.find('\n'), result.standard_error.size() - 1) << result.standard_error;
}

// A program that prints a line and then runs for ever: the line must reach a pipe while the run goes
// on, not when it ends. The wait is only a bound on a failure; the run is ended by a signal.
TEST(CommandLine, ShowsTheSerialOutputWhileTheRunGoesOn)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string image = programs("uart.elf");
    std::vector<std::string> arguments = {VANDREL_SIM, image, "--a0", "7", "--budget", "1000000000000000"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, VANDREL_SIM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    std::string shown;
    pollfd readable{out[0], POLLIN, 0};
    while (shown.size() < 3 && poll(&readable, 1, 60'000) == 1) {
        char buffer[16];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        shown.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    const pid_t ended = waitpid(child, &status, WNOHANG);
    kill(child, SIGINT);
    waitpid(child, &status, 0);
    close(out[0]);
    EXPECT_EQ(shown, "ok\n");
    EXPECT_EQ(ended, 0) << "the run had ended before its output was shown";
}

// Every option the simulator takes is in the usage lines and has a line of its own, and every exit
// status is told.
TEST(CommandLine, HelpDescribesEveryOptionAndExitStatus)
{
    const CommandResult result = run_simulator("--help");
    EXPECT_EQ(result.exit_status, 0);
    const std::string& help = result.standard_output;
    const std::string usage = help.substr(0, help.find("\n\n"));
    for (const char* name : {"--raw", "--symbols", "--a0..--a3", "--status", "--config", "--ram-size", "--stop-at",
                             "--budget", "--follow-kernel", "--no-cache-model", "--count", "--fence", "--json",
                             "--dump"}) {
        EXPECT_NE(usage.find(std::string("[") + name), std::string::npos) << name;
        EXPECT_NE(help.find(std::string("\n  ") + name + " "), std::string::npos) << name;
    }
    EXPECT_NE(help.find("\n  -h, --help "), std::string::npos);
    // The stops' statuses (the ExitStatus cases), the stale cache line's and that of bad input.
    for (const char* status : {"0", "2", "10", "11", "12", "13", "14", "15", "16"}) {
        EXPECT_TRUE(std::regex_search(help, std::regex(std::string("\n  ") + status + " +[a-z]"))) << status;
    }
    EXPECT_NE(help.find("default " + std::to_string(board::Settings{}.budget) + ")"), std::string::npos);
}

TEST(CommandLine, WritesAJsonReportWithTheDumpsDigests)
{
    const std::string directory = sim_test::fresh_directory("cli-json-report");
    const std::vector<uint8_t> image = sim_test::read_file(programs("uart.bin"));
    const CommandResult result = run_simulator(programs("uart.elf") + " --a0 0 --a2 0x11 --json " + directory +
                                                    "/report.json --dump 0x80060000:" + std::to_string(image.size()));
    EXPECT_EQ(result.exit_status, 10) << result.standard_error;
    const std::vector<uint8_t> bytes = sim_test::read_file(directory + "/report.json");
    const std::string json(bytes.begin(), bytes.end());
    for (const std::string& part : {std::string("\"stop\":\"halt\""), std::string("\"serial\":\"ok\\u000a\""),
                                    std::string("\"a\":[0,10,17,"), std::string("\"lsr_reads\":15"),
                                    "\"sha256\":\"" + board::sha256_hex(image) + "\""}) {
        EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
    }
}

} // namespace
