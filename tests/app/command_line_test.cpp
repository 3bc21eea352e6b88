/*
 * Checks the command line at three depths: the parser alone on word lists, the text encoding
 * chosen from option and environment, and whole starts in which files on the test host become
 * buffers. Parser results are flattened to one string, so a table row states files, their order
 * and their lines together. The start tests look at the buffer shown first, then switch to others
 * by key. Expected dot rows count from 0 while +LINE counts from 1, so +2 is row 1.
 */
#include "app/command_line.h"

#include <cstring>
#include <filesystem>
#include <map>

#include "app/startup.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

CommandLine parse(std::vector<const char*> words) {
    // The parser gets a full argument vector, so the program name has to fill its first place;
    // without it the first word under test would stand there.
    words.insert(words.begin(), "ko");
    return parse_command_line(static_cast<int>(words.size()), words.data());
}

// Files as "name@line", "-" for standard input, joined by blanks.
std::string describe(const CommandLine& line) {
    std::string text;
    for (const FileWord& f : line.files) {
        if (!text.empty()) text += ' ';
        text += f.standard_input ? "-" : f.name;
        // A line of 0 means no +LINE came before the file. A bare + is stored as -1 and +0 as 1,
        // so both still show: "log@-1", "a@1".
        if (f.line != 0) text += "@" + std::to_string(f.line);
    }
    return text;
}

// A +LINE holds for the next file only, and a number too large is cut to 1000000000. A + word that
// is no number is a file name. The first deciding option wins: --help before -x gives HELP, -x
// before --help gives USAGE.
TEST(CommandLineParse, FilesLinesAndOptions) {
    using A = CommandLineAction;
    const struct {
        std::vector<const char*> words;
        A action;
        std::string files;
        std::string error;
    } cases[] = {
        {{}, A::EDIT, "", ""},
        {{"a.txt", "b.txt"}, A::EDIT, "a.txt b.txt", ""},
        {{"+35", "notes.txt"}, A::EDIT, "notes.txt@35", ""},
        {{"+", "log", "other"}, A::EDIT, "log@-1 other", ""},
        {{"+0", "a", "+99999999999999", "b"}, A::EDIT, "a@1 b@1000000000", ""},
        {{"+x", "-"}, A::EDIT, "+x -", ""},
        {{"a", "+2", "-"}, A::EDIT, "a -@2", ""},
        {{"--", "--help", "-x", "+3", "-"}, A::EDIT, "--help -x +3 -", ""},
        {{"a", "--help", "-x"}, A::HELP, "", ""},
        {{"--version"}, A::VERSION, "", ""},
        {{"-x", "--help"}, A::USAGE, "", "unknown option -x"},
        {{"--helpme"}, A::USAGE, "", "unknown option --helpme"},
        {{"a", "+3"}, A::USAGE, "", "a +LINE must come before a file name"},
        {{"-", "-"}, A::USAGE, "", "standard input given twice"},
        {{"--encoding=UTF-8", "a"}, A::EDIT, "a", ""},
        {{"--encoding=pc", "--", "--encoding=x"}, A::EDIT, "--encoding=x", ""},
        {{"--encoding=latin1"}, A::USAGE, "", "--encoding= takes utf-8 or pc"},
        {{"--encoding", "utf-8"}, A::USAGE, "", "--encoding= takes utf-8 or pc"},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const char* w : c.words) words += std::string(w) + " ";
        // Names the row by its words when an expectation fails, since all rows share the same
        // checks.
        SCOPED_TRACE(words);
        const CommandLine line = parse(c.words);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.error, c.error);
        // The rows for the other actions leave files blank whatever words came before, as in "a
        // --help", so the list is compared only for EDIT.
        if (c.action == A::EDIT) {
            EXPECT_EQ(describe(line), c.files);
        }
    }
    // Encoding names ignore case and may drop the hyphen; of two options the later one counts.
    EXPECT_EQ(parse({"--encoding=utf8"}).encoding, EncodingChoice::UTF8);
    EXPECT_EQ(parse({"--encoding=pc", "--encoding=Utf-8"}).encoding, EncodingChoice::UTF8);
    EXPECT_EQ(parse({"--encoding=PC"}).encoding, EncodingChoice::PC);
    EXPECT_EQ(parse({"a"}).encoding, EncodingChoice::LOCALE);
    EXPECT_TRUE(parse({"a", "-"}).reads_standard_input);
    EXPECT_FALSE(parse({"a", "b"}).reads_standard_input);
}

// The option beats the variable, which beats the locale; LC_ALL beats LC_CTYPE beats LANG.
TEST_F(EditorTest, EncodingFromTheOptionTheVariableOrTheLocale) {
    const struct {
        std::vector<std::string> words;
        std::map<std::string, std::string> environment;
        bool utf8;
    } cases[] = {
        {{}, {}, false},
        {{}, {{"LANG", "en_US.UTF-8"}}, true},
        {{}, {{"LANG", "en_US.UTF-8"}, {"LC_CTYPE", "C"}}, false},
        {{}, {{"LC_ALL", "C.utf8"}, {"LC_CTYPE", "C"}}, true},
        {{}, {{"LANG", "C.UTF-8"}, {"KO_ENCODING", "pc"}}, false},
        {{}, {{"LANG", "C"}, {"KO_ENCODING", "utf-8"}}, true},
        {{}, {{"LANG", "C.UTF-8"}, {"KO_ENCODING", "ebcdic"}}, true},  // not a name: the locale
        {{"--encoding=utf-8"}, {{"LANG", "C"}, {"KO_ENCODING", "pc"}}, true},
        {{"--encoding=pc"}, {{"LC_ALL", "C.UTF-8"}, {"KO_ENCODING", "utf-8"}}, false},
    };
    for (const auto& c : cases) {
        // All four are cleared first, or a variable set by the row before would leak into a row
        // that leaves it out.
        for (const char* name : {"LANG", "LC_CTYPE", "LC_ALL", "KO_ENCODING"}) host.unset_env(name);
        for (const auto& [name, value] : c.environment) host.set_env(name, value);
        restart(c.words);
        EXPECT_EQ(text_encoding.utf8, c.utf8) << testing::PrintToString(c.environment);
    }
    editor_reset();
    EXPECT_FALSE(text_encoding.utf8);
}

class CommandLineFilesTest : public EditorTest {
protected:
    void SetUp() override {
        // The base set-up comes first, before the host is given its files.
        EditorTest::SetUp();
        host.write_file("a.txt", "a1\na2\na3\n");
        host.write_file("b.txt", "b1\nb2\nb3\nb4\n");
    }
    // Switches by typed keys, so the name must be the buffer's, such as a.txt<1>, not a path.
    void show(const char* buffer) { run(std::string("C-X B ") + buffer + " RET"); }
    int buffer_count() const {
        int n = 0;
        for (BUFFER* b = buffers.buffer_list; b; b = b->next) ++n;
        return n;
    }
};

TEST_F(CommandLineFilesTest, EveryFileInItsOwnBufferAtItsLine) {
    // The second a.txt has no +LINE and leaves dot on the line the first one asked for. The bare +
    // puts b.txt on its last line, row 3 of four.
    start({"+2", host.path("a.txt"), "+", host.path("b.txt"), "new.txt", host.path("a.txt")});
    EXPECT_STREQ(current_buffer()->name.text, "a.txt");
    EXPECT_EQ(text(), "a1\na2\na3");
    EXPECT_EQ(dot(), std::make_pair(1, 0));
    EXPECT_EQ(message(), "[Read 3 lines]");
    // a.txt twice is one buffer; no *scratch* is left over.
    EXPECT_EQ(buffer_count(), 3);

    show("b.txt");
    EXPECT_EQ(text(), "b1\nb2\nb3\nb4");
    EXPECT_EQ(dot(), std::make_pair(3, 0));
    show("new.txt");
    EXPECT_EQ(text(), "");
    EXPECT_STRNE(current_buffer()->file_name.text, "");
}

// The shown buffer keeps the name; a later file of the same name is the one renamed.
TEST_F(CommandLineFilesTest, SameNamesInOtherDirectories) {
    host.write_file("d1/a.txt", "");
    std::filesystem::create_directory(host.path("d2"));
    host.write_file("d2/a.txt", "second\n");
    // Both files would be called a.txt; the first takes the name and the second becomes a.txt<1>.
    start({host.path("d1/a.txt"), host.path("d2/a.txt")});
    EXPECT_STREQ(current_buffer()->name.text, "a.txt");
    EXPECT_EQ(current_buffer()->file_name.text, host.path("d1/a.txt"));
    show("a.txt<1>");
    EXPECT_EQ(text(), "second");
}

TEST_F(CommandLineFilesTest, LineBeyondTheEndIsTheLastLine) {
    start({"+40", host.path("b.txt")});
    EXPECT_EQ(dot(), std::make_pair(3, 0));
    // No such file is written here, so the buffer has a single empty line and +5 ends on row 0.
    restart({"+5", host.path("empty.txt")});
    EXPECT_EQ(dot(), std::make_pair(0, 0));
}

TEST_F(CommandLineFilesTest, StandardInputIsABufferWithoutAFile) {
    // The carriage returns must not reach the text: two piped lines are expected as "piped\ntext".
    host.set_standard_input("piped\r\ntext\r\n");
    start({"+2", "-", host.path("a.txt")});
    EXPECT_STREQ(current_buffer()->name.text, "*stdin*");
    EXPECT_STREQ(current_buffer()->file_name.text, "");
    EXPECT_EQ(text(), "piped\ntext");
    EXPECT_EQ(dot(), std::make_pair(1, 0));
    // Filling the buffer from the pipe must not count as an edit.
    EXPECT_EQ(current_buffer()->flags & BF_CHANGED, 0);
    show("a.txt");
    EXPECT_EQ(text(), "a1\na2\na3");

    host.set_standard_input("later\n");
    // With the file named first, it is the one shown, and the piped text waits in its own buffer.
    restart({host.path("a.txt"), "-"});
    EXPECT_STREQ(current_buffer()->name.text, "a.txt");
    show("*stdin*");
    EXPECT_EQ(text(), "later");

    // Nothing piped after all: an empty buffer that says so.
    restart({"-"});
    EXPECT_EQ(text(), "");
    EXPECT_EQ(message(), "Cannot read standard input");
}

}  // namespace
}  // namespace ko
