// vandrel-elfwrap RAW_IMAGE IMAGE_FILE: writes the image file around a raw image (loader.bin).
// The output appears whole or not at all: it is written to a temporary file beside it and renamed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "elf_wrapper.h"
#include "host_files.h"
#include "memory_map.h"

namespace {

const char* const program = "vandrel-elfwrap";

const char help_format[] =
    "usage: vandrel-elfwrap RAW_IMAGE IMAGE_FILE\n"
    "\n"
    "Writes IMAGE_FILE, the ELF file that the boot firmware loads, around RAW_IMAGE, a raw image as\n"
    "vandrel-mkimage links it (its loader.bin): one read-and-execute segment holding the raw image at\n"
    "0x%08x, entry startup at its first byte, and the symbols _binary_NAME_start, _end and\n"
    "_size, NAME being the raw image's file name with every character but letters and digits turned\n"
    "into '_'. vandrel-mkimage runs it itself; run it alone to wrap a raw image made or changed\n"
    "otherwise.\n"
    "\n"
    "  RAW_IMAGE   1 to %u bytes, the space between the load address and the link address\n"
    "  IMAGE_FILE  a new file, or a regular file that it replaces whole\n"
    "  -h, --help  this text\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "%s: error: %s\n", program, message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(help_format, LOAD_ADDRESS, KERNEL_SIZE_LIMIT);
        return 0;
    }
    if (argc != 3) {
        return fail("usage: vandrel-elfwrap RAW_IMAGE IMAGE_FILE");
    }
    // The rename would replace a link, a FIFO or a device node with a regular file.
    struct stat output;
    if (lstat(argv[2], &output) == 0 && !S_ISREG(output.st_mode)) {
        return fail(std::string("cannot write ") + argv[2] + ": it exists and is not a regular file");
    }
    std::vector<uint8_t> raw_image;
    if (std::string error = host_files::read_file(argv[1], raw_image); !error.empty()) {
        return fail("cannot read raw image " + error);
    }
    const elf_wrapper::Result result = elf_wrapper::wrap(raw_image, argv[1]);
    if (!result.error.empty()) {
        return fail(result.error + ": " + argv[1]);
    }
    if (std::string error = host_files::write_file_atomically(argv[2], result.file); !error.empty()) {
        return fail(error);
    }
    return 0;
}
