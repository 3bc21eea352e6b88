/*
 * Drives a whole editor in-process on a fake host and reads back what a user would see. SetUp
 * installs the host and resets the editor. Scripts then queue keys on the host, and the command
 * loop takes them until none are left or a read finds the queue empty, which surfaces as
 * ScriptExhausted. The editor's state is global, so the current buffer and window link the
 * helpers: fill and put_dot write them, text and dot read them.
 */
#include "support/editor_test.h"

#include <cstring>

#include "app/startup.h"
#include "base/console.h"
#include "base/result.h"
#include "core/editor.h"
#include "display/redisplay.h"
#include "text/buffer.h"
#include "text/undo.h"
#include "text/window.h"

namespace ko {

void EditorTest::SetUp() {
    set_host(&host);
    editor_reset();
}

void EditorTest::TearDown() {
    editor_reset();
    // Measured after the reset has released the editor's lines and while the host is still
    // installed.
    EXPECT_EQ(host.page_bytes(), 0u) << "a chunk of lines outlived them";
    set_host(nullptr);
}

void EditorTest::start(const std::vector<std::string>& words) {
    words_ = {"ko"};
    words_.insert(words_.end(), words.begin(), words.end());
    argv_.clear();
    // Pointers are taken only once words_ is complete, since a later insertion could move the
    // strings and leave argv_ dangling.
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
    started_ = true;
    editor_startup(static_cast<int>(words_.size()), argv_.data());
    // The command loop's first redisplay, before any key is typed.
    const bool waiting = host.report_waiting;
    host.report_waiting = false;
    update();
    host.report_waiting = waiting;
}

void EditorTest::restart(const std::vector<std::string>& words) {
    editor_reset();
    started_ = false;
    start(words);
}

void EditorTest::run(const std::string& script) {
    if (!started_) start();
    host.keys(script);
    try {
        while (host.keys_left()) command_loop_step();
    } catch (const ScriptExhausted&) {
        ADD_FAILURE() << "the editor wanted more keys than the script \"" << script << "\" holds";
    }
    update();
}

void EditorTest::run_until_waiting(const std::string& script) {
    if (!started_) start();
    host.keys(script);
    try {
        // Only an exception ends this loop; running out of keys is the expected way out.
        for (;;) command_loop_step();
    } catch (const ScriptExhausted&) {
    }
}

std::string EditorTest::text() const {
    std::string out;
    const BUFFER* b = current_buffer();
    for (const LINE* line = b->header->next; line != b->header; line = line->next) {
        // The separator goes before each line but the first, so lines "a" and "" give "a\n", and a
        // lone empty line gives "".
        if (line != b->header->next) out += '\n';
        out.append(reinterpret_cast<const char*>(line->text), line->used);
    }
    return out;
}

void EditorTest::fill(const std::vector<std::string>& lines) {
    if (!started_) start();
    BUFFER* b = current_buffer();
    b->flags &= ~BF_CHANGED;
    buffer_clear(b);
    for (const std::string& line : lines) buffer_append_line(line.c_str(), b);
    // Undo in a script cannot reach back into the filling itself.
    history_clear(b);
    windows_to_top(b, false);
}

LINE* EditorTest::line_at(int n) const {
    LINE* line = current_buffer()->header->next;
    while (n-- > 0 && line != current_buffer()->header) line = line->next;
    return line;
}

void EditorTest::put_dot(int line, int offset) { current_window()->dot = {line_at(line), offset}; }

void EditorTest::run_scenario(const Scenario& s) {
    SCOPED_TRACE(testing::Message() << "keys \"" << s.keys << "\"");
    fill(s.lines);
    put_dot(s.at.first, s.at.second);
    run(s.keys);
    EXPECT_EQ(text(), s.text);
    EXPECT_EQ(dot(), s.dot);
    // Null skips the check, while "" demands an empty message line.
    if (s.message) {
        EXPECT_EQ(message(), s.message);
    }
}

void EditorTest::run_scenarios(const std::vector<Scenario>& scenarios) {
    for (const Scenario& s : scenarios) run_scenario(s);
}

int EditorTest::call(CommandFunction command, const std::string& keys, int n) {
    host.keys(keys);
    const int result = command(n == 1 ? FALSE : TRUE, n);
    EXPECT_FALSE(host.keys_left()) << "keys left over from " << keys;
    // Leftover keys would otherwise feed the next call.
    host.clear_keys();
    return result;
}

std::string EditorTest::message() const { return host.screen_row(console.msg_row); }

std::pair<int, int> EditorTest::dot() const {
    const BUFFER* b = current_buffer();
    const MARK& d = current_window()->dot;
    int number = 0;
    for (const LINE* line = b->header->next; line != d.line && line != b->header; line = line->next)
        ++number;
    // With dot on the header, the number equals the count of lines.
    return {number, d.offset};
}

std::unique_ptr<char[]> exact_copy(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace ko
