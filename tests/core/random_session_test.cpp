// Long sessions of random keys against a fresh editor: nothing crashes and the text model stays
// consistent after every key. Reproducible: each session comes from its seed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/fake_host.h"
#include "support/key_stream.h"

namespace ko {
namespace {

TEST(RandomSession, InvariantsHoldAfterEveryKey) {
    for (bool utf8 : {false, true}) {
        for (unsigned seed = 1; seed <= 300; ++seed) {
            std::mt19937 random(seed);
            std::vector<uint8_t> bytes(400);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
            FakeHost fake;
            const std::string failure = run_key_stream(fake, bytes.data(), bytes.size(), {}, utf8);
            ASSERT_EQ(failure, "") << "seed " << seed << (utf8 ? " in UTF-8" : "");
        }
    }
}

// Lines past sixteen-bit lengths under the same random keys.
TEST(RandomSession, LongLinesKeepTheInvariants) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::string text;
        for (int line = 0; line < 3; ++line)
            text += std::string(33000 + random() % 40000, static_cast<char>('a' + line)) + "\n";
        std::vector<uint8_t> bytes(400);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        FakeHost fake;
        const std::string failure = run_key_stream(fake, bytes.data(), bytes.size(), text);
        ASSERT_EQ(failure, "") << "seed " << seed;
    }
}

}  // namespace
}  // namespace ko
