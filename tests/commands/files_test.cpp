// The file commands as a user meets them: the command-line file, save-buffer, write-file,
// read-file, insert-file and visit-file, with their messages and failures.
#include "commands/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"
#include "core/command_table.h"
#include "display/redisplay.h"
#include "files/file_channel.h"
#include "files/paths.h"
#include "lang/program.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

namespace fs = std::filesystem;

// The helpers look up the current buffer and window afresh on each call, so they follow whatever
// the last command or restart made current. Tests mostly drive the editor through keys and check
// what a user would see, along with the bytes on disk; where the result of a function matters, it
// is called directly.
class FileCommandTest : public EditorTest {
protected:
    bool changed() const { return current_buffer()->flags & BF_CHANGED; }
    std::string file_name() const { return current_buffer()->file_name.text; }
    std::string buffer_name() const { return current_buffer()->name.text; }
    int window_count() const {
        int count = 0;
        for (WINDOW* w = windows.window_list; w; w = w->next) ++count;
        return count;
    }
    // Compares whole names, so notes.txt and notes.txt<1> are counted apart, and a result of 1
    // also shows that no second buffer got the same name.
    int buffer_count(const std::string& name) const {
        int count = 0;
        for (BUFFER* b = buffers.buffer_list; b; b = b->next) count += name == b->name.text;
        return count;
    }
    // Places the dot without any command, so the window has to be flagged as moved by hand. A line
    // index equal to the number of lines, with offset 0, is the end of the buffer.
    void set_dot(int line, int offset) {
        current_window()->dot = {line_at(line), offset};
        current_window()->flags |= WIN_MOVED;
    }
    // Runs a command with the keys that answer its prompt; its result.
    int command(CommandFunction function, const std::string& keys) {
        // The answers are queued before the call because the function reads them while it runs.
        host.keys(keys);
        return function(FALSE, 1);
    }
    // Runs keys, then a file name typed literally (it may hold blanks), then RET.
    void run_with_name(const std::string& keys, const std::string& name) {
        // The three parts are read in the order they are queued. The name can't be part of the key
        // notation, where a blank separates keys.
        host.keys(keys);
        host.type(name);
        run("RET");
    }
};

// ---------------------------------------------------------------------------------------------
// The command-line file

TEST_F(FileCommandTest, CommandLineFileIsReadAndSavedWithItsLineEnds) {
    // The CR LF ends are not part of the text: the buffer shows plain lines, remembers the line
    // end and puts it back on saving.
    host.write_file("notes.txt", "one\r\ntwo\r\n");
    start({"notes.txt"});
    EXPECT_EQ(buffer_name(), "notes.txt");
    EXPECT_EQ(file_name(), host.path("notes.txt"));
    EXPECT_EQ(text(), "one\ntwo");
    EXPECT_EQ(message(), "[Read 2 lines]");
    EXPECT_EQ(row(0), "one");
    // rfind with position 0 can match only at the very start, so comparing it with 0 is a test for
    // a prefix; the rest of the mode line is left open. The same idiom checks messages further
    // down.
    EXPECT_EQ(row(23).rfind("-- KO -- notes.txt -- File: " + host.path("notes.txt") + " --", 0), 0u)
        << row(23);
    EXPECT_EQ(buffers.buffer_list->next, nullptr) << "the scratch buffer took the file";

    run("x C-X C-S");
    EXPECT_EQ(host.read_file("notes.txt"), "xone\r\ntwo\r\n");
    EXPECT_EQ(message(), "[Wrote 2 lines]");
    EXPECT_FALSE(changed());
    EXPECT_EQ(row(23).rfind("-- KO", 0), 0u) << "the mode line shows the buffer saved";
}

TEST_F(FileCommandTest, MissingCommandLineFileIsNewAndSavingCreatesIt) {
    start({"new.txt"});
    EXPECT_EQ(message(), "[New file]");
    EXPECT_EQ(buffer_name(), "new.txt");
    EXPECT_EQ(file_name(), host.path("new.txt"));
    EXPECT_FALSE(host.file_exists("new.txt"));
    // No line end is typed, yet the file gets "hi\n": saving ends the last line too.
    run("h i C-X C-S");
    EXPECT_EQ(host.read_file("new.txt"), "hi\n");
    EXPECT_EQ(message(), "[Wrote 1 line]");
}

TEST_F(FileCommandTest, UnreadableFileIsNeverReplaced) {
    fs::create_directory(host.path("adir"));
    start({"adir"});
    EXPECT_EQ(message(), "Cannot read " + host.path("adir") + ": Is a directory");
    // The buffer is named after the directory but gets no file name, so a later save has no target
    // it could replace.
    EXPECT_EQ(file_name(), "");
    // Without a file name C-X C-S asks for one; the RET answers with nothing, and the save gives
    // up.
    run("x C-X C-S RET");
    EXPECT_EQ(message(), "No file name for buffer adir.");
    EXPECT_TRUE(fs::is_directory(host.path("adir")));
}

TEST_F(FileCommandTest, WriteOnlyFileIsNeverReplaced) {
    host.write_file("secret.txt", "keep me\n");
    host.refuse_reading("secret.txt");
    start({"secret.txt"});
    EXPECT_EQ(message(), "Cannot read " + host.path("secret.txt") + ": Permission denied");
    run("x C-X C-S RET");
    EXPECT_EQ(message(), "No file name for buffer secret.txt.");
    EXPECT_EQ(host.read_file("secret.txt"), "keep me\n");
}

TEST_F(FileCommandTest, NameThatCannotBeMadeCanonicalStillNamesTheBuffer) {
    // A name of blanks alone has no canonical form, so the file name stays empty while the buffer
    // still takes the name as given.
    start({"  "});
    EXPECT_EQ(buffer_name(), "  ");
    EXPECT_EQ(file_name(), "");
    EXPECT_EQ(text(), "");
}

// ---------------------------------------------------------------------------------------------
// save-buffer and write-file

TEST_F(FileCommandTest, SaveBufferWritesOnlyAChangedBufferWithAName) {
    host.write_file("a.txt", "a\n");
    start({"a.txt"});
    // The file is altered after it was read, so that a needless write would show: it would put "a"
    // back.
    host.write_file("a.txt", "changed behind our back\n");
    run("C-X C-S");
    EXPECT_EQ(host.read_file("a.txt"), "changed behind our back\n") << "unchanged: nothing written";

    // The new session has just the scratch buffer, which has no file; an empty reply must leave
    // its change unsaved and still flagged.
    restart();
    run("x C-X C-S RET");
    EXPECT_EQ(message(), "No file name for buffer *scratch*.");
    EXPECT_TRUE(changed());
    programs.ask_from_args = true;  // a program is not asked
    // No keys are queued here: with ask_from_args set, the call must return FALSE without waiting
    // for a reply.
    EXPECT_EQ(save_buffer(FALSE, 1), FALSE);
    programs.ask_from_args = false;
    EXPECT_EQ(message(), "No file name for buffer *scratch*.");
}

// A buffer without a file asks where to save, and keeps that file.
TEST_F(FileCommandTest, SaveBufferAsksForAFileWhenItHasNone) {
    // The reply becomes the buffer's file, but the buffer keeps its name, unlike save-as, which
    // renames it. The second save therefore goes to the same file without asking.
    run("x C-X C-S saved.txt RET");
    EXPECT_EQ(host.read_file("saved.txt"), "x\n");
    EXPECT_EQ(file_name(), host.path("saved.txt"));
    EXPECT_EQ(buffer_name(), "*scratch*");
    EXPECT_FALSE(changed());
    run("y C-X C-S");
    EXPECT_EQ(host.read_file("saved.txt"), "xy\n");
    restart();
    run("x C-X C-S C-G");
    EXPECT_EQ(message(), "[Abort]");
    EXPECT_TRUE(changed());
}

TEST_F(FileCommandTest, FailedSaveKeepsTheOldFileAndTheChanges) {
    host.write_file("a.txt", "old\n");
    start({"a.txt"});
    // An allowance of 0 makes the first write fail; -1 below lifts the limit again.
    host.fail_writes_after(0);
    run("n e w C-X C-S");
    EXPECT_EQ(message(), "Write I/O error: No space left on device");
    EXPECT_EQ(host.read_file("a.txt"), "old\n");
    // The flag has to survive the failure. C-X C-S skips an unchanged buffer, so with the flag
    // cleared the retry below would write nothing.
    EXPECT_TRUE(changed());
    host.fail_writes_after(-1);
    run("C-X C-S");
    EXPECT_EQ(host.read_file("a.txt"), "newold\n");
}

TEST_F(FileCommandTest, SaveIntoMissingDirectoryFails) {
    // A file missing along with its directory still counts as new when read; the missing directory
    // matters first when saving.
    start({"nodir/x.txt"});
    EXPECT_EQ(message(), "[New file]");
    run("x C-X C-S");
    EXPECT_EQ(message(), "Cannot open file for writing: No such file or directory");
    EXPECT_TRUE(changed());
}

TEST_F(FileCommandTest, SavingThroughLinkKeepsTheLinkAndTheMode) {
    host.write_file("target.txt", "t\n");
    // With the common umask of 022 a new file would get 0644, so 0640 reveals a save that made a
    // new file without carrying the mode over.
    chmod(host.path("target.txt").c_str(), 0640);
    // The target is relative, so it is resolved from the directory that holds the link.
    fs::create_symlink("target.txt", host.path("link.txt"));
    start({"link.txt"});
    run("x C-X C-S");
    EXPECT_TRUE(fs::is_symlink(host.path("link.txt")));
    EXPECT_EQ(host.read_file("target.txt"), "xt\n");
    struct stat status;
    ASSERT_EQ(stat(host.path("target.txt").c_str(), &status), 0);
    // The mask strips the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(FileCommandTest, WriteFile) {
    host.write_file("own.txt", "own\n");
    start({"own.txt"});
    run("x C-X C-W other.txt RET");
    EXPECT_EQ(host.read_file("other.txt"), "xown\n");
    EXPECT_EQ(message(), "[Wrote 1 line]");
    EXPECT_EQ(file_name(), host.path("own.txt")) << "the buffer keeps its own file";
    EXPECT_FALSE(changed());
    // Writing other.txt cleared the changed flag although own.txt lacks the x. The y marks the
    // buffer again; without it C-X C-S would write nothing.
    run("y C-X C-S");
    EXPECT_EQ(host.read_file("own.txt"), "xyown\n");

    run("z C-X C-W RET");
    EXPECT_EQ(host.read_file("own.txt"), "xyzown\n") << "an empty reply is the buffer's file";
    EXPECT_FALSE(changed());

    restart();
    // A default-constructed directory_iterator is the end, so the distance is the number of
    // entries in the host's directory.
    const auto entries = [&] {
        return std::distance(fs::directory_iterator(host.directory()), fs::directory_iterator());
    };
    const auto before = entries();
    // The scratch buffer has no file for an empty reply to stand for, so the change stays unsaved
    // and no entry may appear under any name.
    run("x C-X C-W RET");
    EXPECT_TRUE(changed());
    EXPECT_EQ(entries(), before) << "no file name, nothing written";

    run("C-X C-W nodir/x RET");
    EXPECT_EQ(message(), "Cannot open file for writing: No such file or directory");
    // The blanks, semicolon, dollar sign and ampersand must all reach the file system as they are,
    // as one name.
    run_with_name("C-X C-W", "name with blanks; $x & y.txt");
    EXPECT_EQ(host.read_file("name with blanks; $x & y.txt"), "x\n");
}

// ---------------------------------------------------------------------------------------------
// read-file

TEST_F(FileCommandTest, ReadFileReplacesTheText) {
    host.write_file("in.txt", "1\n2\n");
    start();
    // The buffer is changed, so the file name is followed by a question; n must leave the text and
    // the missing file name as they were.
    run("o l d C-X C-R in.txt RET n RET");
    EXPECT_EQ(message().rfind("Discard changes [y/n]? ", 0), 0u);
    EXPECT_EQ(text(), "old");
    EXPECT_EQ(file_name(), "");

    run("C-X C-R in.txt RET y RET");
    EXPECT_EQ(text(), "1\n2");
    EXPECT_EQ(buffer_name(), "*scratch*");
    EXPECT_EQ(file_name(), host.path("in.txt"));
    EXPECT_FALSE(changed());
    EXPECT_EQ(dot(), std::make_pair(0, 0));

    // The file is altered on disk, so "3" can only come from reading it again. The buffer is
    // unchanged since the last read, and no question about discarding is asked.
    host.write_file("in.txt", "3\n");
    run("C-X C-R RET");
    EXPECT_EQ(text(), "3") << "an empty reply reads the buffer's own file again";

    // A missing file is no error here: the buffer is emptied and takes the name, ready for a first
    // save.
    run("C-X C-R missing.txt RET");
    EXPECT_EQ(message(), "[New file]");
    EXPECT_EQ(text(), "");
    EXPECT_EQ(file_name(), host.path("missing.txt"));
}

// ---------------------------------------------------------------------------------------------
// insert-file

TEST_F(FileCommandTest, InsertFileAtDot) {
    const std::string long_line(200000, 'x');
    // The file's first line joins the text before the dot, and the text after the dot gets a line
    // of its own, even if the file has no final line end: "x" at offset 3 of abcdef gives abcx and
    // def. At the end of abc the text after the dot is empty, hence the blank line before z. An
    // empty file splits nothing.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::pair<int, int> at;
        std::string file;
        std::string expected;
        const char* message;
    } cases[] = {
        {"inside a line", {"abcdef"}, {0, 3}, "1\n2\n3\n", "abc1\n2\n3\ndef", "[Inserted 3 lines]"},
        {"at a line's start", {"abcdef"}, {0, 0}, "1\n2\n", "1\n2\nabcdef", "[Inserted 2 lines]"},
        {"at a line's end", {"abc", "z"}, {0, 3}, "1\n", "abc1\n\nz", "[Inserted 1 line]"},
        {"at the end", {"abc"}, {1, 0}, "1\n2", "abc\n1\n2", "[Inserted 2 lines]"},
        {"into an empty buffer", {}, {0, 0}, "1\r\n2\r\n", "1\n2", "[Inserted 2 lines]"},
        {"no final line end", {"abcdef"}, {0, 3}, "x", "abcx\ndef", "[Inserted 1 line]"},
        {"empty file", {"abcdef"}, {0, 3}, "", "abcdef", "[Inserted 0 line]"},
        {"a line longer than a read block",
         {"abcdef"},
         {0, 3},
         "1\n" + long_line + "\n3\n",
         "abc1\n" + long_line + "\n3\ndef",
         "[Inserted 3 lines]"},
    };
    for (const Case& c : cases) {
        restart();
        host.write_file("in.txt", c.file);
        fill(c.lines);
        set_dot(c.at.first, c.at.second);
        run("C-X C-I in.txt RET");
        EXPECT_EQ(text(), c.expected) << c.what;
        // The place of insertion is also the expected dot afterwards: it stays before the inserted
        // text, though its line now holds other text behind it.
        EXPECT_EQ(dot(), c.at) << c.what;
        EXPECT_EQ(message(), c.message) << c.what;
    }
    EXPECT_EQ(current_buffer()->line_end, LineEnd::HOST) << "inserting keeps the buffer's way";
}

TEST_F(FileCommandTest, InsertFileMarksTheBufferAndShowsTheText) {
    host.write_file("in.txt", "one\ntwo\n");
    start();
    fill({"abc"});
    set_dot(0, 1);
    run("C-X C-I in.txt RET");
    // Filling the buffer leaves it unmarked, as the failure test below also relies on, so the flag
    // comes from the insertion.
    EXPECT_TRUE(changed());
    EXPECT_EQ(row(0), "aone");
    EXPECT_EQ(row(1), "two");
    EXPECT_EQ(row(2), "bc");
    run("X");
    EXPECT_EQ(row(0), "aXone") << "dot is at the start of the inserted text";
}

TEST_F(FileCommandTest, InsertFileFailures) {
    start();
    fill({"abc"});
    // Unlike read-file and visit-file, inserting treats a missing file as a failure, since there
    // is nothing to insert and no file name to take on.
    run("C-X C-I missing.txt RET");
    EXPECT_EQ(message(), host.path("missing.txt") + " not found.");
    fs::create_directory(host.path("adir"));
    run("C-X C-I adir RET");
    EXPECT_EQ(message(), "Cannot read " + host.path("adir") + ": Is a directory");
    EXPECT_EQ(text(), "abc");
    EXPECT_FALSE(changed());
}

TEST_F(FileCommandTest, OutOfMemoryWhileInsertingLosesNothing) {
    // Two forms of the same lines: file is what goes to disk, all is the same without line ends,
    // for checking how far an insertion that failed got.
    std::string file;
    std::string all;
    for (int i = 0; i < 20; ++i) {
        // One line crosses read blocks and is gathered before it is kept.
        const std::string line = "L" + std::to_string(i) + std::string(i == 10 ? 200000 : 0, 'x');
        file += line + "\n";
        all += line;
    }
    host.write_file("in.txt", file);
    const std::string path = host.path("in.txt");
    // Each round allows one allocation more than the last, so the insertion is made to fail at one
    // allocation after another until it has enough to finish.
    for (long allowed = 0;; ++allowed) {
        restart();
        fill({"abcdef"});
        set_dot(0, 3);
        // The limit covers just the insertion, called directly without a prompt. It is lifted at
        // once, so that the checks and the next restart have memory.
        host.fail_allocations_after(allowed);
        const int s = insert_file_at_dot(path.c_str());
        host.fail_allocations_after(-1);
        // The line ends aside, the text is abc, some first lines of the file in order, def.
        std::string joined = text();
        std::erase(joined, '\n');
        ASSERT_EQ(joined.substr(0, 3), "abc") << allowed;
        ASSERT_EQ(joined.substr(joined.size() - 3), "def") << allowed;
        // The 6 characters left out are abc and def. For "abcL0L1def" the remaining 4, "L0L1",
        // must equal the first 4 of all; a lost, doubled or reordered piece would differ.
        EXPECT_EQ(all.compare(0, joined.size() - 6, joined.substr(3, joined.size() - 6)), 0)
            << allowed << ": " << text();
        if (s == TRUE) {
            // The first line of the file follows abc directly, so substr(3) drops "L0\n" from the
            // rest. The file ends with a line end, which puts def on its own line.
            EXPECT_EQ(text(), "abcL0\n" + file.substr(3) + "def");
            break;
        }
        // Ends the loop if the insertion keeps failing however much it is allowed.
        ASSERT_LT(allowed, 50) << "the insertion never succeeds";
        EXPECT_EQ(message().rfind("Cannot allocate", 0), 0u) << message();
    }
}

// ---------------------------------------------------------------------------------------------
// visit-file

TEST_F(FileCommandTest, VisitFileShowsItInAnotherWindow) {
    host.write_file("notes.txt", "n\n");
    start();
    // Kept so that the checks can tell the window the command was given in from the one that now
    // shows the file.
    WINDOW* first = current_window();
    run("C-X C-F notes.txt RET");
    EXPECT_EQ(message(), "[Read 1 line]");
    EXPECT_EQ(buffer_name(), "notes.txt");
    EXPECT_EQ(window_count(), 2);
    EXPECT_NE(current_window(), first);
    EXPECT_STREQ(first->buffer->name.text, "*scratch*");
    EXPECT_EQ(text(), "n");
}

TEST_F(FileCommandTest, VisitingTheSameFileAgainFindsItsBuffer) {
    fs::create_directory(host.path("sub"));
    host.write_file("notes.txt", "n\n");
    start();
    // The x makes the buffer differ from the file on disk, so "xn" below proves that the buffer
    // was found and "n" would mean it was read again.
    run("C-X C-F notes.txt RET x");
    // All of these lead to one canonical path. The third relies on leading blanks being dropped;
    // the last climbs out of the host's directory and comes back in by its name.
    const std::string spellings[] = {
        "./notes.txt", "sub/../notes.txt", "  notes.txt", host.path("notes.txt"),
        host.directory() + "//../" + fs::path(host.directory()).filename().string() + "/notes.txt"};
    for (const std::string& name : spellings) {
        // Leaving the buffer first means that the visit itself has to bring it back.
        run("C-X B *scratch* RET");
        run_with_name("C-X C-F", name);
        EXPECT_EQ(message(), "[Old buffer]") << name;
        EXPECT_EQ(buffer_name(), "notes.txt") << name;
        EXPECT_EQ(text(), "xn") << name << ": the file is not read again";
    }
    EXPECT_EQ(buffer_count("notes.txt"), 1);
    EXPECT_EQ(buffer_count("notes.txt<1>"), 0);
}

TEST_F(FileCommandTest, VisitedBuffersOfOneBaseNameAreNumbered) {
    // The files differ in directory and contents but share a base name. In the order of visiting
    // they become notes.txt, notes.txt<1> and notes.txt<2>.
    for (const char* d : {"a", "b", "c"}) {
        fs::create_directory(host.path(d));
        host.write_file(std::string(d) + "/notes.txt", std::string(d) + "\n");
    }
    start();
    run("C-X C-F a/notes.txt RET C-X C-F b/notes.txt RET C-X C-F c/notes.txt RET");
    EXPECT_EQ(buffer_name(), "notes.txt<2>");
    EXPECT_EQ(text(), "c");
    EXPECT_EQ(buffer_count("notes.txt"), 1);
    EXPECT_EQ(buffer_count("notes.txt<1>"), 1);
    // The buffer is found by its full file name, not its base name, so this returns to the first
    // one instead of adding a fourth.
    run("C-X C-F a/notes.txt RET");
    EXPECT_EQ(buffer_name(), "notes.txt");
    EXPECT_EQ(message(), "[Old buffer]");
}

TEST_F(FileCommandTest, VisitFileRepliesAndFailures) {
    start();
    // An empty reply gives FALSE and C-G gives ABORT, so a caller can tell the two apart.
    EXPECT_EQ(command(visit_file, "RET"), FALSE);
    EXPECT_EQ(command(visit_file, "C-G"), ABORT);
    EXPECT_EQ(message(), "[Abort]");
    fs::create_directory(host.path("adir"));
    EXPECT_EQ(command(visit_file, "adir RET"), FALSE);
    EXPECT_EQ(message(), "Cannot read " + host.path("adir") + ": Is a directory");
    // A directory can't be visited, and the failed attempt must leave neither a new current buffer
    // nor a second window behind.
    EXPECT_EQ(buffer_name(), "*scratch*");
    EXPECT_EQ(window_count(), 1);
    run("C-X C-F new.txt RET");
    EXPECT_EQ(message(), "[New file]");
    EXPECT_EQ(buffer_name(), "new.txt");
}

TEST_F(FileCommandTest, OutOfMemoryWhileVisitingLeavesAWorkingEditor) {
    host.write_file("notes.txt", "one\ntwo\nthree\n");
    // The same growing allowance as for insertion, but here it also spans the queueing and
    // answering of the prompt, so failures before the file is opened are covered too.
    for (long allowed = 0;; ++allowed) {
        restart();
        fill({"scratch text"});
        host.fail_allocations_after(allowed);
        const int s = command(visit_file, "notes.txt RET");
        host.fail_allocations_after(-1);
        if (s == ABORT) {
            EXPECT_EQ(message(), "Cannot create buffer") << allowed;
        }
        // Whatever failed, the editor goes on with a buffer and window that work.
        run("x");
        // A failure halfway through switching could leave the window on one buffer and the
        // commands on another; the two must agree.
        EXPECT_EQ(current_window()->buffer, current_buffer()) << allowed;
        if (s == TRUE) {
            // The x typed after the visit lands before the first line, which shows that keys now
            // go to the visited buffer.
            EXPECT_EQ(text(), "xone\ntwo\nthree");
            break;
        }
        ASSERT_LT(allowed, 50) << "the visit never succeeds";
    }
}

TEST_F(FileCommandTest, FindFileVisitsInThisWindowFromTheBuffersDirectory) {
    fs::create_directory(host.path("sub"));
    host.write_file("sub/a.txt", "ay\n");
    host.write_file("sub/b.txt", "bee\nsecond\n");
    start({"sub/a.txt"});
    // Stops while the prompt is open, so that the message is the prompt with the directory it
    // offers.
    run_until_waiting("M-X find-file RET");
    EXPECT_EQ(message(), "Find file: " + host.path("sub/"));
    // C-G closes the prompt left open above. C-N then moves the dot of a.txt past its only line to
    // (1, 0), the position the return to this buffer checks.
    run("C-G C-N M-X find-file RET b.txt RET");
    EXPECT_EQ(message(), "[Read 2 lines]");
    EXPECT_EQ(buffer_name(), "b.txt");
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(dot(), std::make_pair(0, 0)) << "a new buffer starts at its first line";
    // The reply is edited like any other; a buffer that has the file keeps its dot.
    run("M-X find-file RET BS BS BS BS sub/a.txt RET");
    // The four BS took "sub/" off the offered directory before the path was typed in full.
    EXPECT_EQ(message(), "[Old buffer]");
    EXPECT_EQ(buffer_name(), "a.txt");
    EXPECT_EQ(dot(), std::make_pair(1, 0));
    // Without a file, the current directory.
    run("C-X B *scratch* RET");
    run_until_waiting("M-X find-file RET");
    EXPECT_EQ(message(), "Find file: " + host.directory() + "/");
}

TEST_F(FileCommandTest, SaveAsWritesANewFileThatTheBufferThenVisits) {
    host.write_file("a.txt", "one\n");
    start({"a.txt"});
    run_until_waiting("M-X save-as RET");
    EXPECT_EQ(message(), "Save as: " + host.directory() + "/");
    // The typed b.txt follows the directory already in the prompt. The x before it goes to b.txt
    // alone, and a.txt keeps its old text.
    run("C-G x M-X save-as RET b.txt RET");
    EXPECT_EQ(message(), "[Wrote 1 line]");
    EXPECT_EQ(host.read_file("b.txt"), "xone\n");
    EXPECT_EQ(host.read_file("a.txt"), "one\n");
    EXPECT_EQ(buffer_name(), "b.txt");
    EXPECT_EQ(file_name(), host.path("b.txt"));
    EXPECT_FALSE(changed());
    run("y C-X C-S");
    EXPECT_EQ(host.read_file("b.txt"), "xyone\n") << "saving goes to the new file";
    EXPECT_EQ(host.read_file("a.txt"), "one\n");
    // The buffer name a visit would give: numbered when another buffer has it.
    run("C-X B c.txt RET C-X B b.txt RET M-X save-as RET c.txt RET");
    // The name c.txt belongs to the empty buffer made just before, so this one is numbered, while
    // its file is plain c.txt.
    EXPECT_EQ(buffer_name(), "c.txt<1>");
    // The buffer was renamed, not copied, so nothing is left under the old name.
    EXPECT_EQ(buffer_count("b.txt"), 0);
    // No directory sub exists here, so the write fails; the buffer must then keep both its name
    // and its file.
    run("M-X save-as RET sub/d.txt RET");
    EXPECT_EQ(message(), "Cannot open file for writing: No such file or directory");
    EXPECT_EQ(buffer_name(), "c.txt<1>");
    EXPECT_EQ(file_name(), host.path("c.txt"));
}

TEST_F(FileCommandTest, SaveSomeBuffersAsksAboutEachChangedOne) {
    host.write_file("a.txt", "a\n");
    host.write_file("b.txt", "b\n");
    start({"a.txt", "b.txt"});
    run("M-X save-some-buffers RET");
    EXPECT_EQ(message(), "[No buffer needs saving]");
    // Each of three buffers changed; the disposable help buffer is not asked about.
    const std::string changed_three =
        "1 C-X B b.txt RET 2 C-X B *scratch* RET 3 M-X describe-bindings RET "
        "M-X save-some-buffers RET ";
    // Each entry gives one more answer than the one before and names the question that should be
    // waiting next. The scratch buffer comes first and, having no file, asks for one after the y.
    const struct {
        const char* answers;
        std::string shown;
    } questions[] = {
        {"", "Save buffer *scratch* [y/n]?"},
        {"y RET", "Write file:"},
        {"y RET s.txt RET", "Save file " + host.path("a.txt") + " [y/n]?"},
        {"y RET s.txt RET n RET", "Save file " + host.path("b.txt") + " [y/n]?"},
    };
    for (const auto& q : questions) {
        // A question can only be seen while it is open, so every entry replays the whole sequence
        // in a new session.
        restart({"a.txt", "b.txt"});
        run_until_waiting(changed_three + q.answers);
        EXPECT_EQ(message(), q.shown) << q.answers;
    }
    restart({"a.txt", "b.txt"});
    run(changed_three + "y RET s.txt RET n RET y RET");
    // Scratch and b.txt are saved, and a.txt is declined: two of three.
    EXPECT_EQ(message(), "[Saved 2 of 3 changed buffers]");
    EXPECT_EQ(host.read_file("s.txt"), "3\n");
    EXPECT_EQ(host.read_file("a.txt"), "a\n");
    EXPECT_EQ(host.read_file("b.txt"), "2b\n");
    EXPECT_EQ(buffer_name(), "*scratch*") << "the current buffer stays";
    // A declined buffer stays changed. The false argument keeps buffer_find from creating one if
    // none is found.
    EXPECT_TRUE(buffer_find("a.txt", false, 0)->flags & BF_CHANGED);
    // C-G ends the questions.
    run("M-X save-some-buffers RET C-G");
    // The question given up here is about a.txt, the one buffer left changed by the answers above.
    EXPECT_EQ(message(), "[Abort]");
}

TEST_F(FileCommandTest, PcStylePaths) {
    host.style = PathStyle::PC;
    // The drive counts from 0 and the key of the directory table from 1, as in DOS calls, so 2 and
    // 3 both mean C:. Relative names thus start in C:/src.
    host.drive = 2;
    host.drive_directories = {{3, "\\SRC"}};
    // The fake host keeps a PC name's drive and directories inside its own directory.
    fs::create_directories(host.path("C:/src"));
    host.write_file("C:/src/notes.txt", "pc\r\n");
    start();
    // The canonical form has a capital drive letter, the rest in lower case and forward slashes,
    // whatever case was typed.
    run("C-X C-F NOTES.TXT RET");
    EXPECT_EQ(buffer_name(), "notes.txt");
    EXPECT_EQ(file_name(), "C:/src/notes.txt");
    EXPECT_EQ(text(), "pc");
    // No directory sub is made here, so the last name is canonical although part of it does not
    // exist.
    for (const char* name : {"notes.txt", ".\\notes.txt", "c:\\src\\sub\\..\\Notes.Txt"}) {
        run(std::string("C-X B *scratch* RET C-X C-F ") + name + " RET");
        EXPECT_EQ(message(), "[Old buffer]") << name;
        EXPECT_EQ(buffer_name(), "notes.txt") << name;
    }
    run("x C-X C-S");
    EXPECT_EQ(host.read_file("C:/src/notes.txt"), "xpc\r\n");
    run("C-X C-F new.txt RET y C-X C-S");
    EXPECT_EQ(host.read_file("C:/src/new.txt"), "y\r\n") << "a new file gets the host's line end";
}

// ---------------------------------------------------------------------------------------------
// set_buffer_file_name

TEST_F(FileCommandTest, SetBufferFileName) {
    start();
    // Brings the screen up to date first, so that the WIN_MODE flag checked below comes from
    // setting the name.
    update();
    BUFFER* b = current_buffer();
    EXPECT_EQ(set_buffer_file_name(b, "sub/../x.txt"), TRUE);
    EXPECT_EQ(file_name(), host.path("x.txt"));
    EXPECT_TRUE(current_window()->flags & WIN_MODE);
    update();
    EXPECT_NE(row(23).find("File: " + host.path("x.txt")), std::string::npos) << row(23);
    // Blanks alone fail and keep the old name, whereas the empty string below is accepted and
    // clears it.
    EXPECT_EQ(set_buffer_file_name(b, " \t"), FALSE);
    EXPECT_EQ(file_name(), host.path("x.txt")) << "a failure changes nothing";
    EXPECT_EQ(set_buffer_file_name(b, ""), TRUE);
    EXPECT_EQ(file_name(), "");
}

}  // namespace
}  // namespace ko

namespace ko {
namespace {

// ---------------------------------------------------------------------------------------------
// File names in prompts

class FileNamePromptTest : public FileCommandTest {
protected:
    // The base class goes first. The two entries share just "note", which the completion tests
    // depend on, and HOME is the host's directory so that ~/ leads to them.
    void SetUp() override {
        FileCommandTest::SetUp();
        host.write_file("notes.txt", "the notes\n");
        fs::create_directory(host.path("notebook"));
        host.set_env("HOME", host.directory());
        start();
    }
};

TEST_F(FileNamePromptTest, TabCompletesAndTildeIsHome) {
    // "notes" already rules out notebook, so one TAB completes the name to notes.txt.
    run("C-X C-F ~/notes TAB RET");
    EXPECT_EQ(file_name(), host.path("notes.txt"));
    EXPECT_EQ(text(), "the notes");
    run("C-X C-W ~/copy.txt RET");
    EXPECT_EQ(host.read_file("copy.txt"), "the notes\n");
    // '?' is part of a file name; C-Q TAB puts a TAB in one.
    run("C-X C-F a?b RET");
    EXPECT_EQ(buffer_name(), "a?b");
}

TEST_F(FileNamePromptTest, SecondTabListsWhatIsLeftAndNoMatchBeeps) {
    // Both notebook and notes.txt fit, so the first TAB adds their common part, "te", and lists
    // nothing yet.
    run_until_waiting("C-X C-F no TAB");
    EXPECT_EQ(message(), "Visit file: note");
    EXPECT_EQ(row(0), "");
    restart();
    run_until_waiting("C-X C-F no TAB TAB");
    EXPECT_EQ(message(), "Visit file: note");
    EXPECT_EQ(row(0), "notebook/");
    EXPECT_EQ(row(1), "notes.txt");
    EXPECT_EQ(row(2), "------------------------");
    restart();
    run_until_waiting("C-X C-F nox TAB");
    // With no match the reply stays as typed and the bell is the only answer.
    EXPECT_EQ(host.bells(), 1);
    EXPECT_EQ(message(), "Visit file: nox");
}

// ---------------------------------------------------------------------------------------------
// Big and badly shaped files

// Bytes with no line end: letters, lone CRs and NULs.
std::string without_line_ends(long count) {
    std::string bytes(static_cast<size_t>(count), 'a');
    // CR is tried first, so index 0 is a CR and index 1009 a NUL. The last byte must not be a CR
    // where a line end follows, as the pair would read as CR LF. For 50 million bytes the last
    // index, 49,999,999, leaves 449 when divided by 997, so it is a letter.
    for (long i = 0; i < count; ++i)
        bytes[i] = i % 997 == 0 ? '\r' : i % 1009 == 0 ? '\0' : static_cast<char>('a' + i % 26);
    return bytes;
}

// Each file is read whole, line for line, and written back byte for byte (a file with no line
// end at all gains the one that ends every line).
TEST_F(FileCommandTest, BigBadlyShapedFilesRoundTrip) {
    // The contents are functions, so that each big string is built when its turn comes instead of
    // all being held at once.
    struct Case {
        const char* shape;
        std::string (*contents)();
        long lines;
        long longest;
    } cases[] = {
        {"100 MB with no line end", [] { return without_line_ends(100'000'000); }, 1, 100'000'000},
        {"10 million empty lines", [] { return std::string(10'000'000, '\n'); }, 10'000'000, 0},
        {"a line of 50 MB", [] { return "first\n" + without_line_ends(50'000'000) + "\nlast\n"; },
         3, 50'000'000},
    };
    for (const Case& c : cases) {
        restart();
        const std::string contents = c.contents();
        host.write_file("big.txt", contents);
        BUFFER* b = current_buffer();
        ASSERT_EQ(read_into_buffer(host.path("big.txt").c_str(), b), TRUE) << c.shape;
        long lines = 0;
        long longest = 0;
        // The lines form a ring through the header, which is not a line itself; coming back to it
        // ends the count.
        for (const LINE* line = b->header->next; line != b->header; line = line->next) {
            ++lines;
            longest = std::max<long>(longest, line->used);
        }
        EXPECT_EQ(lines, c.lines) << c.shape;
        EXPECT_EQ(longest, c.longest) << c.shape;
        ASSERT_EQ(write_current_buffer(host.path("copy.txt").c_str()), TRUE) << c.shape;
        const std::string written = host.read_file("copy.txt");
        const bool ends_lines = !contents.empty() && contents.back() == '\n';
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 100 MB of text.
        EXPECT_TRUE(written == (ends_lines ? contents : contents + "\n")) << c.shape;
    }
}

}  // namespace
}  // namespace ko

namespace ko {
namespace {

// Files of every kind of UTF-8 text (and of bytes that are not) come back byte for byte after
// being shown, moved about in and edited back.
TEST_F(FileCommandTest, Utf8FilesRoundTripByteForByte) {
    // Besides accents, wide characters, emoji and combining marks, one of them at the start of a
    // line, there are malformed bytes: a surrogate, a value above U+10FFFF, an overlong form and a
    // sequence cut short by the line end. U+2028 must not be taken for a line end. Every file ends
    // with a line end, so saving has none to add.
    const std::string files[] = {
        "plain ascii\nsecond line\n",
        "caf\u00e9 na\u00efve r\u00e9sum\u00e9\n\u00c9t\u00e9\n",
        "\u65e5\u672c\u8a9e\u306e\u6587\n\u4e2d\u6587\n",
        "\U0001F600 \U0001F44D\U0001F3FD\n",
        "e\u0301\u0302 a\u0308\n\u0301 alone\n",
        "bad \xff\xfe \xc3 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf\ncut at the line end \xe6\x97\n",
        "\xc2\x85 c1 \x01\x7f\t\u2028\u202e\n",
        std::string(100, 'x') + "\u65e5\u672c\u8a9e" + std::string(40, '.') + "\n",
    };
    for (const std::string& bytes : files) {
        restart();
        text_encoding.utf8 = true;
        host.write_file("u.txt", bytes);
        run("C-X C-F u.txt RET");
        run("C-E C-B C-B C-N C-E C-A C-F C-F C-F M-> C-B M-< M-F M-F C-P");
        // The x goes in after the first character, C-B steps back over it and C-D deletes it. The
        // text is as before but the buffer is marked changed, without which C-X C-S would write
        // nothing and the comparison would prove nothing.
        run("M-< C-F x C-B C-D C-X C-S");
        EXPECT_EQ(host.read_file("u.txt"), bytes) << testing::PrintToString(bytes);
        EXPECT_FALSE(changed());
    }
}

}  // namespace
}  // namespace ko
