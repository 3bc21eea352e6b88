// The small text helpers: numbers as text, heap copies of strings.
#include "base/text_helpers.h"

#include <cstdint>

#include "support/editor_test.h"

namespace ko {
namespace {

using TextHelperTest = EditorTest;

// INT32_MIN is the edge case: its magnitude, 2147483648, does not fit in int32_t, so it cannot
// simply be negated and printed.
TEST_F(TextHelperTest, NumbersAsText) {
    struct Case {
        int32_t n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {1234567890, "1234567890"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const Case& c : cases) EXPECT_STREQ(long_to_text(c.n), c.text) << c.n;
}

TEST_F(TextHelperTest, StringDuplicate) {
    start();
    char* copy = string_duplicate("notes");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "notes");
    // The copy belongs to the caller and goes back to the host's heap.
    host.heap_free(copy);
    // With no allocations left, the copy must come back null; -1 afterwards lifts the limit.
    host.fail_allocations_after(0);
    EXPECT_EQ(string_duplicate("notes"), nullptr);
    host.fail_allocations_after(-1);
}

}  // namespace
}  // namespace ko
