// The builtins of buffers and windows, through assembled snippets: numbers with their wrapping,
// the fields they read and set, the statistics record and clearing with its question.
#include <string>

#include "base/result.h"
#include "display/redisplay.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/line.h"
#include "text/window.h"

namespace ko {
namespace {

// Three buffers in list order: 0 "*scratch*" (current), 1 "alpha", 2 "beta".
class BufferBuiltinTest : public TarnTest {
protected:
    void SetUp() override {
        TarnTest::SetUp();
        alpha = buffer_find("alpha", true, 0);
        beta = buffer_find("beta", true, 0);
    }

    // The buffer-stats record of buffer n, as six numbers.
    std::vector<uint32_t> stats(const std::string& n) {
        EXPECT_EQ(call_builtin("buffer-stats", {n, "BLOB"}), "VOID");
        const uint8_t* r = snippet_globals();
        std::vector<uint32_t> fields;
        for (int i = 0; i < 24; i += 4)
            fields.push_back(r[i] | r[i + 1] << 8 | r[i + 2] << 16 | uint32_t{r[i + 3]} << 24);
        return fields;
    }

    uint32_t spare_bytes() const {
        uint32_t spare = 0;
        const BUFFER* b = current_buffer();
        for (const LINE* l = b->header->next; l != b->header; l = l->next)
            spare += static_cast<uint32_t>(line_capacity(l) - l->used);
        return spare;
    }

    BUFFER* alpha = nullptr;
    BUFFER* beta = nullptr;
};

TEST_F(BufferBuiltinTest, NumbersWrapAndNegativesNameTheFirst) {
    expect_calls({
        {"buffers", {}, "3"},
        {"current-buffer", {}, "0"},
        {"buffer-name", {"-1"}, "\"*scratch*\""},
        {"buffer-name", {"0"}, "\"*scratch*\""},
        {"buffer-name", {"2"}, "\"beta\""},
        {"buffer-name", {"3"}, "\"*scratch*\""},
        {"buffer-name", {"4"}, "\"alpha\""},
        {"buffer-name", {"32767"}, "\"alpha\""},
        {"buffer-name", {"-5"}, "\"*scratch*\""},
        {"buffer-name", {"-32768"}, "\"*scratch*\""},
        {"buffer-name", {"65538"}, "\"beta\""},
        {"buffer-name", {"65535"}, "\"*scratch*\""},  // -1: the current buffer
        {"attached-buffer", {"\"beta\""}, "2"},
        {"attached-buffer", {"\"bet\""}, "-1"},
        {"attached-buffer", {"-1"}, "0"},
        {"attached-buffer", {"7"}, "0"},
    });
    run("C-X b beta RET");
    EXPECT_EQ(call_builtin("current-buffer"), "2");
    EXPECT_EQ(call_builtin("buffer-name", {"-1"}), "\"beta\"");
    run("C-X 2 C-X b alpha RET");
    EXPECT_EQ(call_builtin("current-window"), "0");
    EXPECT_EQ(call_builtin("attached-buffer", {"0"}), "1");
    EXPECT_EQ(call_builtin("attached-buffer", {"1"}), "2");
    EXPECT_EQ(call_builtin("attached-buffer", {"-1"}), "1");
}

TEST_F(BufferBuiltinTest, FieldsReadAndSet) {
    expect_calls({
        {"file-name", {"1"}, "\"\""},
        {"file-name", {"1", "\"notes.txt\""}, "TRUE"},
        {"file-name", {"1"}, "\"" + host.path("notes.txt") + "\""},
        {"file-name", {"1", "\"\""}, "TRUE"},
        {"file-name", {"1"}, "\"\""},
        {"buffer-modified", {"2"}, "FALSE"},
        {"buffer-modified", {"2", "TRUE"}, "TRUE"},
        {"buffer-modified", {"2"}, "TRUE"},
        {"buffer-modified", {"2", "FALSE"}, "FALSE"},
        {"buffer-flags", {"1"}, "0"},
        {"buffer-flags", {"1", "511"}, "255"},  // the low 8 bits
        {"buffer-flags", {"1", "4"}, "4"},
        {"buffer-var", {"0"}, "0"},
        {"buffer-var", {"0", "70000"}, "4464"},  // the low 16 bits, signed
        {"buffer-var", {"9", "-2"}, "-2"},
        {"buffer-var", {"9"}, "-2"},
    });
    // A name that cannot be made absolute (a PC drive whose directory is not to be had) is only
    // a result.
    host.style = PathStyle::PC;
    host.drive = 2;
    EXPECT_EQ(call_builtin("file-name", {"1", "\"notes.txt\""}), "FALSE");
    host.drive_directories[3] = "\\SRC";
    EXPECT_EQ(call_builtin("current-directory"), "\"C:\\SRC\"");
    host.style = PathStyle::POSIX;
    host.drive = -1;
    EXPECT_EQ(alpha->flags, BF_HIDDEN);
    EXPECT_EQ(current_buffer()->vars[0], 4464);
    EXPECT_EQ(alpha->vars[9], 0);  // only the current buffer's slots are reachable
    // Setting the changed flag redraws the mode lines of the buffer's windows.
    current_window()->flags = 0;
    call_builtin("buffer-modified", {"0", "TRUE"});
    EXPECT_TRUE(current_window()->flags & WIN_MODE);
    EXPECT_TRUE(current_buffer()->flags & BF_CHANGED);
}

TEST_F(BufferBuiltinTest, BufferStats) {
    fill({"ab", "", "cde"});
    put_dot(2, 1);
    const uint32_t spare = spare_bytes();
    EXPECT_EQ(stats("0"), (std::vector<uint32_t>{8, 5, 4, 3, spare, 'd'}));
    put_dot(0, 2);  // the end of a line
    EXPECT_EQ(stats("-1"), (std::vector<uint32_t>{8, 2, 4, 1, spare, '\n'}));
    put_dot(3, 0);  // the end of the buffer
    EXPECT_EQ(stats("0"), (std::vector<uint32_t>{8, 8, 4, 4, spare, '\n'}));
    // A buffer the current window does not show: dot counts as at its end.
    buffer_append_line("xyz", alpha);
    const std::vector<uint32_t> other = stats("1");
    EXPECT_EQ(other[0], 4u);
    EXPECT_EQ(other[1], 4u);
    EXPECT_EQ(other[2], 2u);
    EXPECT_EQ(other[3], 2u);
    EXPECT_EQ(other[5], uint32_t{'\n'});
    EXPECT_EQ(stats("2"), (std::vector<uint32_t>{0, 0, 1, 1, 0, '\n'}));  // empty
}

TEST_F(BufferBuiltinTest, ClearBufferAnswersFromItsArguments) {
    const struct {
        std::vector<std::string> args;
        bool changed;
        const char* outcome;
        const char* text;
    } cases[] = {
        {{"0"}, false, "TRUE", ""},  // unchanged: no question
        {{"0"}, true, "aborted: not that many args", "kept"},
        {{"0", "\"y\""}, true, "TRUE", ""},
        {{"0", "\"n\""}, true, "FALSE", "kept"},
        {{"0", "\"maybe\"", "\"yes\""}, true, "TRUE", ""},
        {{"-1", "\"Y\""}, true, "TRUE", ""},
    };
    for (const auto& c : cases) {
        fill({"kept"});
        current_buffer()->flags |= c.changed ? BF_CHANGED : 0;
        EXPECT_EQ(call_builtin("clear-buffer", c.args), c.outcome) << c.args.size();
        EXPECT_EQ(text(), c.text) << c.args.size();
    }
    // After ASK_USER the user answers.
    fill({"kept"});
    current_buffer()->flags |= BF_CHANGED;
    host.keys("y RET");
    EXPECT_EQ(outcome("ASK_USER\n" + call_lines("clear-buffer", {"0"})), "TRUE");
    EXPECT_EQ(text(), "");
    // A disposable buffer needs no answer; its windows go back to the top.
    buffer_append_line("one", beta);
    beta->flags = BF_CHANGED | BF_DISPOSABLE;
    run("C-X 2 C-X b beta RET");
    EXPECT_EQ(call_builtin("clear-buffer", {"2"}), "TRUE");
    EXPECT_EQ(current_window()->dot.line, beta->header);
    EXPECT_EQ(current_window()->top_line, beta->header);
}

TEST_F(BufferBuiltinTest, Windows) {
    fill({"0", "1", "2", "3", "4", "5"});
    put_dot(2, 0);
    update();
    EXPECT_EQ(call_builtin("window-row"), "3");
    run("C-X 2");
    expect_calls({
        {"windows", {}, "2"},
        {"current-window", {}, "0"},
        {"window-height", {"0"}, std::to_string(windows.window_list->rows)},
        {"window-height", {"1"}, std::to_string(windows.window_list->next->rows)},
        {"window-height", {"2"}, std::to_string(windows.window_list->rows)},
        {"window-height", {"-9"}, std::to_string(windows.window_list->rows)},
        {"window-ledge", {"1"}, "0"},
        {"window-ledge", {"1", "8"}, "8"},
        {"window-ledge", {"1"}, "8"},
    });
    WINDOW* lower = windows.window_list->next;
    EXPECT_EQ(lower->left_col, 8);
    EXPECT_TRUE(lower->flags & WIN_ALL);
    run("C-X n C-N");
    EXPECT_EQ(call_builtin("current-window"), "1");
    // Dot's row within the lower window, as the screen shows it.
    EXPECT_EQ(call_builtin("window-row"), std::to_string(host.cursor_row() - lower->top_row + 1));
    EXPECT_GT(host.cursor_row(), lower->top_row);
    EXPECT_EQ(call_builtin("delete-window", {"0"}), "TRUE");
    EXPECT_EQ(call_builtin("windows"), "1");
    EXPECT_EQ(call_builtin("delete-window", {"-1"}), "FALSE");  // the only window
    EXPECT_EQ(call_builtin("windows"), "1");
}

}  // namespace
}  // namespace ko
