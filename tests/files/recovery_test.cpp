// Keeping work through what ends the editor unasked: the emergency save, recovery files and
// recover-file; and the saves that must not lose a file: changed on disk, no room on the disk.
#include "files/recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/files.h"
#include "core/editor.h"
#include "display/redisplay.h"
#include "support/editor_test.h"
#include "text/buffer.h"

namespace ko {
namespace {

namespace fs = std::filesystem;

class RecoveryTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        host.set_env("XDG_STATE_HOME", host.path("state"));
    }
    void TearDown() override {
        for (int lock : held_) host.lock_release(lock);
        EditorTest::TearDown();
    }
    // The name of a file in the test's directory as recovery file names begin.
    std::string leaf_of(const std::string& name) const {
        std::string leaf;
        for (char c : host.path(name)) leaf += c == '/' ? '%' : c;
        return leaf;
    }
    // The names in a recovery directory, sorted.
    std::vector<std::string> entries(const std::string& directory = "state/ko") const {
        std::vector<std::string> names;
        if (fs::is_directory(host.path(directory))) {
            for (const auto& entry : fs::directory_iterator(host.path(directory)))
                names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The recovery files kept for a file in the test's directory, whoever wrote them.
    std::vector<std::string> recovery_files(const std::string& name,
                                            const std::string& directory = "state/ko") const {
        std::vector<std::string> found;
        for (const std::string& entry : entries(directory)) {
            if (entry.rfind(leaf_of(name) + "#", 0) == 0 && entry.find(".new") == std::string::npos)
                found.push_back(directory + "/" + entry);
        }
        return found;
    }
    // Another editor with a recovery file for a file: running (its lock held), or dead (its
    // lock file left unlocked). The recovery file's path.
    std::string other_editor(const std::string& name, const std::string& text, bool running) {
        fs::create_directories(host.path("state/ko"));
        chmod(host.path("state/ko").c_str(), 0700);
        std::string lock_name;
        const int lock = host.lock_create(host.path("state/ko/lock-").c_str(), &lock_name);
        EXPECT_GE(lock, 0);
        const std::string path =
            "state/ko/" + leaf_of(name) + "#" + lock_name.substr(lock_name.size() - 6);
        host.write_file(path, text);
        if (running) {
            held_.push_back(lock);
        } else {
            host.lock_release(lock);
        }
        return path;
    }
    // Puts a file's modification time this many seconds back.
    void age(const std::string& name, int seconds) const {
        const fs::path file = host.path(name);
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(seconds));
    }
    void leave() {
        try {
            run("C-U C-X C-C");
        } catch (const FakeExit& exit) {
            EXPECT_EQ(exit.status, 0);
        }
    }
    unsigned mode_of(const std::string& name) const {
        struct stat status;
        return stat(host.path(name).c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

private:
    std::vector<int> held_;
};

// Every changed buffer goes beside its file, or to ko.save when it has none, under a name not
// taken yet; the user's files and the unchanged buffers are left alone, and each name is
// reported.
TEST_F(RecoveryTest, EmergencySaveWritesEveryChangedBufferBesideItsFile) {
    host.write_file("notes.txt", "one\r\ntwo\r\n");
    chmod(host.path("notes.txt").c_str(), 0640);
    host.write_file("notes.txt.save", "an older save\n");
    host.write_file("same.txt", "same\n");
    start({"notes.txt"});
    run("new C-X C-F same.txt RET C-X B *scratch* RET scratch SPC text");
    ASSERT_NE(host.emergency_save, nullptr) << "handed to the host at start-up";
    host.emergency_save();

    EXPECT_EQ(host.read_file("notes.txt.save.1"), "newone\r\ntwo\r\n");
    EXPECT_EQ(mode_of("notes.txt.save.1"), 0640u);
    EXPECT_EQ(host.read_file("notes.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(host.read_file("notes.txt.save"), "an older save\n");
    EXPECT_EQ(host.read_file("ko.save"), "scratch text\n");
    EXPECT_FALSE(host.file_exists("same.txt.save"));
    const std::vector<std::string> expected = {
        "ko: buffer *scratch* saved in " + host.path("ko.save"),
        "ko: buffer notes.txt saved in " + host.path("notes.txt.save.1")};
    EXPECT_EQ(host.reports, expected);
}

// A directory that takes no file sends the copy to ko.save in the current directory.
TEST_F(RecoveryTest, EmergencySaveOfAFileWhoseDirectoryIsGone) {
    start({"/nowhere/notes.txt"});
    run("text");
    emergency_save_buffers();
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0], "ko: buffer notes.txt saved in " + host.path("ko.save"));
    EXPECT_EQ(host.read_file("ko.save"), "text\n");
}

// A pause in the typing writes the recovery file (the user's file untouched); saving removes it.
// After a crash the next visit says it is there, and recover-file brings the text back, marked
// changed, to be saved under the file's own name; that save removes it, and the dead editor's
// lock with it.
TEST_F(RecoveryTest, RecoveryFileOutlivesACrashAndRecoverFileBringsTheTextBack) {
    host.write_file("notes.txt", "old\n");
    start({"notes.txt"});
    run_until_waiting("new SPC");
    ASSERT_EQ(recovery_files("notes.txt").size(), 1u);
    const std::string recovery = recovery_files("notes.txt")[0];
    EXPECT_EQ(host.read_file(recovery), "new old\n");
    EXPECT_EQ(mode_of(recovery), 0600u);
    EXPECT_EQ(mode_of("state/ko"), 0700u);
    EXPECT_EQ(host.read_file("notes.txt"), "old\n");
    run("C-X C-S");
    EXPECT_EQ(recovery_files("notes.txt"), std::vector<std::string>{});

    run_until_waiting("more SPC");
    ASSERT_EQ(recovery_files("notes.txt"), std::vector<std::string>{recovery});
    age("notes.txt", 10);
    // The editor dies here without a word; the next one starts.
    restart();
    run("C-X C-F notes.txt RET");
    EXPECT_EQ(message(), "Recovery file is newer: recover-file reads it");
    EXPECT_EQ(text(), "new old");
    run("M-X recover-file RET");
    EXPECT_EQ(message(), "[Recovered: look it over and save it]");
    EXPECT_EQ(text(), "new more old");
    EXPECT_TRUE(current_buffer()->flags & BF_CHANGED);
    run_until_waiting("");
    EXPECT_EQ(recovery_files("notes.txt").size(), 2u) << "this editor's own beside it";
    run("C-X C-S");
    EXPECT_EQ(host.read_file("notes.txt"), "new more old\n");
    EXPECT_EQ(recovery_files("notes.txt"), std::vector<std::string>{});
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].rfind("lock-", 0), 0u) << "only the running editor's lock";
    run("M-X recover-file RET");
    EXPECT_EQ(message(), "No recovery file for buffer notes.txt");
}

// Ending the editor as asked, or killing the buffer, leaves no recovery file behind, nor the
// editor's lock; unchanged buffers and buffers without a file never get one.
TEST_F(RecoveryTest, RecoveryFilesGoWithTheBufferAndTheEditor) {
    host.write_file("a.txt", "a\n");
    host.write_file("b.txt", "b\n");
    start({"a.txt"});
    run_until_waiting("x C-X C-F b.txt RET y C-X B *scratch* RET z");
    EXPECT_EQ(recovery_files("a.txt").size(), 1u);
    EXPECT_EQ(recovery_files("b.txt").size(), 1u);
    EXPECT_EQ(entries().size(), 3u) << "and the lock";
    run("C-X K b.txt RET y RET");
    EXPECT_EQ(recovery_files("b.txt"), std::vector<std::string>{});
    leave();
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

// Another editor that runs keeps its own recovery file for the same file: the visit says so,
// recover-file does not take it, and this editor's own recovery file, save and exit never touch
// it.
TEST_F(RecoveryTest, ARunningEditorsRecoveryFileIsLeftAlone) {
    host.write_file("notes.txt", "old\n");
    const std::string theirs = other_editor("notes.txt", "theirs\n", true);
    start({"notes.txt"});
    EXPECT_EQ(message(), "Another KO is editing this file");
    run("M-X recover-file RET");
    EXPECT_EQ(message(), "Another KO is editing this file");
    EXPECT_EQ(text(), "old");
    run_until_waiting("mine SPC");
    const std::vector<std::string> both = recovery_files("notes.txt");
    ASSERT_EQ(both.size(), 2u);
    for (const std::string& file : both)
        EXPECT_EQ(host.read_file(file), file == theirs ? "theirs\n" : "mine old\n");
    run("C-X C-S");
    EXPECT_EQ(message(), "[Wrote 1 line]") << "nothing asked";
    run_until_waiting("more SPC");
    leave();
    EXPECT_EQ(recovery_files("notes.txt"), std::vector<std::string>{theirs});
    EXPECT_EQ(host.read_file(theirs), "theirs\n");
    EXPECT_EQ(entries().size(), 2u) << "with its lock";
}

// What a dead editor left is the user's work: leaving keeps it, a save asks before it goes, and
// a no keeps it to be offered again, older than the file now.
TEST_F(RecoveryTest, ADeadEditorsRecoveryFileGoesOnlyWhenTheUserSays) {
    host.write_file("notes.txt", "old\n");
    age("notes.txt", 20);
    const std::string left = other_editor("notes.txt", "lost work\n", false);
    start({"notes.txt"});
    EXPECT_EQ(message(), "Recovery file is newer: recover-file reads it");
    leave();
    ASSERT_EQ(host.read_file(left), "lost work\n");

    restart({"notes.txt"});
    EXPECT_EQ(message(), "Recovery file is newer: recover-file reads it");
    host.clear_console_log();
    run("x C-X C-S C-G");
    EXPECT_NE(host.console_log().find("A recovery file is waiting: discard it [y/n]? "),
              std::string::npos);
    EXPECT_EQ(host.read_file("notes.txt"), "old\n") << "C-G saves nothing";
    run("C-X C-S n RET");
    EXPECT_EQ(host.read_file("notes.txt"), "xold\n");
    run("y C-X C-S");
    EXPECT_EQ(message(), "[Wrote 1 line]") << "asked once";
    EXPECT_EQ(host.read_file(left), "lost work\n");

    age(left, 10);
    restart({"notes.txt"});
    EXPECT_EQ(message(), "Recovery file is older than the file: recover-file reads it");
    run("z C-X C-S y RET");
    EXPECT_EQ(host.read_file("notes.txt"), "zxyold\n");
    EXPECT_FALSE(host.file_exists(left));
    EXPECT_EQ(entries(), std::vector<std::string>{}) << "the dead editor's lock goes too";
}

// A relative XDG_STATE_HOME is passed over for the one under HOME, and a relative HOME gives no
// recovery file at all: neither may put the text where the editor happens to start.
TEST_F(RecoveryTest, RecoveryFilesNeverGoToARelativePlace) {
    host.write_file("notes.txt", "old\n");
    const struct {
        const char* state;
        const char* home;
        const char* directory;  // where the recovery file goes, or null
    } cases[] = {
        {"state", "home", "state/ko"},
        {"./state", "home", "home/.local/state/ko"},
        {nullptr, "home", "home/.local/state/ko"},
        {"./state", "./home", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state ? c.state : "-") + " " + c.home);
        fs::remove_all(host.path("state"));
        fs::remove_all(host.path("home"));
        fs::create_directory(host.path("home"));
        for (auto [name, value] :
             {std::pair{"XDG_STATE_HOME", c.state}, std::pair{"HOME", c.home}}) {
            if (!value) {
                host.unset_env(name);
            } else {
                host.set_env(name, value[0] == '.' ? value : host.path(value));
            }
        }
        restart({"notes.txt"});
        run_until_waiting("x");
        for (const char* directory : {"state/ko", "home/.local/state/ko"}) {
            const bool chosen = c.directory && std::string(c.directory) == directory;
            EXPECT_EQ(recovery_files("notes.txt", directory).size(), chosen ? 1u : 0u) << directory;
        }
    }
}

// A recovery directory that someone else could write to, or that is not the user's, is not
// used: nothing is read from it or written to it, and the user is told once.
TEST_F(RecoveryTest, AnUnsafeRecoveryDirectoryIsNotUsed) {
    host.write_file("notes.txt", "old\n");
    age("notes.txt", 10);
    const std::string directory = host.path("state/ko");
    const struct {
        unsigned mode;
        bool others_own;
        const char* why;
    } cases[] = {
        {0777, false, " is writable by others"},
        {0720, false, " is writable by others"},
        {0700, true, " belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(host.path("state"));
        const std::string planted = other_editor("notes.txt", "planted\n", false);
        chmod(directory.c_str(), c.mode);
        host.owned_by_others.clear();
        if (c.others_own) host.owned_by_others.insert(directory);
        const std::vector<std::string> before = entries();
        restart({"notes.txt"});
        EXPECT_EQ(message(), "Recovery files not read: " + directory + c.why);
        run("M-X recover-file RET");
        EXPECT_EQ(message(), "Recovery files not read: " + directory + c.why)
            << "asked: said again";
        EXPECT_EQ(text(), "old");
        run_until_waiting("typed");
        EXPECT_EQ(message(), "") << "said once";
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(host.read_file(planted), "planted\n");
    }
    // Not a directory at all.
    fs::remove_all(host.path("state"));
    host.owned_by_others.clear();
    host.write_file("state", "");
    restart({"notes.txt"});
    run_until_waiting("typed");
    EXPECT_EQ(message(), "Recovery file not written: " + host.path("state") + ": Not a directory");
}

// A recovery file that cannot be written is said once, between keys, taking no key typed after
// it; once one is written again, the next failure is said again. Nothing half written stays.
TEST_F(RecoveryTest, AFailedRecoveryWriteIsSaidOnce) {
    host.write_file("notes.txt", "old\n");
    start({"notes.txt"});
    host.clear_console_log();
    auto times_said = [&] {
        const std::string& log = host.console_log();
        const std::string said = "Recovery file not written: No space left on device";
        int count = 0;
        for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1))
            ++count;
        return count;
    };
    host.fail_writes_after(0);
    run_until_waiting("a");
    EXPECT_EQ(message(), "Recovery file not written: No space left on device");
    run_until_waiting("SPC b");
    EXPECT_EQ(times_said(), 1);
    EXPECT_EQ(text(), "a bold") << "the space after the message is typed";
    EXPECT_EQ(recovery_files("notes.txt"), std::vector<std::string>{});
    EXPECT_EQ(entries().size(), 1u) << "no .new left, only the lock";
    host.fail_writes_after(-1);
    run_until_waiting("c");
    ASSERT_EQ(recovery_files("notes.txt").size(), 1u);
    EXPECT_EQ(host.read_file(recovery_files("notes.txt")[0]), "a bcold\n");
    host.fail_writes_after(0);
    run_until_waiting("d");
    EXPECT_EQ(times_said(), 2);
}

// What dead editors left half written goes with the next one that writes there: a save's hidden
// replacement beside the file, a recovery file's ".new", a lock with nothing left to own. What
// a running editor is writing, and another file's, stays.
TEST_F(RecoveryTest, WhatDeadEditorsLeftHalfWrittenIsRemoved) {
    host.write_file("notes.txt", "old\n");
    host.write_file(".notes.txt.ko-AbC123", "half a save");
    host.write_file(".other.txt.ko-XyZ789", "another file's");
    host.write_file(".notes.txt.ko-AbC12", "not one of ours");
    std::string writing;
    const int saving = host.lock_create(host.path(".notes.txt.ko-").c_str(), &writing);
    ASSERT_GE(saving, 0);
    const std::string dead = other_editor("notes.txt", "dead\n", false);
    const std::string live = other_editor("notes.txt", "live\n", true);
    host.write_file(dead + ".new", "half");
    host.write_file(live + ".new", "being written");
    std::string lock_name;
    const int empty = host.lock_create(host.path("state/ko/lock-").c_str(), &lock_name);
    host.lock_release(empty);

    start({"notes.txt"});
    run_until_waiting("new SPC");
    EXPECT_FALSE(host.file_exists(dead + ".new"));
    EXPECT_FALSE(host.file_exists(lock_name));
    EXPECT_TRUE(host.file_exists(live + ".new"));
    EXPECT_EQ(host.read_file(dead), "dead\n");
    EXPECT_EQ(entries().size(), 7u)
        << "dead, live and its .new, their locks, this editor's file and lock";
    run("C-X C-S n RET");
    EXPECT_EQ(host.read_file("notes.txt"), "new old\n");
    EXPECT_FALSE(host.file_exists(".notes.txt.ko-AbC123"));
    EXPECT_TRUE(host.file_exists(writing));
    EXPECT_TRUE(host.file_exists(".other.txt.ko-XyZ789"));
    EXPECT_TRUE(host.file_exists(".notes.txt.ko-AbC12"));
    host.lock_release(saving);
}

// A file another program changed since it was read is not written over without asking.
TEST_F(RecoveryTest, SavingOverAFileChangedOnDiskAsksFirst) {
    host.write_file("notes.txt", "old\n");
    start({"notes.txt"});
    host.write_file("notes.txt", "theirs, longer\n");
    host.clear_console_log();
    run("mine C-X C-S n RET");
    EXPECT_NE(host.console_log().find("File changed on disk; save anyway [y/n]? "),
              std::string::npos);
    EXPECT_EQ(host.read_file("notes.txt"), "theirs, longer\n");
    EXPECT_TRUE(current_buffer()->flags & BF_CHANGED);
    run("C-X C-S y RET");
    EXPECT_EQ(host.read_file("notes.txt"), "mineold\n");
    // Our own save is what was last written: no question.
    run("! C-X C-S");
    EXPECT_EQ(message(), "[Wrote 1 line]");
    EXPECT_EQ(host.read_file("notes.txt"), "mine!old\n");

    // A new file that someone else made meanwhile.
    run("C-X C-F fresh.txt RET");
    host.write_file("fresh.txt", "theirs\n");
    run("text C-X C-S C-G");
    EXPECT_EQ(host.read_file("fresh.txt"), "theirs\n");
}

// No room for the new text: the file is left exactly as it was and the buffer stays changed.
TEST_F(RecoveryTest, DiskFullLeavesTheFileAsItWas) {
    host.write_file("notes.txt", "old\n");
    start({"notes.txt"});
    host.disk_full = true;
    run("new C-X C-S");
    EXPECT_EQ(message(), "Disk full: No space left on device; the file is unchanged");
    EXPECT_EQ(host.read_file("notes.txt"), "old\n");
    EXPECT_TRUE(current_buffer()->flags & BF_CHANGED);
    // A new file: there was none to keep.
    run("C-X C-W fresh.txt RET");
    EXPECT_EQ(message(), "Disk full: No space left on device; nothing was written");
    EXPECT_FALSE(host.file_exists("fresh.txt"));
    host.disk_full = false;
    run("C-X C-S");
    EXPECT_EQ(host.read_file("notes.txt"), "newold\n");
    for (const auto& entry : fs::directory_iterator(host.directory()))
        EXPECT_EQ(entry.path().filename().string().find(".ko-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace ko
