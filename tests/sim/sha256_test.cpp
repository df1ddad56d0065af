// SHA-256 against the standard's test vectors, with lengths on both sides of the padding's limits.
#include "sim/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
    std::string message;
    // lowercase hex, compared as text
    const char* digest;
};

class Sha256 : public testing::TestWithParam<Vector> {};

TEST_P(Sha256, MatchesTheKnownDigest)
{
    const std::string& message = GetParam().message;
    EXPECT_EQ(board::sha256_hex(std::vector<uint8_t>(message.begin(), message.end())), GetParam().digest);
}

// The messages are 0, 3, 56 and 1000000 bytes long. Padding needs at least 9 bytes of a 64-byte
// block, so 56 bytes spill into a second block, and 1000000 bytes, exactly 15625 blocks, need one
// more block for the padding alone.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256,
    testing::Values(
        Vector{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

} // namespace
