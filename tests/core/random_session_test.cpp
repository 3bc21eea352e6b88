// Long sessions of random keys against a fresh editor: nothing crashes and the text model stays
// consistent after every key. Reproducible: each session comes from its seed.
#include <gtest/gtest.h>

#include <random>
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
            const std::string failure = run_key_stream(fake, bytes.data(), bytes.size(), utf8);
            ASSERT_EQ(failure, "") << "seed " << seed << (utf8 ? " in UTF-8" : "");
        }
    }
}

}  // namespace
}  // namespace ko
