// vandrel-elfwrap RAW_IMAGE IMAGE_FILE: writes the image file around a raw image (loader.bin).
// The output appears whole or not at all: it is written to a temporary file beside it and renamed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "elf_wrapper.h"

namespace {

const char* const program = "vandrel-elfwrap";

int fail(const std::string& message)
{
    std::fprintf(stderr, "%s: error: %s\n", program, message.c_str());
    return 1;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        error = "cannot read raw image " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "raw image " + path + " is not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read raw image " + path;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read raw image " + path;
        return false;
    }
    return true;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        ok = written > 0;
        done += ok ? static_cast<size_t>(written) : 0;
    }
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        return fail("usage: vandrel-elfwrap RAW_IMAGE IMAGE_FILE");
    }
    std::vector<uint8_t> raw_image;
    std::string error;
    if (!read_file(argv[1], raw_image, error)) {
        return fail(error);
    }
    const elf_wrapper::Result result = elf_wrapper::wrap(raw_image, argv[1]);
    if (!result.error.empty()) {
        return fail(result.error + ": " + argv[1]);
    }
    if (!write_file_atomically(argv[2], result.file, error)) {
        return fail(error);
    }
    return 0;
}
