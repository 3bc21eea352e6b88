/*
 * Checks inserting, overstriking, splitting and deleting text at the dot, and what these edits do
 * to the other positions that point into the same lines. An edit may replace a line's record, so
 * the tests look lines up again by number and compare marks, dots and top lines with the new
 * records. Simulated allocation and page failures show what text is left when an edit stops early.
 * The last tests cover lines cut from shared bulk chunks and the numbering of lines from a known
 * one.
 */
#include "text/line.h"

#include "base/result.h"
#include "commands/window_commands.h"
#include "support/editor_test.h"
#include "text/buffer.h"
#include "text/region.h"
#include "text/register.h"
#include "text/window.h"

namespace ko {
namespace {

class LineTest : public StartedEditorTest {
protected:
    // Returned by reference so that a test can also assign the dot, for instance to put it on the
    // header, past the last line.
    MARK& dot_mark() { return current_window()->dot; }
    // Register 0 is where delete_chars puts the deleted text when its second argument is true.
    std::string kill_text() {
        const REGISTER& r = register_at(0);
        return std::string(reinterpret_cast<const char*>(r.data), r.used);
    }
};

TEST_F(LineTest, InsertIntoEmptyBufferMakesPaddedLineAndMovesMarkBefore) {
    BUFFER* b = current_buffer();
    // The mark shares its place with the dot on the header. After the insertion both are on the
    // new line, but the mark stays in front of the text at 0 while the dot ends behind it at 3.
    b->marks[0] = {b->header, 0};
    ASSERT_EQ(insert_chars(3, 'x'), TRUE);
    LINE* line = line_at(0);
    EXPECT_EQ(text(), "xxx");
    EXPECT_EQ(line_capacity(line), 22);  // 16 asked for, in a record of 32
    EXPECT_EQ(dot_mark().line, line);
    EXPECT_EQ(dot_mark().offset, 3);
    EXPECT_EQ(b->marks[0].line, line);
    EXPECT_EQ(b->marks[0].offset, 0);
    EXPECT_TRUE(b->flags & BF_CHANGED);
}

TEST_F(LineTest, GrowingLineIsReplacedAndTopLinesFollow) {
    insert_chars(3, 'a');
    // 3 + 19 = 22 bytes fill the record exactly, so the next character forces a larger one.
    insert_chars(19, 'a');
    LINE* old = line_at(0);
    ASSERT_EQ(line_capacity(old), 22);
    // The window's top line points at the record about to be replaced and has to be moved on to
    // the new one with it.
    current_window()->top_line = old;
    insert_chars(1, 'b');
    LINE* grown = line_at(0);
    EXPECT_NE(grown, old);
    EXPECT_EQ(line_capacity(grown), 38);  // 32 asked for, in a record of 48
    EXPECT_EQ(current_window()->top_line, grown);
    EXPECT_EQ(text(), std::string(22, 'a') + "b");
}

TEST_F(LineTest, OtherPositionsAtInsertionPointStayBefore) {
    fill({"abcdef"});
    split_window(FALSE, 1);
    WINDOW* other = windows.window_list->next;
    put_dot(0, 2);
    // This dot stands exactly at the insertion point and stays at 2; the mark at 4 lies behind it
    // and moves to 6. Only the dot of the inserting window passes the new text, from 2 to 4.
    other->dot = {line_at(0), 2};
    current_buffer()->marks[1] = {line_at(0), 4};
    insert_chars(2, 'Z');
    EXPECT_EQ(text(), "abZZcdef");
    EXPECT_EQ(other->dot.offset, 2);
    EXPECT_EQ(current_buffer()->marks[1].offset, 6);
    EXPECT_EQ(dot_mark().offset, 4);
}

TEST_F(LineTest, Overstrike) {
    struct Case {
        int offset;
        // From 1 the three x replace bcd; from 4 they replace ef and the third lengthens the line;
        // from 6, the end, all three are appended.
        const char* expected;
    } cases[] = {{1, "axxxef"}, {4, "abcdxxx"}, {6, "abcdefxxx"}};
    for (const Case& c : cases) {
        fill({"abcdef"});
        edit_settings.overstrike = 1;
        put_dot(0, c.offset);
        insert_chars(3, 'x');
        edit_settings.overstrike = 0;
        EXPECT_EQ(text(), c.expected) << "at offset " << c.offset;
        EXPECT_EQ(dot_mark().offset, c.offset + 3);
    }
}

TEST_F(LineTest, OverstrikeKeepsOtherPositionsInsideTheLine) {
    fill({"abcd"});
    current_buffer()->marks[2] = {line_at(0), 4};
    edit_settings.overstrike = 1;
    put_dot(0, 2);
    // Two of the 30 characters replace cd and 28 lengthen the line, 2 + 30 = 32. The mark stood at
    // the old end; the test asks only that it stays on the line and within its length.
    insert_chars(30, 'x');
    EXPECT_EQ(line_at(0)->used, 32);
    EXPECT_LE(current_buffer()->marks[2].offset, 32);
    EXPECT_EQ(current_buffer()->marks[2].line, line_at(0));
}

TEST_F(LineTest, SplitLinePutsMarkAtEndOfFirstAndDotAtStartOfSecond) {
    fill({"0123456789"});
    put_dot(0, 5);
    // A mark at the split point stays with the first line, while one behind it goes to the second
    // line at 7 - 5 = 2.
    current_buffer()->marks[0] = {line_at(0), 5};
    current_buffer()->marks[1] = {line_at(0), 7};
    ASSERT_EQ(split_line(), TRUE);
    EXPECT_EQ(text(), "01234\n56789");
    EXPECT_EQ(current_buffer()->marks[0].line, line_at(0));
    EXPECT_EQ(current_buffer()->marks[0].offset, 5);
    EXPECT_EQ(current_buffer()->marks[1].line, line_at(1));
    EXPECT_EQ(current_buffer()->marks[1].offset, 2);
    EXPECT_EQ(dot(), std::make_pair(1, 0));
}

TEST_F(LineTest, SplitAtEndOfBufferAddsEmptyLastLine) {
    fill({"a"});
    // The header at offset 0 is the end of the buffer. Splitting there adds an empty line before
    // the header, and the dot stays where it is.
    dot_mark() = {current_buffer()->header, 0};
    split_line();
    EXPECT_EQ(text(), "a\n");
    EXPECT_EQ(dot_mark().line, current_buffer()->header);
}

TEST_F(LineTest, DeleteWithinLineMovesOtherDots) {
    fill({"0123456789"});
    split_window(FALSE, 1);
    WINDOW* other = windows.window_list->next;
    struct Case {
        // Bytes 5 to 7 are deleted: a dot before them stays, one among them falls back to 5, and
        // one behind them moves down by 3, from 9 to 6.
        int before, after;
    } cases[] = {{2, 2}, {6, 5}, {9, 6}};
    for (const Case& c : cases) {
        fill({"0123456789"});
        other->dot = {line_at(0), c.before};
        put_dot(0, 5);
        delete_chars(3, false);
        EXPECT_EQ(text(), "0123489");
        EXPECT_EQ(other->dot.offset, c.after) << "from " << c.before;
    }
}

TEST_F(LineTest, DeleteAcrossLinesJoinsAndSavesLineEnds) {
    fill({"abc", "def", "ghi"});
    register_clear(0);
    put_dot(0, 1);
    current_buffer()->marks[3] = {line_at(1), 2};
    current_buffer()->marks[4] = {line_at(2), 2};
    // The 8 are bc, a line end, def, a line end and g: 2 + 1 + 3 + 1 + 1. The mark inside def
    // drops to the dot, and the one before the i of ghi lands at 1 + (2 - 1) = 2.
    ASSERT_EQ(delete_chars(8, true), TRUE);
    EXPECT_EQ(text(), "ahi");
    EXPECT_EQ(kill_text(), "bc\ndef\ng");
    EXPECT_EQ(current_buffer()->marks[3].offset, 1);
    EXPECT_EQ(current_buffer()->marks[4].line, line_at(0));
    EXPECT_EQ(current_buffer()->marks[4].offset, 2);
    EXPECT_EQ(dot(), std::make_pair(0, 1));
}

TEST_F(LineTest, DeleteAtEndOfLastLine) {
    fill({"abc"});
    register_clear(0);
    put_dot(0, 3);
    // The last line end is saved to the register although the text stays the same, and the call
    // still succeeds.
    EXPECT_EQ(delete_chars(1, true), TRUE);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(kill_text(), "\n");

    // When the last line is empty, deleting its end removes the line itself, and the dot goes on
    // to the header.
    fill({"abc", ""});
    put_dot(1, 0);
    EXPECT_EQ(delete_chars(1, false), TRUE);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(dot_mark().line, current_buffer()->header);
}

TEST_F(LineTest, DeleteNothing) {
    fill({"abc"});
    put_dot(0, 1);
    // A count of 0 and a deletion at the header both succeed without an effect; the first must not
    // even mark the buffer as changed.
    EXPECT_EQ(delete_chars(0, false), TRUE);
    EXPECT_FALSE(current_buffer()->flags & BF_CHANGED);
    dot_mark() = {current_buffer()->header, 0};
    EXPECT_EQ(delete_chars(5, false), TRUE);
    EXPECT_EQ(text(), "abc");
}

TEST_F(LineTest, FailedSaveDeletesNothingOfThatLine) {
    fill({"abc", "def"});
    register_clear(0);
    put_dot(0, 1);
    host.fail_allocations_after(0);
    // The text is saved before it is deleted, so a register that cannot grow leaves both lines
    // whole.
    EXPECT_EQ(delete_chars(4, true), FALSE);
    host.fail_allocations_after(-1);
    EXPECT_EQ(text(), "abc\ndef");
    EXPECT_EQ(register_at(0).used, 0u);
    EXPECT_EQ(message(), "Could not allocate register!");
}

TEST_F(LineTest, AllocationFailureLeavesLineAndReportsCapacity) {
    fill({std::string(16, 'a')});
    put_dot(0, 16);
    host.fail_allocations_after(0);
    EXPECT_EQ(insert_chars(1, 'b'), FALSE);
    host.fail_allocations_after(-1);
    EXPECT_EQ(text(), std::string(16, 'a'));
    // The 17th character leads to a request for a capacity of 32, which is the number shown. The
    // changed flag is up although the insertion failed.
    EXPECT_EQ(message(), "Cannot allocate 32 bytes");
    EXPECT_TRUE(current_buffer()->flags & BF_CHANGED);
}

// The lengths pass both 32767 and 65535: 40000 + 2, then 40002 + 40000 = 80002 after the join, and
// 80002 - 70000 = 10002 behind the split.
TEST_F(LineTest, LinesGrowPastSixteenBitLengths) {
    const std::string long_line(40000, 'a');
    fill({long_line, long_line});
    put_dot(0, 40000);
    EXPECT_EQ(insert_chars(2, 'x'), TRUE);
    EXPECT_EQ(line_at(0)->used, 40002);
    EXPECT_EQ(delete_chars(1, false), TRUE);  // joins the two lines
    EXPECT_EQ(line_at(0)->used, 80002);
    EXPECT_EQ(text(), long_line + "xx" + long_line);
    put_dot(0, 70000);
    EXPECT_EQ(split_line(), TRUE);
    EXPECT_EQ(line_at(0)->used, 70000);
    EXPECT_EQ(line_at(1)->used, 10002);
}

// Lines made in bulk share a chunk: a small text pays for the smallest one only, and the chunk
// goes back when its last line goes, whichever order the lines go in.
TEST_F(LineTest, BulkLinesShareAChunkThatGoesBackWithItsLastLine) {
    const size_t before = host.page_bytes();
    fill({"one", "two", "three"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(chunk_of(line_at(i)), chunk_of(line_at(0))) << i;
    EXPECT_EQ(host.page_bytes() - before, size_t{64} << 10);
    put_dot(1, 0);
    // Three letters and the line end make 4, so one whole line goes each time; the chunk stays as
    // long as "three" lies in it.
    ASSERT_EQ(delete_chars(4, false), TRUE);
    put_dot(0, 0);
    ASSERT_EQ(delete_chars(4, false), TRUE);
    EXPECT_EQ(text(), "three");
    EXPECT_GT(host.page_bytes(), before);
    buffer_clear(current_buffer());
    EXPECT_EQ(host.page_bytes(), before);
}

// A bulk line has no room to grow: the line cut last grows on into the chunk; any other moves
// to a size class.
TEST_F(LineTest, BulkLineGrowsInPlaceOrMoves) {
    fill({"abcde", "fg"});
    LINE* cut = line_at(0);
    ASSERT_EQ(line_capacity(cut), 5);
    put_dot(0, 5);
    ASSERT_EQ(insert_chars(2, 'x'), TRUE);
    EXPECT_NE(line_at(0), cut);
    EXPECT_NE(chunk_of(line_at(0))->kind, CHUNK_BULK);
    LINE* last = line_at(1);
    put_dot(1, 2);
    ASSERT_EQ(insert_chars(21, 'z'), TRUE);
    EXPECT_EQ(line_at(1), last);
    EXPECT_EQ(text(), "abcdexx\nfg" + std::string(21, 'z'));
    // A join goes into the second line when only it has the room.
    put_dot(0, 0);
    // Seven characters and the line end leave nothing of the first line, so the join needs room
    // for just the 23 bytes that the second record already holds.
    ASSERT_EQ(delete_chars(8, false), TRUE);
    EXPECT_EQ(line_at(0), last);
    EXPECT_EQ(text(), "fg" + std::string(21, 'z'));
}

// A bulk line too long for the room left in the open chunk needs a new one: without pages the
// block stops there.
TEST_F(LineTest, BulkLinesWithoutPagesFail) {
    fill({std::string(300000, 'a'), "b"});
    EXPECT_EQ(chunk_of(line_at(0))->kind, CHUNK_LARGE);
    EXPECT_EQ(chunk_of(line_at(1))->kind, CHUNK_BULK);
    fill({"c", "d"});
    host.fail_pages(true);
    put_dot(1, 1);
    // The empty start of the block ends line d, and e fits the open chunk. The 70000 bytes exceed
    // its 64 KB, so the insertion fails there and the lines made before it stay.
    const std::string block = "\ne\n" + std::string(70000, 'f') + "\ng";
    EXPECT_EQ(text_insert_block(reinterpret_cast<const uint8_t*>(block.data()), block.size()),
              FALSE);
    host.fail_pages(false);
    EXPECT_EQ(text(), "c\nd\ne");
}

// Every line of a ring numbered from every starting line: the walks meet each, and a line of
// another ring is in none.
TEST_F(LineTest, LineNumbersFromAnyKnownLine) {
    fill({"a", "b", "c", "d", "e"});
    const BUFFER* b = current_buffer();
    ASSERT_EQ(b->line_count, 5);
    BUFFER* other = buffer_find("other", true, 0);
    buffer_append_line("elsewhere", other);
    for (int from = -1; from <= 5; ++from) {
        // The header starts a walk whatever number it is given.
        const LINE* start = from < 0 ? b->header : line_at(from);
        // A deliberately wrong number for the header shows that it is ignored there. Any other
        // starting line must come with its true number, counted from 0.
        const long start_number = from < 0 ? 17 : from;
        for (int target = 0; target <= 5; ++target)
            EXPECT_EQ(
                line_number_from(b->header, b->line_count, line_at(target), start, start_number),
                target)
                << "from " << from << " to " << target;
        EXPECT_EQ(
            line_number_from(b->header, b->line_count, other->header->next, start, start_number),
            -1);
    }
}

}  // namespace
}  // namespace ko
