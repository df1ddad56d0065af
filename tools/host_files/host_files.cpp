#include "host_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host_files {

std::string read_file(const std::string& path, std::vector<uint8_t>& bytes, uint64_t max_size)
{
    // A directory or a FIFO would make the stream throw or wait for a writer forever.
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored) && !std::filesystem::is_regular_file(path, ignored)) {
        return path + ": is not a regular file";
    }
    if (const uintmax_t size = std::filesystem::file_size(path, ignored); !ignored && size > max_size) {
        return path + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(max_size) +
               " bytes it may have";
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
    return "";
}

std::string check_writable(const std::string& path)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return "cannot write " + path + ": " + std::strerror(EISDIR);
    }
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return "cannot write " + path + ": " + std::strerror(errno);
    }
    close(fd);
    unlink(temporary.c_str());
    return "";
}

std::string write_file_atomically(const std::string& path, const void* data, size_t size)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return "cannot write " + path + ": " + std::strerror(errno);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool ok = fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t written = write(fd, bytes + done, size - done);
        ok = written > 0;
        done += ok ? static_cast<size_t>(written) : 0;
    }
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) {
        return "";
    }
    const std::string error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return error;
}

} // namespace host_files
