// Running out of memory, as every allocation of a session made to fail in turn and as a heap
// with no room left: the editor reports it whole, keeps the text it already holds, can still
// save it, and goes on.
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <new>
#include <string>

#include "core/editor.h"
#include "display/redisplay.h"
#include "files/recovery.h"
#include "platform/host.h"
#include "support/editor_test.h"
#include "support/failing_new.h"
#include "support/invariants.h"
#include "text/buffer.h"
#include "text/undo.h"
#include "text/window.h"

namespace ko {
namespace {

class OutOfMemoryTest : public EditorTest {
protected:
    // Runs the keys under the heap's ceiling (limit_heap) with this much room, until the editor
    // waits for another key: the redisplay before that wait included.
    void run_with_room(const std::string& keys, long room) {
        host.keys(keys);
        limit_heap(room);
        try {
            for (;;) command_loop_step();
        } catch (const ScriptExhausted&) {
        }
        limit_heap(-1);
    }
    // Every file under the test's directory, with its size.
    std::map<std::string, uintmax_t> files() const {
        std::map<std::string, uintmax_t> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(host.directory()))
            if (entry.is_regular_file()) found[entry.path().string()] = entry.file_size();
        return found;
    }
};

std::string buffer_text(const BUFFER* b) {
    std::string out;
    for (const LINE* line = b->header->next; line != b->header; line = line->next) {
        if (line != b->header->next) out += '\n';
        out.append(reinterpret_cast<const char*>(line->text), line->used);
    }
    return out;
}

// Memory runs out in a command (the file names for Tab): the message is whole, over the text
// drawn again, and the undo history and the kill buffer have made room. C-X C-S then writes the
// file with the heap still full, from the reserve; and so does a save with no command run out
// before it.
TEST_F(OutOfMemoryTest, AfterRunningOutTheMessageIsWholeAndSavingWorks) {
    for (const bool ran_out : {true, false}) {
        SCOPED_TRACE(ran_out);
        restart();
        host.write_file("notes.txt", "one\ntwo\n");
        run("C-X C-F notes.txt RET C-X 1 more C-@ C-E M-W");
        if (ran_out) {
            run_with_room("C-X C-F TAB", 0);
            EXPECT_EQ(message(), "Out of memory: the command was stopped");
            EXPECT_EQ(row(0), "moreone");
            EXPECT_EQ(row(1), "two");
            EXPECT_EQ(row(23).rfind("-* KO -- notes.txt -- File: ", 0), 0u) << row(23);
            run("C-Y C-X U");
            EXPECT_EQ(text(), "moreone\ntwo");
            EXPECT_EQ(message(), "Nothing to undo");
        }
        run_with_room("C-X C-S", 0);
        EXPECT_EQ(message(), "[Wrote 2 lines]");
        EXPECT_EQ(host.read_file("notes.txt"), "moreone\ntwo\n");
        EXPECT_EQ(row(23).rfind("-- KO -- notes.txt -- File: ", 0), 0u) << row(23);
    }
}

// With nothing left to give up (no reserve, no history, no kill buffer) the message is still
// whole, and the text still drawn.
TEST_F(OutOfMemoryTest, TheMessageNeedsNoMemory) {
    host.write_file("notes.txt", "one\ntwo\n");
    run("C-X C-F notes.txt RET C-X 1 more");
    history_clear(current_buffer());
    heap_reserve_release();
    run_with_room("C-X C-F TAB", 0);
    EXPECT_EQ(message(), "Out of memory: the command was stopped");
    EXPECT_EQ(row(0), "moreone");
    EXPECT_EQ(row(1), "two");
}

// Every allocation of a save made to fail in turn, until the save goes through. A save that
// fails says why and leaves the directory as it was: no temporary, no empty or partial file,
// the old file whole. The one that goes through writes the text whole. The emergency save
// likewise writes FILE.save whole or not at all.
TEST_F(OutOfMemoryTest, SaveThatRunsOutLeavesNoFileBehind) {
    struct Case {
        const char* keys;  // null: the emergency save
        const char* written;
        bool new_file;
        bool says_why;  // the keys after a prompt that ran out would go into the buffer
    };
    const Case cases[] = {
        {"C-X C-S", "notes.txt", false, true},
        {"C-X C-W new.txt RET", "new.txt", true, false},
        {nullptr, "notes.txt.save", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        for (long limit = 0;; ++limit) {
            restart();
            host.write_file("notes.txt", "old\n");
            run("C-X C-F notes.txt RET new");
            const auto before = files();
            const std::string text = buffer_text(current_buffer()) + "\n";
            if (c.keys) host.keys(c.keys);
            fail_new_after(limit);
            try {
                if (c.keys) {
                    for (;;) command_loop_step();
                } else {
                    emergency_save_buffers();
                }
            } catch (const ScriptExhausted&) {
            }
            const long failures = new_failures();
            fail_new_after(-1);
            if (host.file_exists(c.written) && host.read_file(c.written) == text) {
                EXPECT_EQ(files().size(), before.size() + (c.new_file ? 1 : 0));
                EXPECT_GT(limit, 3) << "the save allocates";
                break;
            }
            ASSERT_EQ(files(), before) << "limit " << limit;
            ASSERT_GT(failures, 0) << "limit " << limit << ": the save failed with memory to spare";
            if (c.says_why) {
                const std::string said = message();
                EXPECT_TRUE(said == "Cannot open file for writing: Cannot allocate memory" ||
                            said == "Out of memory: the command was stopped")
                    << said << " at limit " << limit;
            }
            ASSERT_LT(limit, 1000) << "the save never went through";
        }
    }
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
// escapes the command loop, the text model stays whole, the user's file is never touched, no
// file is left empty or half written (FILE.save holds the text whole), and the editor works on
// once memory is back.
TEST_F(OutOfMemoryTest, StandardContainersRunningOutEndNothing) {
    const std::string file = "one\ntwo\nthree\n";
    const std::string session =
        "C-X C-F notes.txt RET C-S two RET C-A C-K C-K C-Y C-Y "
        "M-< NUL M-> M-X filter-region RET sort RET C-X 2 C-X O";
    auto run_session = [&](long limit) {
        restart();
        // Each session's recovery file is a dead editor's to the next: one state each.
        std::filesystem::remove_all(host.path("state"));
        std::filesystem::remove(host.path("notes.txt.save"));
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
        for (const auto& [name, size] : files()) {
            // An editor's recovery lock is empty by nature; every other file holds text.
            if (name.find("/lock-") == std::string::npos) {
                EXPECT_GT(size, 0u) << name << " at limit " << limit;
            }
            EXPECT_EQ(name.find(".ko-"), std::string::npos) << name << " at limit " << limit;
            EXPECT_EQ(name.find(".new"), std::string::npos) << name << " at limit " << limit;
        }
        if (host.file_exists("notes.txt.save")) {
            const BUFFER* notes = buffer_find("notes.txt", false, 0);
            ASSERT_NE(notes, nullptr) << "limit " << limit;
            ASSERT_EQ(host.read_file("notes.txt.save"), buffer_text(notes) + "\n")
                << "limit " << limit;
        }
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
