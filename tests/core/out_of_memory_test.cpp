// Every allocation of a whole editing session made to fail in turn: the editor reports it, keeps
// the text it already holds and goes on.
#include <signal.h>

#include <filesystem>
#include <new>

#include "core/editor.h"
#include "display/redisplay.h"
#include "files/recovery.h"
#include "support/editor_test.h"
#include "support/failing_new.h"
#include "support/invariants.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using OutOfMemoryTest = EditorTest;

std::string buffer_text(const BUFFER* b) {
    std::string out;
    for (const LINE* line = b->header->next; line != b->header; line = line->next) {
        if (line != b->header->next) out += '\n';
        out.append(reinterpret_cast<const char*>(line->text), line->used);
    }
    return out;
}

TEST_F(OutOfMemoryTest, SessionSurvivesEachFailedAllocation) {
    const std::string session =
        "hello C-X 2 C-X B other RET world C-X ( xyz C-X ) C-X E "
        "M-X bind-local-key RET split-window RET C-Z RET C-Z C-X B *scratch* RET C-U 20 !";
    for (long limit = 0;; ++limit) {
        restart();
        host.fail_allocations_after(limit);
        run(session);
        host.fail_allocations_after(-1);
        BUFFER* scratch = buffer_find("*scratch*", false, 0);
        ASSERT_NE(scratch, nullptr);
        const std::string text = buffer_text(scratch);
        EXPECT_EQ(std::string("hello" + std::string(20, '!')).rfind(text.substr(0, 5), 0), 0u)
            << "limit " << limit << ": " << text;
        if (BUFFER* other = buffer_find("other", false, 0)) {
            const std::string typed = buffer_text(other);
            EXPECT_EQ(std::string("worldxyzxyz").rfind(typed, 0), 0u) << "limit " << limit;
        }
        if (text == "hello" + std::string(20, '!') && buffer_find("other", false, 0) &&
            buffer_text(buffer_find("other", false, 0)) == "worldxyzxyz") {
            EXPECT_GT(limit, 5) << "the session allocates";
            break;
        }
        ASSERT_LT(limit, 200) << "the session never succeeded";
    }
}

// Visiting, searching, killing and yanking, filtering, redisplay, the recovery file written at a
// pause and the emergency save, once with every allocation through operator new (the standard
// containers') failing from the n-th on, for each n until the session needs no more. No failure
// escapes the command loop, the text model stays whole, the user's file is never touched, and
// the editor works on once memory is back.
TEST_F(OutOfMemoryTest, StandardContainersRunningOutEndNothing) {
    const std::string file = "one\ntwo\nthree\n";
    const std::string session =
        "C-X C-F notes.txt RET C-S two RET C-A C-K C-K C-Y C-Y "
        "M-< NUL M-> M-X filter-region RET sort RET C-X 2 C-X O";
    auto run_session = [&](long limit) {
        restart();
        // Each session's recovery file is a dead editor's to the next: one state each.
        std::filesystem::remove_all(host.path("state"));
        host.set_env("XDG_STATE_HOME", host.path("state"));
        host.set_env("TMP", host.directory());
        host.write_file("notes.txt", file);
        host.keys(session);
        fail_new_after(limit);
        const char* escaped = nullptr;
        try {
            for (;;) command_loop_step();
        } catch (const ScriptExhausted&) {
        } catch (const std::bad_alloc&) {
            escaped = "the command loop";
        }
        try {
            emergency_save_buffers();
        } catch (const std::bad_alloc&) {
            escaped = "the emergency save";
        }
        const long failures = new_failures();
        fail_new_after(-1);
        EXPECT_EQ(escaped, nullptr) << "out of memory in " << escaped << " at limit " << limit;
        return failures;
    };
    run_session(-1);
    BUFFER* notes = buffer_find("notes.txt", false, 0);
    ASSERT_NE(notes, nullptr);
    const std::string expected = buffer_text(notes);
    EXPECT_EQ(expected, "one\nthree\ntwo\ntwo");
    EXPECT_EQ(host.read_file("notes.txt.save"), expected + "\n");

    for (long limit = 0;; ++limit) {
        const long failures = run_session(limit);
        update();
        ASSERT_EQ(editor_invariant_violation(), "") << "limit " << limit;
        ASSERT_EQ(host.read_file("notes.txt"), file) << "limit " << limit;
        struct sigaction interrupt;
        sigaction(SIGINT, nullptr, &interrupt);
        ASSERT_NE(interrupt.sa_handler, SIG_IGN)
            << "the filter's child left its signals at " << limit;
        if (failures == 0) {
            EXPECT_EQ(buffer_text(buffer_find("notes.txt", false, 0)), expected);
            EXPECT_GT(limit, 20) << "the session allocates";
            break;
        }
        run("M-< C-X B after RET ok");
        ASSERT_EQ(buffer_text(current_buffer()), "ok") << "limit " << limit;
        ASSERT_LT(limit, 100000) << "the session never succeeded";
    }
}

}  // namespace
}  // namespace ko
