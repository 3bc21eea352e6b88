// Random sequences of builtin calls, with arguments of every type and range: nothing crashes, the
// machine ends idle and the text model stays consistent. Reproducible: each comes from its seed.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/builtin_calls.h"
#include "support/fake_host.h"

namespace ko {
namespace {

TEST(RandomBuiltinCalls, EditorComesThroughWhole) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> bytes(120);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        FakeHost fake;
        ASSERT_EQ(run_builtin_calls(fake, bytes.data(), bytes.size()), "")
            << "seed " << seed << "\n"
            << builtin_calls_source(bytes.data(), bytes.size());
    }
}

}  // namespace
}  // namespace ko
