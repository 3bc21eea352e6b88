// A fresh editor on a FakeHost for every test, driven by key scripts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "support/fake_host.h"
#include "text/line.h"

namespace ko {

// One case of a table: the buffer's lines and dot, the keys typed, and what the user then sees:
// the text, dot and, when one is given, the message line.
struct Scenario {
    std::vector<std::string> lines;
    std::pair<int, int> at;
    std::string keys;
    std::string text;
    std::pair<int, int> dot;
    const char* message = nullptr;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the editor as `ko` with these command-line words.
    void start(const std::vector<std::string>& words = {});
    // A fresh editor, started again.
    void restart(const std::vector<std::string>& words = {});
    // Queues the keys and runs the command loop until they are used up, then redisplays.
    void run(const std::string& script);
    // Queues the keys and runs the command loop until it waits for a key the script does not
    // hold (inside a prompt, say), without redisplaying after.
    void run_until_waiting(const std::string& script);
    // The current buffer's text, lines joined by '\n'.
    std::string text() const;
    std::string message() const;
    std::string row(int r) const { return host.screen_row(r); }
    // Dot as (line number from 0, offset).
    std::pair<int, int> dot() const;
    // Replaces the current buffer's text with these lines, dot at the start, unchanged flag clear.
    void fill(const std::vector<std::string>& lines);
    // The n-th line of the current buffer (from 0); the header past the end.
    LINE* line_at(int n) const;
    void put_dot(int line, int offset);
    // Runs a scenario in the current buffer, filled afresh; failures name its keys.
    void run_scenario(const Scenario& scenario);
    void run_scenarios(const std::vector<Scenario>& scenarios);
    // Runs a command (with an argument when n is not 1) on these keys, which it must use up.
    int call(CommandFunction command, const std::string& keys, int n = 1);

    FakeHost host;

private:
    std::vector<std::string> words_;
    std::vector<char*> argv_;
    bool started_ = false;
};

// An editor already started when the test begins, for tests that call operations directly.
class StartedEditorTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        start();
    }
};

// text and its NUL in a heap block of just that size, so that AddressSanitizer stops a read past
// the NUL (a literal or a std::string has room after it).
std::unique_ptr<char[]> exact_copy(const std::string& text);

}  // namespace ko
