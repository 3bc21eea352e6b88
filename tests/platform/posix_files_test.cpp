// The real host's files and child processes, in a scratch directory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/posix_host.h"

namespace ko {
namespace {

class PosixFiles : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ko-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void put(const std::string& name, const std::string& text, mode_t mode = 0644) const {
        std::ofstream(path(name), std::ios::binary) << text;
        chmod(path(name).c_str(), mode);
    }

    std::string contents(const std::string& name) const {
        std::ifstream file(path(name), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    mode_t mode(const std::string& name) const {
        struct stat status;
        return stat(path(name).c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    // The names in the directory: a temporary left behind shows here.
    std::set<std::string> names() const {
        std::set<std::string> found;
        DIR* listing = opendir(dir_.c_str());
        while (dirent* entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") found.insert(name);
        }
        closedir(listing);
        return found;
    }

    // Creates name and writes text to it; the handle is left open.
    int create_and_write(const std::string& name, const std::string& text) {
        int handle = host_.file_create(path(name).c_str());
        EXPECT_GE(handle, 0);
        EXPECT_EQ(host_.file_write(handle, text.data(), text.size()),
                  static_cast<long>(text.size()));
        return handle;
    }

    PosixHost host_;
    std::string dir_;
};

TEST_F(PosixFiles, CreatedFileReplacesOldOnlyWhenClosedAndKeepsItsMode) {
    put("notes", "old text", 0640);
    int handle = create_and_write("notes", "new text");
    EXPECT_EQ(contents("notes"), "old text");
    EXPECT_TRUE(host_.file_close(handle));
    EXPECT_EQ(contents("notes"), "new text");
    EXPECT_EQ(mode("notes"), 0640u);
    EXPECT_EQ(names(), std::set<std::string>{"notes"});
}

TEST_F(PosixFiles, AbandonedFileLeavesOldOne) {
    put("notes", "old text");
    host_.file_abandon(create_and_write("notes", "half"));
    EXPECT_EQ(contents("notes"), "old text");
    EXPECT_EQ(names(), std::set<std::string>{"notes"});
}

TEST_F(PosixFiles, FailedWriteLeavesOldFileAndCloseReportsIt) {
    put("notes", "old text");
    int handle = host_.file_create(path("notes").c_str());
    ASSERT_GE(handle, 0);
    std::string big(100, 'x');
    // The file-size limit makes the write fail part way, as a full disk would.
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 10;
    setrlimit(RLIMIT_FSIZE, &limit);
    long first = host_.file_write(handle, big.data(), big.size());
    long second = host_.file_write(handle, big.data(), big.size());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, -1);
    EXPECT_FALSE(host_.file_close(handle));
    EXPECT_EQ(contents("notes"), "old text");
    EXPECT_EQ(names(), std::set<std::string>{"notes"});
}

TEST_F(PosixFiles, NewFileGetsUmaskMode) {
    mode_t old_mask = umask(027);
    EXPECT_TRUE(host_.file_close(create_and_write("fresh", "text")));
    umask(old_mask);
    EXPECT_EQ(contents("fresh"), "text");
    EXPECT_EQ(mode("fresh"), 0640u);
    EXPECT_EQ(host_.file_create(path("no-such-dir/fresh").c_str()), -1);
}

TEST_F(PosixFiles, WritingThroughSymlinkWritesItsTargetAndKeepsTheLink) {
    put("target", "old text", 0600);
    ASSERT_EQ(symlink("target", path("link").c_str()), 0);
    ASSERT_EQ(symlink("made-by-saving", path("dangling").c_str()), 0);
    EXPECT_TRUE(host_.file_close(create_and_write("link", "new text")));
    EXPECT_TRUE(host_.file_close(create_and_write("dangling", "more")));

    struct stat status;
    for (const char* link : {"link", "dangling"}) {
        ASSERT_EQ(lstat(path(link).c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
    }
    EXPECT_EQ(contents("target"), "new text");
    EXPECT_EQ(mode("target"), 0600u);
    EXPECT_EQ(contents("made-by-saving"), "more");
    EXPECT_EQ(names(), (std::set<std::string>{"dangling", "link", "made-by-saving", "target"}));
}

TEST_F(PosixFiles, HardLinkedFileIsWrittenInPlace) {
    put("one", "old text");
    ASSERT_EQ(link(path("one").c_str(), path("two").c_str()), 0);
    EXPECT_TRUE(host_.file_close(create_and_write("one", "new text")));
    EXPECT_EQ(contents("two"), "new text");
    struct stat status;
    ASSERT_EQ(stat(path("one").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 2u);
}

TEST_F(PosixFiles, OpenForReading) {
    put("notes", "some text");
    mkdir(path("folder").c_str(), 0755);
    const struct {
        std::string name;
        OpenError error;
    } failures[] = {
        {"missing", OpenError::NotFound},
        {"notes/inside", OpenError::NotFound},
        {"folder", OpenError::Unreadable},
    };
    for (const auto& c : failures) {
        OpenError error = OpenError::None;
        EXPECT_EQ(host_.file_open_read(path(c.name).c_str(), &error), -1) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }

    OpenError error = OpenError::NotFound;
    int handle = host_.file_open_read(path("notes").c_str(), &error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(error, OpenError::None);
    char buffer[32];
    EXPECT_EQ(host_.file_read(handle, buffer, sizeof buffer), 9);
    EXPECT_EQ(std::string(buffer, 9), "some text");
    EXPECT_EQ(host_.file_read(handle, buffer, sizeof buffer), 0);
    EXPECT_TRUE(host_.file_close(handle));

    EXPECT_TRUE(host_.file_delete(path("notes").c_str()));
    EXPECT_FALSE(host_.file_delete(path("notes").c_str()));
}

TEST(PosixProcesses, StatusOfCommandsAndPrograms) {
    PosixHost host;
    EXPECT_EQ(host.run_command_line("exit 3"), 3);
    EXPECT_EQ(host.run_command_line("true"), 0);
    EXPECT_EQ(host.run_command_line("kill -9 $$"), -1);
    // Programs are found along PATH; the arguments begin with the program's own name.
    EXPECT_EQ(host.run_program("false", ""), 1);
    EXPECT_EQ(host.run_program("sh", "sh -c false"), 1);
    EXPECT_EQ(host.run_program("sh", "KO -c true"), 0);
    EXPECT_EQ(host.run_program("ko-no-such-program", "ko-no-such-program"), -1);
    EXPECT_EQ(host.run_program("/nonexistent/sh", ""), -1);
}

}  // namespace
}  // namespace ko
