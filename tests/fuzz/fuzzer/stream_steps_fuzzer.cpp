// libFuzzer target: any kernel stream through the header step and, for valid properties, the decoding
// step, in host memory laid out as on the board. The stream ends against an inaccessible page, and
// the kernel region and the workspace lie between guard zones. A run may end in either result of
// either step; it must never read past the stream, write outside the region or the workspace,
// change the stream, or leave the stream words other than the header step left them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot/boot_words.h"
#include "stream_support.h"

namespace {

// The kernel region is as large as the size field says; larger sizes are folded below this, so a
// run stays quick and small. The decoder treats every size alike.
constexpr uint32_t region_cap = 1u << 20;

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "stream steps fuzzer: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace stream_test;
    // The build never places a stream shorter than its header, and the header step does not test it.
    if (size < header_length) {
        return 0;
    }
    Bytes stream(data, data + size);
    uint32_t declared = 0;
    for (size_t byte = 4; byte-- > 0;) {
        declared = declared << 8 | stream[size_offset + byte];
    }
    if (declared > region_cap) {
        declared %= region_cap + 1;
        for (size_t byte = 0; byte < 4; ++byte) {
            stream[size_offset + byte] = static_cast<uint8_t>(declared >> (8 * byte));
        }
    }

    StepMemory memory(stream, declared);
    const header_result header = memory.read_header();
    require(kernel_size == declared, "the header step stored another kernel size");
    require(stream_cursor == memory.stream_start() + header_length, "the header step did not take 13 bytes");
    require(stream_bytes_left == size - header_length, "the header step did not count 13 bytes");
    if (header != header_result::valid) {
        require(stream[0] >= 225, "a valid properties byte was refused");
        return 0;
    }
    require(stream[0] < 225, "an invalid properties byte was accepted");

    memory.decompress();
    require(memory.region_guards_intact(), "the decoder wrote outside the kernel region");
    require(memory.workspace_guards_intact(), "the decoder wrote outside its workspace");
    require(std::memcmp(reinterpret_cast<const void*>(memory.stream_start()), stream.data(), size) == 0,
            "the decoder changed the stream");
    require(stream_cursor == memory.stream_start() + header_length && stream_bytes_left == size - header_length,
            "the decoding step changed the stream words");
    return 0;
}
