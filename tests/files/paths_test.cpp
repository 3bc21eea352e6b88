// File names: canonical paths in the POSIX and the PC style, path components, buffer names
// made from paths.
#include "files/paths.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/utf8.h"
#include "platform/host.h"
#include "support/editor_test.h"

namespace ko {
namespace {

// Checks how path strings are made canonical, split into components and turned into buffer names,
// mostly through tables that pair an input with the exact result wanted. The path functions take
// no style argument, so a test that needs the PC style sets it on the host before calling them.
// The fixture supplies that PC setup and a wrapper that turns a failed canonical_path into a
// string, which lets good and bad names share one table. A path that is too long must fail,
// whereas a buffer name that is too long is cut.
class FilePathTest : public EditorTest {
protected:
    // Current drive C:, whose current directory is \SRC; drive B: at its root; no other drive.
    void use_pc_paths() {
        host.style = PathStyle::PC;
        // Drives count from 0 here, so 2 is C:, but the keys of drive_directories count from 1, so
        // there 3 is C: and 2 is B:.
        host.drive = 2;
        host.drive_directories = {{3, "\\SRC"}, {2, "\\"}};
    }
    std::string canonical(const std::string& source) {
        char area[FILE_NAME_AREA];
        const char* result = canonical_path(source.c_str(), area, file_name_area_size());
        // The result is copied into a string before area goes out of scope; null becomes a marker
        // the tables can compare.
        return result ? result : "(fails)";
    }
};

// A ".." at the root stays there: "/a/b/../../../x" climbs three levels from a depth of two and
// gives "/x". Leading blanks are skipped, runs of '/' become one and a final '/' is kept, but a
// final "." with no '/' after it stays in the name.
TEST_F(FilePathTest, PosixCanonicalNames) {
    const std::string here = host.directory();
    struct Case {
        std::string source;
        std::string expected;
    } cases[] = {
        {"notes.txt", here + "/notes.txt"},
        {"Notes.TXT", here + "/Notes.TXT"},
        {"./notes.txt", here + "/notes.txt"},
        {"sub/../notes.txt", here + "/notes.txt"},
        {"  \t notes.txt", here + "/notes.txt"},
        {"my notes; $HOME.txt", here + "/my notes; $HOME.txt"},
        {"/etc/passwd", "/etc/passwd"},
        {"/../x", "/x"},
        {"/a/b/../../../x", "/x"},
        {"/a/b/..", "/a"},
        {"/a/b/./", "/a/b"},
        {"/..", "/"},
        {"/", "/"},
        {"/a/", "/a/"},
        {"/a/notes./x", "/a/notes./x"},
        {"/a/..x/.y", "/a/..x/.y"},
        {"/a/.", "/a/."},
        {"//a///b//", "/a/b/"},
        {"/a/b//../c", "/a/c"},
        {"sub//", here + "/sub/"},
        // '\' and ':' are ordinary characters of a POSIX name.
        {"C:\\src\\x.txt", here + "/C:\\src\\x.txt"},
        {"/a\\..\\b", "/a\\..\\b"},
        {"", "(fails)"},
        {" \t\r\n", "(fails)"},
    };
    start();
    for (const Case& c : cases) EXPECT_EQ(canonical(c.source), c.expected) << c.source;
}

// The drive letter comes out in upper case, the rest in lower case, and '\' becomes '/'. A name
// without a drive starts from \SRC on C:, so ".." gives "C:/".
TEST_F(FilePathTest, PcCanonicalNames) {
    use_pc_paths();
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"notes.txt", "C:/src/notes.txt"},
        {"NOTES.TXT", "C:/src/notes.txt"},
        {".\\notes.txt", "C:/src/notes.txt"},
        {"c:\\src\\sub\\..\\Notes.Txt", "C:/src/notes.txt"},
        {"\\..\\x", "C:/x"},
        {"b:", "B:"},
        {"b:x", "B:/x"},
        {"B:\\Dir\\", "B:/dir/"},
        {"   notes.txt", "C:/src/notes.txt"},
        {"notes.\\x", "C:/src/notes./x"},
        {"sub\\..", "C:/src"},
        {"..", "C:/"},
        {"a:x", "(fails)"},  // the host has no current directory for A:
    };
    start();
    for (const Case& c : cases) EXPECT_EQ(canonical(c.source), c.expected) << c.source;
}

TEST_F(FilePathTest, LongNamesFitTheHostLimitAndNoMore) {
    start();
    const size_t limit = host.max_path();
    // The '/' and limit - 1 letters make exactly limit bytes, the longest result accepted.
    std::string fits = "/" + std::string(limit - 1, 'a');
    EXPECT_EQ(canonical(fits), fits);
    EXPECT_EQ(canonical(fits + "b"), "(fails)");
    // Dots that shrink the result do not rescue a result that overflowed on the way.
    EXPECT_EQ(canonical(fits + "b/.."), "(fails)");
    // The relative form counts the current directory too.
    std::string relative(limit - host.directory().size(), 'a');
    // Directory, '/' and relative come to limit + 1 bytes, one too many; dropping one letter below
    // gives exactly limit.
    EXPECT_EQ(canonical(relative), "(fails)");
    EXPECT_EQ(canonical(relative.substr(1)), host.directory() + "/" + relative.substr(1));
}

// An extension runs from the first dot of the base name, hence ".tar.gz", and a dot in a directory
// name does not count.
TEST_F(FilePathTest, ComponentsInBothStyles) {
    struct Case {
        PathStyle style;
        const char* path;
        const char* base;
        const char* extension;
    } cases[] = {
        {PathStyle::POSIX, "/home/u/notes.txt", "notes.txt", ".txt"},
        {PathStyle::POSIX, "/home/u.d/makefile", "makefile", ""},
        {PathStyle::POSIX, "archive.tar.gz", "archive.tar.gz", ".tar.gz"},
        {PathStyle::POSIX, "/x", "x", ""},
        {PathStyle::POSIX, "/", "", ""},
        {PathStyle::POSIX, "", "", ""},
        {PathStyle::POSIX, "dir\\a:b.c", "dir\\a:b.c", ".c"},
        {PathStyle::PC, "C:/src/notes.txt", "notes.txt", ".txt"},
        {PathStyle::PC, "c:\\src\\init.tnb", "init.tnb", ".tnb"},
        {PathStyle::PC, "b:notes", "notes", ""},
        {PathStyle::PC, "\\x.y", "x.y", ".y"},
    };
    start();
    for (const Case& c : cases) {
        host.style = c.style;
        EXPECT_STREQ(path_base_name(c.path), c.base) << c.path;
        EXPECT_STREQ(path_extension(c.path), c.extension) << c.path;
    }
}

// The offset is the length of the directory part: a root separator or a drive's colon belongs to
// it, any other separator does not. So "/x" gives 1 and "b:x" gives 2, but "c:\x" gives 2, where
// the '\' itself stands.
TEST_F(FilePathTest, LastSeparator) {
    struct Case {
        PathStyle style;
        const char* path;
        long offset;
    } cases[] = {
        {PathStyle::POSIX, "a/b", 1}, {PathStyle::POSIX, "/x", 1}, {PathStyle::POSIX, "a:b", 0},
        {PathStyle::POSIX, "x", 0},   {PathStyle::POSIX, "", 0},   {PathStyle::PC, "c:\\x", 2},
        {PathStyle::PC, "\\x", 1},    {PathStyle::PC, "b:x", 2},   {PathStyle::PC, "a/b:c", 4},
    };
    start();
    for (const Case& c : cases) {
        host.style = c.style;
        EXPECT_EQ(path_last_separator(c.path) - c.path, c.offset) << c.path;
    }
}

TEST_F(FilePathTest, PathWithExtension) {
    start();
    char area[32];
    EXPECT_STREQ(path_with_extension(area, "/a.b/init", ".tnb", sizeof area), "/a.b/init.tnb");
    EXPECT_STREQ(path_with_extension(area, "/d/init.txt.old", ".tnb", sizeof area), "/d/init.tnb");
    // The result would take 12 + 19 bytes and a terminator, 32 in all, which area could hold; the
    // size passed, 20, is what makes it fail. The earlier result is cleared as well.
    EXPECT_EQ(path_with_extension(area, "/d/long-name", ".extension-too-long", 20), nullptr);
    EXPECT_STREQ(area, "");
}

TEST_F(FilePathTest, BufferNamesAreTheLastComponentCutTo80) {
    start();
    char name[BUFFER_NAME_MAX + 1];
    buffer_name_for_file(name, "/home/u/notes.txt");
    EXPECT_STREQ(name, "notes.txt");
    const std::string long_base(100, 'n');
    buffer_name_for_file(name, ("/d/" + long_base).c_str());
    EXPECT_EQ(std::string(name), long_base.substr(0, 80));
    // In UTF-8 a character that would be cut at the 80th byte is left out whole.
    text_encoding.utf8 = true;
    // The single 'a' puts the 40th accented character on bytes 80 and 81, across the limit, so 1 +
    // 39 * 2 = 79 bytes remain.
    std::string accented = "a";
    for (int i = 0; i < 50; ++i) accented += "\xC3\xA9";
    buffer_name_for_file(name, ("/d/" + accented).c_str());
    EXPECT_EQ(std::string(name), accented.substr(0, 79));
}

}  // namespace
}  // namespace ko
