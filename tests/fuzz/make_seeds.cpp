// Writes the fuzz corpus's seeds: whole kernel streams from the SDK's encoder over text-like and
// incompressible bytes, with the image's properties and others, with and without an end marker.
//   stream_fuzz_seeds DIRECTORY
#include <cstdio>
#include <fstream>
#include <string>

#include "stream_support.h"

int main(int argc, char** argv)
{
    using namespace stream_test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: stream_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    struct Seed {
        const char* name;
        Bytes data;
        EncoderSettings settings;
    };
    const Seed seeds[] = {
        {"text-as-built", text_like_bytes(8192, 1), {}},
        {"text-end-marker", text_like_bytes(4096, 2), {as_built, 1 << 16, true}},
        {"random-as-built", pseudo_random_bytes(1024, 3), {}},
        {"text-lc0-lp0-pb0", text_like_bytes(4096, 4), {{0, 0, 0}, 1 << 16, false}},
        {"text-lc3-lp0-pb2", text_like_bytes(4096, 5), {{3, 0, 2}, 1 << 16, false}},
        {"text-lc8-lp4-pb4", text_like_bytes(2048, 6), {{8, 4, 4}, 1 << 16, false}},
        {"one-byte", Bytes{0x42}, {}},
        {"empty", Bytes{}, {as_built, 1 << 16, true}},
    };
    for (const Seed& seed : seeds) {
        const Bytes stream = encode(seed.data, seed.settings);
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".lzma";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        if (!out) {
            std::fprintf(stderr, "stream_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
