// The text-file channel: how bytes become lines and lines become bytes again, through
// read_into_buffer and write_current_buffer.
#include "files/file_channel.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands/files.h"
#include "files/paths.h"
#include "support/editor_test.h"
#include "text/buffer.h"

namespace ko {
namespace {

// Text with long runs of one byte shortened, so that a failure stays readable.
std::string brief(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t run = 1;
        while (i + run < text.size() && text[i + run] == text[i]) ++run;
        const char c = text[i];
        const std::string shown = c == '\n'   ? "\\n"
                                  : c == '\r' ? "\\r"
                                  : c == '\0' ? "\\0"
                                              : std::string(1, c);
        out += run > 8 ? "{" + shown + "*" + std::to_string(run) + "}" : [&] {
            std::string repeated;
            for (size_t k = 0; k < run; ++k) repeated += shown;
            return repeated;
        }();
        i += run;
    }
    return out;
}

std::string brief(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "[" + brief(line) + "]";
    return out;
}

class FileChannelTest : public EditorTest {
protected:
    // Reads contents as a file into the current buffer and returns the buffer's lines.
    std::vector<std::string> read(const std::string& contents, int expected_result = TRUE) {
        host.write_file("in.txt", contents);
        EXPECT_EQ(read_into_buffer(host.path("in.txt").c_str(), current_buffer()), expected_result);
        std::vector<std::string> lines;
        for (const LINE* line = current_buffer()->header->next; line != current_buffer()->header;
             line = line->next)
            lines.emplace_back(reinterpret_cast<const char*>(line->text), line->used);
        return lines;
    }
    std::string written() {
        EXPECT_EQ(write_current_buffer(host.path("out.txt").c_str()), TRUE);
        return host.read_file("out.txt");
    }
};

// Lines that fill exactly bytes of a file, the last line end included.
struct Filler {
    std::string text;
    std::vector<std::string> lines;
};

Filler filler(size_t bytes, const std::string& line_end) {
    Filler f;
    while (f.text.size() < bytes) {
        const size_t left = bytes - f.text.size() - line_end.size();
        f.lines.emplace_back(std::min<size_t>(left, 1000), 'p');
        f.text += f.lines.back() + line_end;
    }
    return f;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Byte FILE_BLOCK_SIZE - 1 ends the first block.
const Filler to_crlf_split = filler(FILE_BLOCK_SIZE - 2, "\r\n");
const Filler to_last_byte = filler(FILE_BLOCK_SIZE - 1, "\n");
const Filler to_cr = filler(FILE_BLOCK_SIZE - 2, "\n");
// A line across several blocks, and a first line after which it ends right before the last
// byte of a block.
const std::string long_line(3 * FILE_BLOCK_SIZE + 100, 'm');
const std::string lead = std::string(FILE_BLOCK_SIZE - 103, 'p') + "\r\n";

TEST_F(FileChannelTest, LinesAndTheirRoundTrip) {
    using std::string;
    struct Case {
        const char* what;
        string file;
        std::vector<string> lines;
        string back;  // the file written from those lines
    } cases[] = {
        {"LF", "a\nb\n", {"a", "b"}, "a\nb\n"},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}, "a\r\nb\r\n"},
        {"no final line end", "a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
        {"one line, no line end", "x", {"x"}, "x\n"},
        {"empty file", "", {}, ""},
        {"empty lines", "\n\n", {"", ""}, "\n\n"},
        {"CR not before LF", "a\rb\n\r\n", {"a\rb", ""}, "a\rb\n\n"},
        {"CR ending the file", "a\nb\r", {"a", "b\r"}, "a\nb\r\n"},
        {"a lone CR", "\r", {"\r"}, "\r\n"},
        {"NUL bytes",
         string("a\0b\n\0\n", 6),
         {string("a\0b", 3), string("\0", 1)},
         string("a\0b\n\0\n", 6)},
        {"Ctrl-Z is text", "a\x1a\n", {"a\x1a"}, "a\x1a\n"},
        {"first line end decides", "a\nb\r\nc\n", {"a", "b", "c"}, "a\nb\nc\n"},
        {"CR LF split by the block", to_crlf_split.text + "a\r\nz\r\n",
         to_crlf_split.lines + std::vector<string>{"a", "z"}, to_crlf_split.text + "a\r\nz\r\n"},
        {"LF first in a block", to_last_byte.text + "a\nz\n",
         to_last_byte.lines + std::vector<string>{"a", "z"}, to_last_byte.text + "a\nz\n"},
        {"CR last in a block, no LF", to_cr.text + "a\rz\n",
         to_cr.lines + std::vector<string>{"a\rz"}, to_cr.text + "a\rz\n"},
        {"long line with its end", long_line + "\nb\n", {long_line, "b"}, long_line + "\nb\n"},
        {"long line, CR LF", long_line + "\r\nb\r\n", {long_line, "b"}, long_line + "\r\nb\r\n"},
        {"long line, CR ending the file", long_line + "\r", {long_line + "\r"}, long_line + "\r\n"},
        {"long line, CR LF split by the block",
         lead + long_line + "\r\n",
         {lead.substr(0, lead.size() - 2), long_line},
         lead + long_line + "\r\n"},
        {"long line, then a CR that is text",
         lead + long_line + "\rx\r\n",
         {lead.substr(0, lead.size() - 2), long_line + "\rx"},
         lead + long_line + "\rx\r\n"},
        {"two long lines",
         long_line + "\n" + long_line,
         {long_line, long_line},
         long_line + "\n" + long_line + "\n"},
    };
    for (const Case& c : cases) {
        restart();
        EXPECT_EQ(brief(read(c.file)), brief(c.lines)) << c.what;
        EXPECT_EQ(brief(written()), brief(c.back)) << c.what;
    }
}

TEST_F(FileChannelTest, ALineOfAnyLengthIsReadKilledYankedAndSavedWhole) {
    start();
    const std::string line(2'000'000, 'x');
    const std::vector<std::string> lines = read(line + "\nend\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), line.size());
    EXPECT_EQ(lines[1], "end");
    EXPECT_EQ(message(), "[Read 2 lines]");
    EXPECT_TRUE(written() == line + "\nend\n");
    run("C-K C-K C-Y C-Y");  // killed and yanked back twice over
    EXPECT_TRUE(written() == line + "\n" + line + "\nend\n");
}

// C-G typed while a file of several blocks is read stops the read between blocks.
TEST_F(FileChannelTest, CtrlGStopsTheReadingOfABigFile) {
    start();
    std::string text;
    while (text.size() < 4 * static_cast<size_t>(FILE_BLOCK_SIZE)) text += "a line of text\n";
    host.write_file("big.txt", text);
    run("C-X C-V big.txt RET C-G");
    EXPECT_EQ(message(), "[Interrupted]");
    EXPECT_LT(this->text().size(), text.size());
}

TEST_F(FileChannelTest, ALineThatDoesNotFitInMemoryFailsTheRead) {
    start();
    host.fail_allocations_after(0);
    read(std::string(3 * FILE_BLOCK_SIZE, 'x'), FALSE);
    EXPECT_EQ(message().rfind("Cannot allocate", 0), 0u) << message();
}

// A line longer than a line can be stops the read as soon as it passes the limit, which the
// message names; the lines before it stay, and the buffer keeps no file name. The limit is
// lowered to a few blocks here.
TEST_F(FileChannelTest, ALineLongerThanALineCanBeStopsTheRead) {
    const int limit = 2 * FILE_BLOCK_SIZE + 10;
    struct Case {
        int length;
        int result;
        std::vector<std::string> lines;
        std::string message;
    };
    const Case cases[] = {
        {limit, TRUE, {"first", std::string(limit, 'x'), "last"}, "[Read 3 lines]"},
        {limit + 1, FALSE, {"first"}, "Line too long: over 131082 bytes"},
        {limit + 3 * FILE_BLOCK_SIZE, FALSE, {"first"}, "Line too long: over 131082 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        restart();
        EXPECT_EQ(files.line_limit, LINE_MAX_LENGTH);
        files.line_limit = limit;
        const std::vector<std::string> lines =
            read("first\n" + std::string(c.length, 'x') + "\nlast\n", c.result);
        EXPECT_EQ(brief(lines), brief(c.lines));
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(current_buffer()->file_name.text != std::string(""), c.result == TRUE);
    }
}

// A file keeps one line end, its first line's: a file whose line ends are mixed says so as it
// is read, with the line end it will be saved with.
TEST_F(FileChannelTest, MixedLineEndsAreNamedWhenRead) {
    struct Case {
        std::string file;
        const char* message;
        std::string back;
    };
    const Case cases[] = {
        {"a\nb\r\n", "[Read 2 lines, mixed line ends: saved as LF]", "a\nb\n"},
        {"a\r\nb\r\nc\n", "[Read 3 lines, mixed line ends: saved as CR LF]", "a\r\nb\r\nc\r\n"},
        // A CR LF split by the end of a block, no line end after the last line, and a CR that
        // is text are no other line end.
        {to_crlf_split.text + "z\r\n", "[Read 67 lines]", to_crlf_split.text + "z\r\n"},
        {"a\r\nb", "[Read 2 lines]", "a\r\nb\r\n"},
        {"a\nb\rc\n", "[Read 2 lines]", "a\nb\rc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(brief(c.file));
        restart();
        read(c.file);
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(brief(written()), brief(c.back));
    }
}

TEST_F(FileChannelTest, BinaryFileRoundTripsWhenItsLineEndsAgree) {
    start();
    std::string bytes;
    unsigned seed = 1;
    for (int i = 0; i < 3 * FILE_BLOCK_SIZE; ++i) {
        seed = seed * 1103515245u + 12345u;
        char c = static_cast<char>(seed >> 16);
        if (c == '\r') c = 'r';  // no CR LF among LF line ends
        bytes += c;
    }
    bytes += '\n';
    read(bytes);
    EXPECT_TRUE(written() == bytes);
}

TEST_F(FileChannelTest, ReportCountsLines) {
    struct Case {
        std::string file;
        const char* message;
    } cases[] = {
        {"", "[Read 0 line]"},
        {"a\n", "[Read 1 line]"},
        {"a\nb", "[Read 2 lines]"},
    };
    for (const Case& c : cases) {
        restart();
        read(c.file);
        EXPECT_EQ(message(), c.message) << c.file;
    }
    // More lines than a 16-bit count holds.
    restart();
    std::string many;
    for (int i = 0; i < 40000; ++i) many += "x\n";
    read(many);
    EXPECT_EQ(message(), "[Read 40000 lines]");
    written();
    EXPECT_EQ(message(), "[Wrote 40000 lines]");
}

TEST_F(FileChannelTest, NewBufferWritesTheHostsLineEnd) {
    start();
    fill({"a", "b"});
    EXPECT_EQ(written(), "a\nb\n");
    host.style = PathStyle::PC;
    host.drive = 2;
    EXPECT_EQ(written(), "a\r\nb\r\n");
    // A file that shows no line end leaves the buffer to the host's way.
    read("x");
    EXPECT_EQ(written(), "x\r\n");
    read("x\n");
    EXPECT_EQ(written(), "x\n");
}

TEST_F(FileChannelTest, ReadErrorIsNotTheEndOfTheFile) {
    start();
    // Reading a process's memory at address 0 fails with an I/O error.
    if (!host.file_exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
    BUFFER* b = current_buffer();
    EXPECT_EQ(read_into_buffer("/proc/self/mem", b), FALSE);
    EXPECT_EQ(message(), "Read I/O error: Input/output error");
    EXPECT_STREQ(b->file_name.text, "");
}

TEST_F(FileChannelTest, WriteFailuresLeaveTheOldFile) {
    start();
    host.write_file("out.txt", "old contents\n");
    const std::vector<std::string> lines(10000, "a line of text");
    fill(lines);
    const long size = 10000 * 15;
    static_assert(10000 * 15 > 2 * FILE_BLOCK_SIZE);
    struct Case {
        long budget;  // bytes written before the disk is full
    } cases[] = {{0}, {100}, {FILE_BLOCK_SIZE}, {2 * FILE_BLOCK_SIZE + 1}, {size - 1}};
    for (const Case& c : cases) {
        host.fail_writes_after(c.budget);
        EXPECT_EQ(write_current_buffer(host.path("out.txt").c_str()), FALSE) << c.budget;
        EXPECT_EQ(message(), "Write I/O error: No space left on device") << c.budget;
        EXPECT_EQ(host.read_file("out.txt"), "old contents\n") << c.budget;
    }
    host.fail_writes_after(-1);
    // No temporary file is left beside it.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(host.directory())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(FileChannelTest, FullDeviceReportsWriteError) {
    start();
    if (!host.file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fill({"text"});
    EXPECT_EQ(write_current_buffer("/dev/full"), FALSE);
    EXPECT_EQ(message(), "Write I/O error: No space left on device");
}

TEST_F(FileChannelTest, OutOfMemoryWhileReadingKeepsTheLinesAndDropsTheName) {
    std::string file;
    for (int i = 0; i < 50; ++i) file += "line " + std::to_string(i) + "\n";
    host.write_file("in.txt", file);
    const std::string path = host.path("in.txt");
    // Every allocation in turn fails, until the whole read succeeds.
    for (long allowed = 0;; ++allowed) {
        restart();
        host.fail_allocations_after(allowed);
        const int s = read_into_buffer(path.c_str(), current_buffer());
        host.fail_allocations_after(-1);
        if (s == TRUE) {
            EXPECT_EQ(text() + "\n", file);
            EXPECT_EQ(current_buffer()->file_name.text, path);
            break;
        }
        ASSERT_LT(allowed, 100) << "the read never succeeds";
        EXPECT_EQ(message().rfind("Cannot allocate", 0), 0u) << message();
        EXPECT_EQ(file.compare(0, text().size(), text()), 0) << "lines read stay, in order";
        EXPECT_STREQ(current_buffer()->file_name.text, "");
        EXPECT_FALSE(current_buffer()->flags & BF_CHANGED);
    }
}

}  // namespace
}  // namespace ko
