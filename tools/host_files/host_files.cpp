#include "host_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host_files {
namespace {

// The temporary file of the write under way, for a signal that ends the process before it is renamed
// or removed. A fixed buffer: the handler may not allocate.
char pending_temporary[4096];
volatile sig_atomic_t temporary_pending = 0;

void remove_temporary_and_end(int number)
{
    if (temporary_pending) {
        unlink(pending_temporary);
    }
    // Ends the process as the signal would have: the raised one is delivered when the handler returns.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(number, &default_action, nullptr);
    raise(number);
}

// While it lives, every signal that can be caught and would end the process (and is not ignored, as
// under nohup) first removes the temporary file.
class signal_cleanup {
public:
    signal_cleanup()
    {
        sigemptyset(&fatal_);
        for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                           SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS}) {
            sigaddset(&fatal_, number);
        }
        for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
            sigaddset(&fatal_, number);
        }
        struct sigaction action = {};
        action.sa_handler = remove_temporary_and_end;
        action.sa_mask = fatal_;
        for (int number = 1; number < NSIG; ++number) {
            if (sigismember(&fatal_, number) == 1 && sigaction(number, nullptr, &previous_[number]) == 0 &&
                previous_[number].sa_handler != SIG_IGN) {
                sigaction(number, &action, nullptr);
            }
        }
    }
    ~signal_cleanup()
    {
        for (int number = 1; number < NSIG; ++number) {
            if (sigismember(&fatal_, number) == 1) {
                sigaction(number, &previous_[number], nullptr);
            }
        }
    }
    signal_cleanup(const signal_cleanup&) = delete;
    signal_cleanup& operator=(const signal_cleanup&) = delete;

    // Runs a step during which no such signal may come: naming the temporary file and giving it up.
    template <typename Step>
    auto without_signals(Step step)
    {
        sigset_t previous_mask;
        sigprocmask(SIG_BLOCK, &fatal_, &previous_mask);
        auto result = step();
        sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
        return result;
    }

private:
    sigset_t fatal_;
    struct sigaction previous_[NSIG] = {};
};

} // namespace

std::string read_file(const std::string& path, std::vector<uint8_t>& bytes, uint64_t max_size)
{
    // A directory or a FIFO would make the stream throw or wait for a writer forever.
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored) && !std::filesystem::is_regular_file(path, ignored)) {
        return path + ": is not a regular file";
    }
    const auto too_large = [&](uintmax_t size) {
        return path + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(max_size) +
               " bytes it may have";
    };
    if (const uintmax_t size = std::filesystem::file_size(path, ignored); !ignored && size > max_size) {
        return too_large(size);
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return path + ": cannot open: " + std::strerror(errno);
    }
    // The file buffer throws on a read error (e.g. /proc/self/mem) whatever the stream's exception mask.
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return path + ": cannot read";
    }
    if (in.bad()) {
        return path + ": cannot read";
    }
    // A file that grew after its size was checked.
    if (bytes.size() > max_size) {
        return too_large(bytes.size());
    }
    return "";
}

namespace {

// Makes the temporary file beside the output, named in pending_temporary for the signal handler, and
// returns its descriptor; or returns the error, the descriptor then -1.
std::string make_temporary(signal_cleanup& cleanup, const std::string& path, int& fd)
{
    const std::string temporary = path + ".XXXXXX";
    if (temporary.size() >= sizeof pending_temporary) {
        fd = -1;
        return "cannot write " + path + ": " + std::strerror(ENAMETOOLONG);
    }
    int error_number = 0;
    fd = cleanup.without_signals([&] {
        temporary.copy(pending_temporary, temporary.size());
        pending_temporary[temporary.size()] = '\0';
        const int made = mkstemp(pending_temporary);
        error_number = errno;
        temporary_pending = made >= 0;
        return made;
    });
    return fd < 0 ? "cannot write " + path + ": " + std::strerror(error_number) : "";
}

} // namespace

std::string check_writable(const std::string& path)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return "cannot write " + path + ": " + std::strerror(EISDIR);
    }
    signal_cleanup cleanup;
    int fd;
    if (std::string error = make_temporary(cleanup, path, fd); !error.empty()) {
        return error;
    }
    close(fd);
    cleanup.without_signals([] {
        temporary_pending = 0;
        return unlink(pending_temporary);
    });
    return "";
}

std::string write_file_atomically(const std::string& path, const void* data, size_t size)
{
    signal_cleanup cleanup;
    int fd;
    if (std::string error = make_temporary(cleanup, path, fd); !error.empty()) {
        return error;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool ok = fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t written = write(fd, bytes + done, size - done);
        ok = written > 0;
        done += ok ? static_cast<size_t>(written) : 0;
    }
    ok = close(fd) == 0 && ok;
    return cleanup.without_signals([&] {
        temporary_pending = 0;
        if (ok && rename(pending_temporary, path.c_str()) == 0) {
            return std::string();
        }
        const std::string error = "cannot write " + path + ": " + std::strerror(errno);
        unlink(pending_temporary);
        return error;
    });
}

} // namespace host_files
