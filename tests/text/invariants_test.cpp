/*
 * Breaks the linked text structures of a started editor by hand, one rule at a time, and expects
 * text_invariant_violation to name the broken rule and to return an empty string again once the
 * damage is undone. The fixture provides three lines in the current buffer and a second buffer
 * whose line serves as a foreign one. The cases share these structures, so each must undo its own
 * change before the next runs.
 */
#include "text/invariants.h"

#include <functional>

#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

class TextInvariantTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        fill({"one", "two", "three"});
        other = buffer_find("other", true, 0);
        buffer_append_line("elsewhere", other);
    }
    BUFFER* other = nullptr;
};

// Each case breaks one rule while the check runs and mends it after, so that the editor can be
// freed; the checker must name the rule.
TEST_F(TextInvariantTest, EachBrokenRuleIsNamed) {
    BUFFER* b = current_buffer();
    WINDOW* w = current_window();
    struct Case {
        const char* broken;
        std::function<void(bool)> apply;  // true breaks, false mends
    };
    const MARK dot = w->dot;
    const Case cases[] = {
        {"the line count is wrong", [&](bool on) { b->line_count += on ? 1 : -1; }},
        {"the line count is wrong", [&](bool on) { b->line_count += on ? -1 : 1; }},
        {"the ring is broken", [&](bool on) { line_at(1)->prev = on ? b->header : line_at(0); }},
        {"on a line of another ring",
         [&](bool on) {
             b->marks[3] = on ? MARK{other->header->next, 0} : MARK{};
         }},
        {"on a line of another ring",
         [&](bool on) { w->top_line = on ? other->header->next : line_at(0); }},
        {"a dot is past its line",
         [&](bool on) {
             w->dot = on ? MARK{line_at(2), 6} : dot;
         }},
        {"a mark is past its line",
         [&](bool on) {
             b->marks[0] = on ? MARK{line_at(0), -1} : MARK{};
         }},
        {"numbered line is wrong",
         [&](bool on) {
             // Lines are numbered from 0, so line_at(2) has number 2; the record claims 1 under
             // the buffer's present stamp.
             w->dot_numbered = on ? NumberedLine{b, line_at(2), 1, b->ring_stamp} : NumberedLine{};
         }},
        {"the window count is wrong", [&](bool on) { b->window_count += on ? 1 : -1; }},
    };
    ASSERT_EQ(text_invariant_violation(), "");
    for (const Case& c : cases) {
        c.apply(true);
        EXPECT_NE(text_invariant_violation().find(c.broken), std::string::npos)
            << c.broken << ": " << text_invariant_violation();
        c.apply(false);
        ASSERT_EQ(text_invariant_violation(), "") << "after mending " << c.broken;
    }
}

#ifndef NDEBUG
TEST_F(TextInvariantTest, ADebugBuildStopsAtTheCommandThatBrokeTheText) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    current_buffer()->line_count += 1;
    // The death happens in a child process, so the parent's count is still one too high afterwards
    // and has to be lowered by hand.
    EXPECT_DEATH(run("C-F"), "the line count is wrong");
    current_buffer()->line_count -= 1;
}
#endif

}  // namespace
}  // namespace ko
