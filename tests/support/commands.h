// Host commands run by the tests: a tool under test with its exit status and both output streams.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct CommandResult {
    int exit_status = -1;  // -1 when a signal ended it
    std::string standard_output;
    std::string standard_error;
};
// Runs the program arguments[0] (a path) with the rest as its arguments, no shell in between.
CommandResult run_command(const std::vector<std::string>& arguments);

// A tool's message: exactly one line, starting with the prefix (e.g. "vandrel-mkimage: error: ").
bool is_one_line_starting(const std::string& text, const std::string& prefix);

} // namespace test_support
