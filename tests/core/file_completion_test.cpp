/*
 * Checks how a partly typed file or buffer name is completed and how a leading tilde is expanded.
 * The fixture builds a small directory tree, and relative, absolute and home-based names all lead
 * into it. File completion returns the longer text together with its candidates, while
 * complete_name extends a buffer name inside the caller's array. The last test goes through the
 * C-X C-F prompt to see the same results on the screen.
 */
#include "core/file_completion.h"

#include <cstring>
#include <filesystem>

#include "base/console.h"
#include "base/utf8.h"
#include "core/completion.h"
#include "support/editor_test.h"
#include "text/buffer.h"

namespace ko {
namespace {

class FileCompletionTest : public StartedEditorTest {
protected:
    void SetUp() override {
        StartedEditorTest::SetUp();
        for (const char* name : {"notes.txt", "other", ".hidden", "notebook/inside.txt"}) {
            // Just "notebook/inside.txt" needs a new directory; for the other names the parent is
            // the fixture directory itself.
            std::filesystem::create_directories(
                std::filesystem::path(host.path(name)).parent_path());
            host.write_file(name, "");
        }
        // HOME is the fixture directory, so "~/ot" finds the same file as "ot".
        host.set_env("HOME", host.directory());
    }
    std::string joined(const std::vector<std::string>& names) const {
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
        return text;
    }
};

// The text grows to the longest beginning the candidates share: "notebook/" and "notes.txt" give
// "note". Directories end in a slash, and candidates are listed without the directory typed before
// them. Names starting with a dot appear only when the dot is typed. Without a match the text
// stays as it was, and a tilde is kept in the result, not replaced by the home directory.
TEST_F(FileCompletionTest, LongestCommonBeginningAndCandidates) {
    const std::string dir = host.directory();
    const struct {
        std::string typed;
        std::string text;
        std::string candidates;
    } cases[] = {
        {"no", "note", "notebook/ notes.txt"},
        {"notes", "notes.txt", "notes.txt"},
        {"noteb", "notebook/", "notebook/"},
        {"notebook/", "notebook/inside.txt", "inside.txt"},
        {"", "", "notebook/ notes.txt other"},
        {".h", ".hidden", ".hidden"},
        {"x", "x", ""},
        {"nowhere/x", "nowhere/x", ""},
        {dir + "/ot", dir + "/other", "other"},
        {"~/ot", "~/other", "other"},
        {"~", "~/", "notebook/ notes.txt other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const FileCompletion completion = complete_file_name(c.typed.c_str());
        EXPECT_EQ(completion.text, c.text);
        EXPECT_EQ(joined(completion.candidates), c.candidates);
    }
}

// Names that part inside a character complete only to before it; one name completes whole.
TEST_F(FileCompletionTest, Utf8NamesCompleteToWholeCharacters) {
    text_encoding.utf8 = true;
    for (const char* name : {"caf\xC3\xA9.txt", "caf\xC3\xA8.txt", "r\xC3\xA9sum\xC3\xA9"})
        host.write_file(name, "");
    // The two names share the byte C3 and differ in the next one, so a plain byte comparison would
    // stop in the middle of a character.
    EXPECT_EQ(complete_file_name("ca").text, "caf");
    EXPECT_EQ(complete_file_name("caf\xC3").text, "caf");
    EXPECT_EQ(complete_file_name("r").text, "r\xC3\xA9sum\xC3\xA9");
    for (const char* name : {"caf\xC3\xA9", "caf\xC3\xA8"}) buffer_find(name, true, 0);
    char area[80] = "ca";
    complete_name(area, sizeof area, COMPLETE_BUFFERS);
    EXPECT_STREQ(area, "caf");
    // An area too small for the whole name keeps whole characters.
    std::strcpy(area, "r\xC3\xA9s");
    buffer_find("r\xC3\xA9sum\xC3\xA9", true, 0);
    // The full name needs 8 bytes and a terminator, one more than fits. Cutting at 7 bytes would
    // split the last character, so all of it is dropped and 6 bytes remain.
    complete_name(area, 8, COMPLETE_BUFFERS);
    EXPECT_STREQ(area, "r\xC3\xA9sum");
    text_encoding.utf8 = false;
}

// A tilde is replaced only when it stands alone or is followed by a slash at the start. A HOME of
// "/" must not give "//a", and without HOME the name is returned unchanged.
TEST_F(FileCompletionTest, HomeIsExpandedOnlyAtTheStart) {
    host.set_env("HOME", "/home/user");
    EXPECT_EQ(expand_home("~/a/b"), "/home/user/a/b");
    EXPECT_EQ(expand_home("~"), "/home/user");
    EXPECT_EQ(expand_home("~user/a"), "~user/a");
    EXPECT_EQ(expand_home("a/~/b"), "a/~/b");
    host.set_env("HOME", "/");
    EXPECT_EQ(expand_home("~/a"), "/a");
    host.unset_env("HOME");
    EXPECT_EQ(expand_home("~/a"), "~/a");
}

}  // namespace
}  // namespace ko

namespace ko {
namespace {

// Names in UTF-8 are listed and shown in the reply whole, a wide character in two cells.
TEST_F(FileCompletionTest, Utf8NamesAreListedWhole) {
    text_encoding.utf8 = true;
    for (const char* name : {"\u65e5\u672c-a.txt", "\u65e5\u672c-b.txt"}) host.write_file(name, "");
    host.keys("C-X C-F");
    // These three bytes are the first character of both file names, U+65E5 in UTF-8.
    host.type(host.directory() + "/\xe6\x97\xa5");
    run_until_waiting("TAB TAB");
    std::string rows;
    for (int r = 0; r < 3; ++r) rows += row(r) + "\n";
    EXPECT_NE(rows.find("\u65e5\u672c-a.txt"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\u65e5\u672c-b.txt"), std::string::npos) << rows;
    const std::string reply = host.directory() + "/\u65e5\u672c-";
    EXPECT_NE(message().find(reply), std::string::npos) << message();
    // The cursor column counts screen cells, not bytes: the completed part of the name is 7 bytes
    // but 2 + 2 + 1 = 5 cells.
    EXPECT_EQ(host.cursor_col(), con_visible_cells(message().data(), message().size()));
}

}  // namespace
}  // namespace ko
