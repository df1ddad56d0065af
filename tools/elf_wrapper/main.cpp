// vandrel-elfwrap RAW_IMAGE IMAGE_FILE: writes the image file around a raw image (loader.bin).
// The output appears whole or not at all: it is written to a temporary file beside it and renamed.
#include <cstdio>
#include <string>
#include <vector>

#include "elf_wrapper.h"
#include "host_files.h"

namespace {

const char* const program = "vandrel-elfwrap";

int fail(const std::string& message)
{
    std::fprintf(stderr, "%s: error: %s\n", program, message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        return fail("usage: vandrel-elfwrap RAW_IMAGE IMAGE_FILE");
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
