// The real host's files and child processes, in a scratch directory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/posix_host.h"

namespace ko {
namespace {

// Holds the file-size limit while it lives: writing or reserving past it fails as a full disk
// does (with EFBIG), and the signal the kernel would send is ignored.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : old_handler_(signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_limit_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    sighandler_t old_handler_;
    rlimit old_limit_;
};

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
    EXPECT_FALSE(host_.file_in_place(handle));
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
    long first, second;
    {
        FileSizeLimit limit(10);
        first = host_.file_write(handle, big.data(), big.size());
        second = host_.file_write(handle, big.data(), big.size());
    }

    EXPECT_EQ(first, 10);
    EXPECT_EQ(second, -1);
    EXPECT_STREQ(host_.file_error(), "File too large");
    EXPECT_FALSE(host_.file_close(handle));
    EXPECT_FALSE(host_.file_damaged());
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

// A hard-linked file keeps its names: it is written over where it is, after its new size is
// reserved, and cut to its new length. When the room cannot be had it is left exactly as it was;
// when a write fails after that, the host says the file is damaged.
TEST_F(PosixFiles, HardLinkedFileIsWrittenInPlaceOnlyWhenItsSizeIsReserved) {
    const std::string old_text = "old text that is long";
    put("one", old_text);
    ASSERT_EQ(link(path("one").c_str(), path("two").c_str()), 0);
    for (const std::string text : {"new", "new text longer than the old one"}) {
        int handle = create_and_write("one", "");
        EXPECT_TRUE(host_.file_in_place(handle));
        EXPECT_TRUE(host_.file_reserve(handle, text.size()));
        EXPECT_EQ(host_.file_write(handle, text.data(), text.size()), long(text.size()));
        EXPECT_TRUE(host_.file_close(handle));
        EXPECT_EQ(contents("two"), text);
    }
    struct stat status;
    ASSERT_EQ(stat(path("one").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 2u);

    put("one", old_text);
    const std::string big(4096, 'x');
    {
        FileSizeLimit limit(100);
        int handle = host_.file_create(path("one").c_str());
        ASSERT_GE(handle, 0);
        EXPECT_FALSE(host_.file_reserve(handle, big.size()));
        EXPECT_STREQ(host_.file_error(), "File too large");
        host_.file_abandon(handle);
        EXPECT_FALSE(host_.file_damaged());
        EXPECT_EQ(contents("two"), old_text);

        // Past the reservation the write fails part way: the old text is gone.
        handle = host_.file_create(path("one").c_str());
        EXPECT_TRUE(host_.file_reserve(handle, 10));
        EXPECT_EQ(host_.file_write(handle, big.data(), big.size()), 100);
        EXPECT_FALSE(host_.file_close(handle));
        EXPECT_TRUE(host_.file_damaged());
    }
    EXPECT_EQ(names(), (std::set<std::string>{"one", "two"}));
}

// Owner, group, mode, ACLs and other extended attributes go over to the replacement; a file
// whose attributes cannot be copied is written in place instead, so it keeps them all.
TEST_F(PosixFiles, ReplacementKeepsModeAclAndExtendedAttributes) {
    put("notes", "old text", 0640);
    const std::string note = "kept";
    if (setxattr(path("notes").c_str(), "user.note", note.data(), note.size(), 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
    }
    // user::rw- user:<nobody>:rwx group::r-- mask::rwx other::---, as setfacl would write it.
    const unsigned char acl[] = {2,    0,    0,    0,    1,    0,    6,    0,    0xff, 0xff, 0xff,
                                 0xff, 2,    0,    7,    0,    0xfe, 0xff, 0,    0,    4,    0,
                                 4,    0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,    7,    0,    0xff,
                                 0xff, 0xff, 0xff, 0x20, 0,    0,    0,    0xff, 0xff, 0xff, 0xff};
    const bool has_acl =
        setxattr(path("notes").c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
    struct stat before;
    ASSERT_EQ(stat(path("notes").c_str(), &before), 0);

    EXPECT_TRUE(host_.file_close(create_and_write("notes", "new text")));
    EXPECT_EQ(contents("notes"), "new text");
    struct stat after;
    ASSERT_EQ(stat(path("notes").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    char value[64];
    ssize_t length = getxattr(path("notes").c_str(), "user.note", value, sizeof value);
    EXPECT_EQ(std::string(value, length > 0 ? length : 0), note);
    if (has_acl) {
        unsigned char copied[sizeof acl + 16];
        length = getxattr(path("notes").c_str(), "system.posix_acl_access", copied, sizeof copied);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(copied), length > 0 ? length : 0),
                  std::string(reinterpret_cast<const char*>(acl), sizeof acl));
    }
    EXPECT_EQ(names(), std::set<std::string>{"notes"});
}

// A file of its own name is made only when the name is free, with exactly the mode asked for.
TEST_F(PosixFiles, NewFileIsExclusiveAndTakesTheModeGiven) {
    put("taken", "mine");
    EXPECT_EQ(host_.file_create_new(path("taken").c_str(), 0600), -1);
    EXPECT_STREQ(host_.file_error(), "File exists");
    mode_t old_mask = umask(077);
    int handle = host_.file_create_new(path("fresh").c_str(), 0664);
    umask(old_mask);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(host_.file_write(handle, "text", 4), 4);
    EXPECT_TRUE(host_.file_close(handle));
    EXPECT_EQ(contents("fresh"), "text");
    EXPECT_EQ(mode("fresh"), 0664u);
    host_.file_abandon(host_.file_create_new(path("dropped").c_str(), 0600));
    EXPECT_EQ(names(), (std::set<std::string>{"fresh", "taken"}));
    EXPECT_EQ(contents("taken"), "mine");
}

// What tells a file changed behind the editor: a replacement is a new inode, an edit in place a
// new size or time.
TEST_F(PosixFiles, StatusTellsAReplacedFileFromTheOldOne) {
    put("notes", "old text");
    FileStatus before, after;
    ASSERT_TRUE(host_.file_status(path("notes").c_str(), &before));
    EXPECT_EQ(before.size, 8u);
    EXPECT_FALSE(before.directory);
    EXPECT_TRUE(host_.file_close(create_and_write("notes", "new text")));
    ASSERT_TRUE(host_.file_status(path("notes").c_str(), &after));
    EXPECT_NE(after.inode, before.inode);
    EXPECT_FALSE(host_.file_status(path("missing").c_str(), &after));
    ASSERT_TRUE(host_.make_directory(path("state").c_str()));
    EXPECT_TRUE(host_.make_directory(path("state").c_str())) << "there already";
    ASSERT_TRUE(host_.file_status(path("state").c_str(), &after));
    EXPECT_TRUE(after.directory);
    EXPECT_EQ(after.mode, 0700u);
    EXPECT_TRUE(host_.file_rename(path("notes").c_str(), path("state/notes").c_str()));
    EXPECT_EQ(contents("state/notes"), "new text");
}

TEST_F(PosixFiles, OpenForReading) {
    put("notes", "some text");
    mkdir(path("folder").c_str(), 0755);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // Nothing but a file is read, and opening never waits: a fifo without a writer, a device
    // that never ends or one that waits for typing.
    const struct {
        std::string name;
        OpenError error;
        std::string reason;
    } failures[] = {
        {path("missing"), OpenError::NOT_FOUND, "No such file or directory"},
        {path("notes/inside"), OpenError::NOT_FOUND, "Not a directory"},
        {path("folder"), OpenError::UNREADABLE, "Is a directory"},
        {path("fifo"), OpenError::UNREADABLE, "Not a regular file"},
        {"/dev/zero", OpenError::UNREADABLE, "Not a regular file"},
    };
    for (const auto& c : failures) {
        OpenError error = OpenError::NONE;
        EXPECT_EQ(host_.file_open_read(c.name.c_str(), &error), -1) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(host_.file_error(), c.reason) << c.name;
    }
    int null_device = host_.file_open_read("/dev/null", nullptr);
    ASSERT_GE(null_device, 0);
    char byte;
    EXPECT_EQ(host_.file_read(null_device, &byte, 1), 0);
    EXPECT_TRUE(host_.file_close(null_device));

    OpenError error = OpenError::NOT_FOUND;
    int handle = host_.file_open_read(path("notes").c_str(), &error);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(error, OpenError::NONE);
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
