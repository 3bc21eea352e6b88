// Keeping work through what ends the editor unasked: the emergency save, recovery files and
// recover-file; and the saves that must not lose a file: changed on disk, no room on the disk.
#include "files/recovery.h"

#include <sys/stat.h>

#include <filesystem>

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
    // Where the recovery file of a file in the test's directory is kept.
    std::string recovery_of(const std::string& name) const {
        std::string leaf;
        for (char c : host.path(name)) leaf += c == '/' ? '%' : c;
        return "state/ko/" + leaf;
    }
    unsigned mode_of(const std::string& name) const {
        struct stat status;
        return stat(host.path(name).c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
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
// changed, to be saved under the file's own name.
TEST_F(RecoveryTest, RecoveryFileOutlivesACrashAndRecoverFileBringsTheTextBack) {
    host.write_file("notes.txt", "old\n");
    start({"notes.txt"});
    run_until_waiting("new SPC");
    const std::string recovery = recovery_of("notes.txt");
    EXPECT_EQ(host.read_file(recovery), "new old\n");
    EXPECT_EQ(mode_of(recovery), 0600u);
    EXPECT_EQ(mode_of("state/ko"), 0700u);
    EXPECT_EQ(host.read_file("notes.txt"), "old\n");
    run("C-X C-S");
    EXPECT_FALSE(host.file_exists(recovery));

    run_until_waiting("more SPC");
    ASSERT_TRUE(host.file_exists(recovery));
    // The editor dies here without a word; the next one starts.
    restart();
    run("C-X C-F notes.txt RET");
    EXPECT_EQ(message(), "Recovery file is newer: recover-file reads it");
    EXPECT_EQ(text(), "new old");
    run("M-X recover-file RET");
    EXPECT_EQ(message(), "[Recovered: look it over and save it]");
    EXPECT_EQ(text(), "new more old");
    EXPECT_TRUE(current_buffer()->flags & BF_CHANGED);
    run("C-X C-S");
    EXPECT_EQ(host.read_file("notes.txt"), "new more old\n");
    EXPECT_FALSE(host.file_exists(recovery));
    run("M-X recover-file RET");
    EXPECT_EQ(message(), "No recovery file for buffer notes.txt");
}

// Ending the editor as asked, or killing the buffer, leaves no recovery file behind; unchanged
// buffers and buffers without a file never get one.
TEST_F(RecoveryTest, RecoveryFilesGoWithTheBufferAndTheEditor) {
    host.write_file("a.txt", "a\n");
    host.write_file("b.txt", "b\n");
    start({"a.txt"});
    run_until_waiting("x C-X C-F b.txt RET y C-X B *scratch* RET z");
    EXPECT_TRUE(host.file_exists(recovery_of("a.txt")));
    EXPECT_TRUE(host.file_exists(recovery_of("b.txt")));
    EXPECT_EQ(std::distance(fs::directory_iterator(host.path("state/ko")), {}), 2);
    run("C-X K b.txt RET y RET");
    EXPECT_FALSE(host.file_exists(recovery_of("b.txt")));
    try {
        run("C-U C-X C-C");
    } catch (const FakeExit& exit) {
        EXPECT_EQ(exit.status, 0);
    }
    EXPECT_FALSE(host.file_exists(recovery_of("a.txt")));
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
    host.disk_full = false;
    run("C-X C-S");
    EXPECT_EQ(host.read_file("notes.txt"), "newold\n");
}

}  // namespace
}  // namespace ko
