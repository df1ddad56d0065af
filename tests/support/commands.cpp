#include "commands.h"

#include "files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace test_support {

CommandResult run_command(const std::vector<std::string>& arguments)
{
    ScratchDirectory scratch;
    const std::string output_path = scratch.file("stdout");
    const std::string error_path = scratch.file("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot run " + arguments[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CommandResult result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes output = read_file(output_path);
    result.standard_output.assign(output.begin(), output.end());
    const Bytes error = read_file(error_path);
    result.standard_error.assign(error.begin(), error.end());
    return result;
}

bool is_one_line_starting(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0 && text.find('\n') == text.size() - 1;
}

} // namespace test_support
