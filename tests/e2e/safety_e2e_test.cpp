// The real editor in tmux where work is usually lost: hang-ups and termination, a crash, a full
// disk, special files, too little memory, a file changed behind it, a stop from outside and a
// filter written as a pipeline. Every test checks the bytes on disk afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/terminal_controls.h"

// The address sanitizer reserves terabytes of address space: no memory limit leaves it room.
#if defined(__SANITIZE_ADDRESS__)
#define KO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KO_ADDRESS_SANITIZER
#define KO_ADDRESS_SANITIZER 0
#endif

namespace ko {
namespace {

namespace fs = std::filesystem;

class SafetyE2E : public E2ETest {
protected:
    // Polls until the file exists; false after a few seconds.
    bool wait_for_file(const std::string& name, int seconds = 5) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(path(name))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The process named in a file; never 0, which would be this test's own process group.
    pid_t pid_in(const std::string& name) const {
        const long pid = std::atol(read(name).c_str());
        EXPECT_GT(pid, 0) << name;
        return pid > 0 ? static_cast<pid_t>(pid) : 1 << 30;
    }
    // Starts the editor through a shell that records its pid in "pid" and, once it has ended,
    // its exit status in "status"; its standard error goes to "err". Each of those names ends
    // in suffix.
    TmuxSession start(const std::string& arguments, const std::string& before = "",
                      const std::string& suffix = "") const {
        return TmuxSession::shell(before + "sh -c 'echo $$ > pid" + suffix +
                                      "; exec \"$KO_EDITOR\" " + arguments + " 2>err" + suffix +
                                      "'; echo $? > status" + suffix + "; sleep 60",
                                  directory_);
    }
    // The recovery files that the editors keep for a file of the test's directory, by name.
    std::vector<std::string> recovery_files(const std::string& name) const {
        std::string leaf;
        for (char c : path(name)) leaf += c == '/' ? '%' : c;
        std::vector<std::string> found;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(path("state/ko"), missing)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind(leaf + "#", 0) == 0 && file.find(".new") == std::string::npos)
                found.push_back("state/ko/" + file);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    // Polls until the editors keep this many recovery files for the file.
    bool wait_for_recovery_files(const std::string& name, size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (recovery_files(name).size() == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    const std::string state_home() const { return "XDG_STATE_HOME=" + path("state") + " "; }
};

// SIGHUP and SIGTERM with two changed buffers: each goes to FILE.save beside its file, exactly,
// the originals stay as they were, the names are reported, and the status names the signal.
TEST_F(SafetyE2E, HangUpAndTerminationSaveEveryChangedBuffer) {
    for (int signal_number : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        for (const char* name : {"a.txt.save", "b.txt.save", "status", "pid", "err"})
            fs::remove(path(name));
        write("a.txt", "first\r\n");
        write("b.txt", "second\n");
        TmuxSession ko = start("a.txt");
        ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
        ko.type("A ");
        ko.send({"C-x", "C-f"});
        ASSERT_TRUE(ko.wait_for("Visit file: "));
        ko.type("b.txt");
        ko.send({"Enter"});
        ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
        ko.type("B ");
        ASSERT_TRUE(ko.wait_for("B second"));
        kill(pid_in("pid"), signal_number);
        ASSERT_TRUE(wait_for_file("status"));
        EXPECT_EQ(read("status"), std::to_string(128 + signal_number) + "\n");
        EXPECT_EQ(read("a.txt.save"), "A first\r\n");
        EXPECT_EQ(read("b.txt.save"), "B second\n");
        EXPECT_EQ(read("a.txt"), "first\r\n");
        EXPECT_EQ(read("b.txt"), "second\n");
        const std::string err = read("err");
        EXPECT_NE(err.find("saved in " + path("a.txt.save")), std::string::npos) << err;
        EXPECT_NE(err.find("saved in " + path("b.txt.save")), std::string::npos) << err;
    }
}

// A hang-up reports a hostile name on standard error in visible form: the terminal the user
// reads it on is sent nothing it would act on, and the text is saved under the name itself.
TEST_F(SafetyE2E, HangUpReportsAHostileNameInVisibleForm) {
    const std::string name =
        "n\x1b]2;PWNED\x07\xc2\x9b"
        "6n\u202ex";
    fs::create_directory(path("d"));
    write("d/" + name, "text\n");
    TmuxSession ko = start("", "KO_ENCODING=utf-8 ");
    ko.send({"C-x", "C-f"});
    ko.type("d/");
    ko.send({"Tab", "Enter"});
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    ko.type("A ");
    ASSERT_TRUE(ko.wait_for("A text"));
    kill(pid_in("pid"), SIGHUP);
    ASSERT_TRUE(wait_for_file("status"));
    EXPECT_EQ(read("d/" + name + ".save"), "A text\n");
    const std::string err = read("err");
    EXPECT_EQ(terminal_controls(err, AllowedControls::LINE_ENDS), std::vector<std::string>{})
        << err;
    const std::string shown = "n^[]2;PWNED^G\ufffd6nx";
    EXPECT_NE(err.find("ko: buffer " + shown + " saved in " + path("d/" + shown + ".save")),
              std::string::npos)
        << err;
}

// Asked to end while a filter runs: the filter's whole job ends with the editor, its temporary
// files go, and the unchanged buffer leaves nothing behind.
TEST_F(SafetyE2E, TerminationDuringAFilterEndsItsJob) {
    write("list.txt", "b\na\n");
    fs::create_directory(path("tmp"));
    TmuxSession ko = start("list.txt", "TMP=" + path("tmp") + " ");
    ASSERT_TRUE(ko.wait_for("[Read 2 lines]"));
    ko.send({"M->", "C-@", "M-<", "M-x"});
    ko.type("filter-region");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("Filter: "));
    ko.type("sleep 37 | sort");
    ko.send({"Enter"});
    // The filter is running once its files are there.
    for (int i = 0; i < 100 && fs::is_empty(path("tmp")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(fs::is_empty(path("tmp")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid_in("pid"), SIGTERM);
    ASSERT_TRUE(wait_for_file("status", 8));
    EXPECT_EQ(read("status"), "143\n");
    EXPECT_TRUE(fs::is_empty(path("tmp")));
    bool job_alive = true;
    for (int i = 0; i < 50 && job_alive; ++i) {
        job_alive = std::system("pgrep -f '^sleep 37$' > /dev/null") == 0;
        if (job_alive) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(job_alive) << "the filter's job lives on";
    EXPECT_EQ(read("list.txt"), "b\na\n");
    EXPECT_FALSE(fs::exists(path("list.txt.save")));
}

// Killed outright, the editor leaves its recovery file: the user's work, which no later editor
// drops unasked. Visiting and leaving keeps it; a save that is told to keep it keeps it, and it
// is offered again; recover-file takes it in, and the save of its text removes it.
TEST_F(SafetyE2E, RecoveryFileOfAKilledEditorStaysUntilItsTextIsSaved) {
    write("notes.txt", "old\n");
    {
        TmuxSession ko = start("notes.txt", state_home());
        ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
        ko.type("unsaved ");
        // Written after a pause of a few seconds.
        ASSERT_TRUE(wait_for_recovery_files("notes.txt", 1));
        kill(pid_in("pid"), SIGKILL);
        ASSERT_TRUE(wait_for_file("status"));
    }
    const std::vector<std::string> left = recovery_files("notes.txt");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(read(left[0]), "unsaved old\n");
    EXPECT_EQ(read("notes.txt"), "old\n");
    {
        fs::remove(path("status"));
        TmuxSession ko = start("notes.txt", state_home());
        ASSERT_TRUE(ko.wait_for("Recovery file is newer: recover-file reads it"));
        ko.send({"C-x", "C-c"});
        ASSERT_TRUE(wait_for_file("status"));
        EXPECT_EQ(recovery_files("notes.txt"), left);
        EXPECT_EQ(read(left[0]), "unsaved old\n");
    }
    {
        fs::remove(path("status"));
        TmuxSession ko = start("notes.txt", state_home());
        ASSERT_TRUE(ko.wait_for("Recovery file is newer: recover-file reads it"));
        ko.type("mine ");
        ko.send({"C-x", "C-s"});
        ASSERT_TRUE(ko.wait_for("A recovery file is waiting: discard it [y/n]?"));
        ko.type("n");
        ko.send({"Enter"});
        ASSERT_TRUE(ko.wait_for("[Wrote 1 line]"));
        EXPECT_EQ(read("notes.txt"), "mine old\n");
        ko.send({"C-x", "C-c"});
        ASSERT_TRUE(wait_for_file("status"));
        EXPECT_EQ(recovery_files("notes.txt"), left);
        EXPECT_EQ(read(left[0]), "unsaved old\n");
    }
    TmuxSession ko = start("notes.txt", state_home());
    ASSERT_TRUE(ko.wait_for("Recovery file is older than the file: recover-file reads it"));
    ko.send({"M-x"});
    ko.type("recover-file");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("[Recovered: look it over and save it]"));
    EXPECT_TRUE(ko.wait_for("unsaved old"));
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 1 line]"));
    EXPECT_EQ(read("notes.txt"), "unsaved old\n");
    EXPECT_EQ(recovery_files("notes.txt"), std::vector<std::string>{});
}

// Two editors on one file: each keeps a recovery file of its own, the second is told of the
// first, and neither one's save or exit deletes the other's.
TEST_F(SafetyE2E, TwoEditorsOnOneFileKeepTheirOwnRecoveryFiles) {
    write("notes.txt", "old\n");
    TmuxSession first = start("notes.txt", state_home(), "-first");
    ASSERT_TRUE(first.wait_for("[Read 1 line]"));
    first.type("first ");
    ASSERT_TRUE(wait_for_recovery_files("notes.txt", 1));
    const std::vector<std::string> firsts = recovery_files("notes.txt");
    TmuxSession second = start("notes.txt", state_home(), "-second");
    ASSERT_TRUE(second.wait_for("Another KO is editing this file"));
    second.type("second ");
    ASSERT_TRUE(wait_for_recovery_files("notes.txt", 2));
    for (const std::string& file : recovery_files("notes.txt"))
        EXPECT_EQ(read(file), file == firsts[0] ? "first old\n" : "second old\n") << file;

    second.send({"C-x", "C-c"});
    ASSERT_TRUE(second.wait_for("Quit [y/n]?"));
    second.type("y");
    second.send({"Enter"});
    ASSERT_TRUE(wait_for_file("status-second"));
    EXPECT_EQ(recovery_files("notes.txt"), firsts);
    EXPECT_EQ(read(firsts[0]), "first old\n");
    EXPECT_EQ(read("notes.txt"), "old\n");

    first.send({"C-x", "C-s"});
    ASSERT_TRUE(first.wait_for("[Wrote 1 line]"));
    EXPECT_EQ(read("notes.txt"), "first old\n");
    EXPECT_EQ(recovery_files("notes.txt"), std::vector<std::string>{});
    first.send({"C-x", "C-c"});
    ASSERT_TRUE(wait_for_file("status-first"));
    EXPECT_TRUE(fs::is_empty(path("state/ko"))) << "both locks gone";
}

// A hard-linked file is written in place; on a full disk it is left byte for byte as it was,
// with a clear message, and the save goes through once there is room.
TEST_F(SafetyE2E, FullDiskLeavesAHardLinkedFileWhole) {
    fs::create_directory(path("disk"));
    if (mount("tmpfs", path("disk").c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::string where;
        ~Unmount() { umount2(where.c_str(), MNT_DETACH); }
    } unmount{path("disk")};
    // 48 KB exactly: one more byte needs a block the disk does not have.
    std::string text;
    for (int i = 0; i < 768; ++i) text += std::string(63, static_cast<char>('a' + i % 26)) + "\n";
    write("disk/one", text);
    ASSERT_EQ(link(path("disk/one").c_str(), path("disk/two").c_str()), 0);
    {
        std::ofstream filler(path("disk/filler"), std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size())) {
        }
    }
    TmuxSession ko({"disk/one"}, directory_);
    ASSERT_TRUE(ko.wait_for("[Read 768 lines]"));
    ko.type("x");
    ko.send({"C-x", "C-s"});
    EXPECT_TRUE(ko.wait_for("Disk full: No space left on device; the file is unchanged"));
    EXPECT_EQ(read("disk/one"), text);
    EXPECT_EQ(read("disk/two"), text);
    fs::remove(path("disk/filler"));
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 768 lines]"));
    EXPECT_EQ(read("disk/two"), "x" + text);
    EXPECT_EQ(fs::hard_link_count(path("disk/one")), 2u);
}

// A fifo, a device that never ends and a terminal are no files to read: the editor says so at
// once, reads nothing, and goes on.
TEST_F(SafetyE2E, SpecialFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    write("work.txt", "work\n");
    TmuxSession ko({"fifo"}, directory_);
    ASSERT_TRUE(ko.wait_for("Cannot read " + path("fifo") + ": Not a regular file"));
    for (const char* name : {"/dev/zero", "/dev/tty"}) {
        ko.send({"C-x", "C-f"});
        ASSERT_TRUE(ko.wait_for("Visit file: "));
        ko.type(name);
        ko.send({"Enter"});
        EXPECT_TRUE(ko.wait_for(std::string("Cannot read ") + name + ": Not a regular file"));
    }
    ko.send({"C-x", "C-f"});
    ASSERT_TRUE(ko.wait_for("Visit file: "));
    ko.type("work.txt");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    ko.type("more ");
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 1 line]"));
    EXPECT_EQ(read("work.txt"), "more work\n");
}

// Under a memory limit a file too big to hold fails to read, and the editor lives on with the
// unsaved work of another buffer, which is then saved.
TEST_F(SafetyE2E, TooLittleMemoryForAFileEndsNothing) {
    if (KO_ADDRESS_SANITIZER)
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    write("small.txt", "small\n");
    {
        std::ofstream big(path("big.txt"), std::ios::binary);
        const std::string line(99, 'x');
        for (int i = 0; i < 1500000; ++i) big << line << '\n';  // 150 MB
    }
    TmuxSession ko = start("small.txt", "ulimit -v 150000; ");
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    ko.type("unsaved ");
    ko.send({"C-x", "C-f"});
    ASSERT_TRUE(ko.wait_for("Visit file: "));
    ko.type("big.txt");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("Cannot allocate"));
    ko.send({"C-x", "b"});
    ko.type("small.txt");
    ko.send({"Enter"});
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 1 line]"));
    EXPECT_EQ(read("small.txt"), "unsaved small\n");
    EXPECT_FALSE(fs::exists(path("status"))) << "the editor is still running";
}

// Up to a minute: a 200 MB file takes seconds to read, copy or write.
::testing::AssertionResult wait_long(const TmuxSession& ko, const std::string& text) {
    for (int tries = 1; tries < 12; ++tries)
        if (ko.wait_for(text)) return ::testing::AssertionSuccess();
    return ko.wait_for(text);
}

// The first row that shows one of these texts, its trailing blanks cut; empty when none comes
// within a minute.
std::string wait_for_any(const TmuxSession& ko, const std::vector<std::string>& texts) {
    for (int tries = 0; tries < 600; ++tries) {
        for (std::string row : ko.screen()) {
            for (const std::string& text : texts) {
                if (row.find(text) == std::string::npos) continue;
                row.erase(row.find_last_not_of(' ') + 1);
                return row;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

// Memory runs out with a 200 MB file open: the limit holds the file and a copy of it in the kill
// buffer, and a yank of that copy into another buffer fills it. Afterwards every message is
// whole, the file is saved whole, a hang-up writes FILE.save whole, and no file is left empty.
TEST_F(SafetyE2E, SavingWorksAfterMemoryRanOut) {
    if (KO_ADDRESS_SANITIZER)
        GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
    // 55-byte lines, the last one cut short. The editor takes about 240 MB for them (Debug and
    // Release alike) and the copy 200 MB more: the limit leaves some 140 MB over that, and the
    // yank needs about 240 MB.
    const std::string text =
        "yes 'The quick brown fox jumps over the lazy dog 0123456789' | "
        "head -c 200000000";
    const std::string here = "cd '" + directory_ + "' && ";
    ASSERT_EQ(std::system((here + text + " > big.txt").c_str()), 0);
    // Whether a file holds prefix, the text, a line end and nothing else.
    auto holds_text = [&](const std::string& name, const std::string& prefix) {
        const std::string expected = "{ printf " + prefix + "; " + text + "; echo; }";
        return std::system((here + expected + " | cmp -s - " + name).c_str()) == 0;
    };
    TmuxSession ko = start("big.txt", "ulimit -v 600000; ");
    ASSERT_TRUE(wait_long(ko, "[Read 3636364 lines]"));
    ko.send({"M-<"});
    ko.type("HEAD");
    ko.send({"C-@", "M->", "M-w", "C-x", "b"});
    ASSERT_TRUE(wait_long(ko, "Use buffer: "));
    ko.type("junk");
    ko.send({"Enter", "C-y", "C-g"});
    // The abort runs once the yank has stopped for want of memory.
    const std::string out_of_memory = "Out of memory: the command was stopped";
    ASSERT_NE(wait_for_any(ko, {"[Abort]", out_of_memory}), "");
    EXPECT_NE(ko.row(23).find(" KO -- junk "), std::string::npos) << ko.row(23);
    // Back to the file. A command that runs out of memory on the way stops and says so whole,
    // over a screen drawn again, and the next try works; the keys typed after it go into junk.
    const std::string on_file = " KO -- big.txt -- File: ";
    for (int tries = 0; tries < 3 && ko.row(23).find(on_file) == std::string::npos; ++tries) {
        ko.send({"C-x", "b"});
        const std::string said = wait_for_any(ko, {"Use buffer: ", "Out of memory"});
        if (said.find("Out of memory") != std::string::npos) {
            EXPECT_EQ(said, out_of_memory);
            EXPECT_TRUE(ko.wait_for(" KO -- junk ")) << "the screen drawn again";
            continue;
        }
        ko.type("big.txt");
        ko.send({"Enter"});
        ko.wait_for(on_file);
    }
    ASSERT_TRUE(ko.wait_for(on_file));
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(wait_long(ko, "[Wrote 3636364 lines]"));
    EXPECT_TRUE(holds_text("big.txt", "HEAD"));
    ko.send({"M-<"});
    ko.type("TAIL");
    ASSERT_TRUE(ko.wait_for("TAILHEAD"));
    kill(pid_in("pid"), SIGHUP);
    ASSERT_TRUE(wait_for_file("status", 60));
    EXPECT_TRUE(holds_text("big.txt.save", "TAILHEAD"));
    EXPECT_TRUE(holds_text("big.txt", "HEAD"));
    const std::string err = read("err");
    EXPECT_NE(err.find("buffer junk saved in " + path("ko.save")), std::string::npos) << err;
    // The recovery files under .home included.
    for (const auto& entry : fs::recursive_directory_iterator(directory_)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_GT(entry.file_size(), 0u) << entry.path();
        EXPECT_NE(entry.path().filename().string().rfind(".ko-", 0), 0u) << entry.path();
    }
}

// A file another program wrote after it was read: the save asks, and no leaves both alone.
TEST_F(SafetyE2E, FileChangedBehindTheEditorIsNotOverwrittenUnasked) {
    write("notes.txt", "old\n");
    TmuxSession ko({"notes.txt"}, directory_);
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    ko.type("mine ");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write("notes.txt", "theirs\n");
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("File changed on disk; save anyway [y/n]?"));
    ko.type("n");
    ko.send({"Enter"});
    EXPECT_TRUE(ko.wait_for("-* KO -- notes.txt"));
    EXPECT_EQ(read("notes.txt"), "theirs\n");
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("File changed on disk; save anyway [y/n]?"));
    ko.type("y");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("[Wrote 1 line]"));
    EXPECT_EQ(read("notes.txt"), "mine old\n");
}

// Stopped from outside, the editor gives the shell its screen and a normal terminal; taken up
// again with fg, it is raw (a key at a time) and repainted.
TEST_F(SafetyE2E, StopFromOutsideAndContinue) {
    write("notes.txt", "text\n");
    TmuxSession ko = TmuxSession::shell("echo shell-screen; exec sh -i", directory_, false);
    ASSERT_TRUE(ko.wait_for("shell-screen"));
    ko.type("\"$KO_EDITOR\" notes.txt");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("[Read 1 line]"));
    const std::string child = "pgrep -n -P " + std::to_string(ko.pid()) + " > " + path("pid");
    ASSERT_EQ(std::system(child.c_str()), 0);
    kill(pid_in("pid"), SIGTSTP);
    ASSERT_TRUE(ko.wait_for("shell-screen")) << "the user's own screen back";
    ko.type("stty -a > stty.txt; fg");
    ko.send({"Enter"});
    // Back in the editor once fg runs, so stty has written its file by then.
    ASSERT_TRUE(ko.wait_for("-- KO -- notes.txt"));
    const std::string modes = read("stty.txt");
    EXPECT_TRUE(modes.find("icanon") != std::string::npos &&
                modes.find("-icanon") == std::string::npos)
        << modes;
    EXPECT_TRUE(ko.wait_gone("shell-screen")) << "the editor's screen repainted";
    ko.type("x");
    EXPECT_TRUE(ko.wait_for("xtext")) << "a key at a time";
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 1 line]"));
    EXPECT_EQ(read("notes.txt"), "xtext\n");
}

// A filter written as a pipeline gets the region on its first command; TMP names a directory
// without its separator, and nothing is left in it.
TEST_F(SafetyE2E, PipelineFilterAndATemporaryDirectory) {
    write("list.txt", "pear\napple\npear\n");
    fs::create_directory(path("tmp"));
    TmuxSession ko =
        TmuxSession::shell("TMP=" + path("tmp") + " exec \"$KO_EDITOR\" list.txt", directory_);
    ASSERT_TRUE(ko.wait_for("[Read 3 lines]"));
    ko.send({"M->", "C-@", "M-<", "M-x"});
    ko.type("filter-region");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("Filter: "));
    ko.type("sort | uniq");
    ko.send({"Enter"});
    ASSERT_TRUE(ko.wait_for("[Inserted 2 lines]"));
    ko.send({"C-x", "C-s"});
    ASSERT_TRUE(ko.wait_for("[Wrote 2 lines]"));
    EXPECT_EQ(read("list.txt"), "apple\npear\n");
    EXPECT_TRUE(fs::is_empty(path("tmp")));
    for (const auto& entry : fs::directory_iterator(directory_))
        EXPECT_EQ(entry.path().filename().string().find("KO"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace ko
