#include "text/line_store.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/editor_test.h"

namespace ko {
namespace {

class LineStoreTest : public EditorTest {
protected:
    LINE* alloc(int capacity, const std::string& text = "") {
        LINE* line = store_alloc(capacity);
        if (line) {
            std::memcpy(line->text, text.data(), text.size());
            line->used = static_cast<int>(text.size());
        }
        return line;
    }
    static std::string text_of(const LINE* line) {
        return std::string(reinterpret_cast<const char*>(line->text), line->used);
    }
};

// A freed record is the next one of its class given out; the chunk goes back with its last.
TEST_F(LineStoreTest, FreedRecordsAreReusedAndEmptyChunksGoBack) {
    const int chunks = line_store.chunks;
    LINE* a = alloc(20);
    LINE* b = alloc(17);
    LINE* c = alloc(18);
    EXPECT_EQ(chunk_of(a), chunk_of(c));
    EXPECT_EQ(line_capacity(b), 22);
    EXPECT_EQ(line_store.chunks, chunks + 1);
    line_free(b);
    EXPECT_EQ(alloc(19), b);
    LINE* other_class = alloc(100);
    EXPECT_NE(chunk_of(other_class), chunk_of(a));
    EXPECT_EQ(line_capacity(other_class), 112 - 10);
    for (LINE* line : {a, b, c, other_class}) line_free(line);
    EXPECT_EQ(line_store.chunks, chunks);
    EXPECT_EQ(host.page_bytes(), 0u);
}

// A full chunk leaves its class's list and comes back to it when a record is freed.
TEST_F(LineStoreTest, FullChunksMakeWayForNewOnesAndReturnWithRoom) {
    std::vector<LINE*> lines;
    while (lines.empty() || chunk_of(lines.back()) == chunk_of(lines.front()))
        lines.push_back(alloc(1000));
    const CHUNK* second = chunk_of(lines.back());
    line_free(lines.front());
    EXPECT_EQ(alloc(1000), lines.front());
    lines.push_back(alloc(1000));
    EXPECT_EQ(chunk_of(lines.back()), second);
    for (LINE* line : lines) line_free(line);
    EXPECT_EQ(host.page_bytes(), 0u);
}

// Only the line cut last from the open bulk chunk grows in place, and only into the chunk.
TEST_F(LineStoreTest, BulkLinesGrowInPlaceAtTheEndOfTheOpenChunk) {
    LINE* first = store_cut_bulk(5);
    LINE* last = store_cut_bulk(3);
    EXPECT_EQ(line_capacity(first), 5);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(last), reinterpret_cast<uint8_t*>(first) + 10 + 5);
    EXPECT_FALSE(store_grow_in_place(first, 9));
    ASSERT_TRUE(store_grow_in_place(last, 30));
    last->used = 30;
    LINE* end = store_cut_bulk(0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(end), last->text + 30);
    EXPECT_FALSE(store_grow_in_place(last, 40)) << "no longer the last cut";
    EXPECT_FALSE(store_grow_in_place(end, static_cast<int>(chunk_of(end)->bytes)));
    line_free(first);
    line_free(last);
    line_free(end);
    EXPECT_EQ(host.page_bytes(), 0u);
}

// Growing moves a line to a larger class, a long one to a chunk of its own, and shrinking moves
// it back down; a size its record holds keeps it where it is.
TEST_F(LineStoreTest, ResizingMovesBetweenClassesAndKeepsTheText) {
    LINE* line = alloc(10, "hello");
    EXPECT_EQ(line_resize(line, 14), line) << "10 asked for, in a record of 24";
    LINE* grown = line_resize(line, 1000);
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(chunk_of(grown), chunk_of(line));
    EXPECT_EQ(text_of(grown), "hello");
    LINE* large = line_resize(grown, 300000);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(chunk_of(large)->kind, CHUNK_LARGE);
    EXPECT_GE(line_capacity(large), 300000);
    EXPECT_EQ(text_of(large), "hello");
    EXPECT_EQ(line_resize(large, 300001), large) << "the chunk's last page has room";
    LINE* huge = line_resize(large, 5 << 20);
    ASSERT_NE(huge, nullptr);
    EXPECT_GE(line_capacity(huge), 5 << 20);
    large = line_resize(huge, 400000);
    EXPECT_LT(line_capacity(large), 5 << 20);
    EXPECT_EQ(text_of(large), "hello");
    LINE* fitted = line_resize(large, 5);
    EXPECT_EQ(text_of(fitted), "hello");
    EXPECT_EQ(line_capacity(fitted), 16 - 10);
    line_free(fitted);
    EXPECT_EQ(host.page_bytes(), 0u);
}

// Bulk chunks grow with the bulk lines in use, up to their alignment.
TEST_F(LineStoreTest, BulkChunksGrowWithUse) {
    std::vector<size_t> sizes;
    std::vector<LINE*> lines;
    const CHUNK* chunk = nullptr;
    while (sizes.size() < 8) {
        lines.push_back(store_cut_bulk(1000));
        if (chunk_of(lines.back()) == chunk) continue;
        chunk = chunk_of(lines.back());
        sizes.push_back(chunk->bytes >> 10);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{64, 64, 128, 256, 512, 1024, 2048, 2048}));
    for (LINE* line : lines) line_free(line);
    EXPECT_EQ(line_store.bulk_bytes, 0u);
}

// Links are handles: a ring across chunks of every kind reads back the same lines.
TEST_F(LineStoreTest, LinksReachLinesInEveryKindOfChunk) {
    std::vector<LINE*> lines = {store_cut_bulk(3), alloc(40), alloc(400000), alloc(0)};
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i]->next = lines[(i + 1) % lines.size()];
        lines[(i + 1) % lines.size()]->prev = lines[i];
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(static_cast<LINE*>(lines[i]->next), lines[(i + 1) % lines.size()]) << i;
        EXPECT_EQ(lines[i]->next->prev, lines[i]) << i;
    }
    lines[0]->next = nullptr;
    EXPECT_EQ(static_cast<LINE*>(lines[0]->next), nullptr);
    for (LINE* line : lines) line_free(line);
}

// A length of 2 bytes or more: the 4 bytes in front of a record that may hold one, and nothing
// else, take it.
TEST_F(LineStoreTest, LongLengthsGoInFrontOfTheirRecords) {
    for (int capacity : {WIDE_LENGTH - 1, WIDE_LENGTH, 100000, 400000}) {
        LINE* before = alloc(capacity);
        LINE* line = alloc(capacity);
        ASSERT_NE(line, nullptr) << capacity;
        const int room = line_capacity(line);
        EXPECT_GE(room, capacity);
        std::memset(before->text, 'b', line_capacity(before));
        before->used = line_capacity(before);
        for (int length : {0, WIDE_LENGTH - 1, WIDE_LENGTH, room}) {
            if (length > room) continue;
            line->used = length;
            EXPECT_EQ(line->used, length) << capacity;
        }
        EXPECT_EQ(before->used, line_capacity(before)) << capacity;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(before->text), before->used),
                  std::string(before->used, 'b'));
        line_free(line);
        line_free(before);
    }
    LINE* bulk = store_cut_bulk(BULK_LINE_MAX);
    EXPECT_FALSE(store_grow_in_place(bulk, WIDE_LENGTH)) << "a bulk line has no room for it";
    line_free(bulk);
}

// Out of memory nothing is given out and nothing changes: a later try works.
TEST_F(LineStoreTest, FailuresGiveNothingAndChangeNothing) {
    LINE* kept = alloc(20, "kept");
    const int chunks = line_store.chunks;
    host.fail_allocations_after(0);
    EXPECT_EQ(store_alloc(20), nullptr) << "a record in a chunk held";
    EXPECT_EQ(store_alloc(5000), nullptr) << "a record needing a new chunk";
    EXPECT_EQ(store_alloc(400000), nullptr);
    EXPECT_EQ(store_cut_bulk(3), nullptr);
    EXPECT_EQ(line_resize(kept, 1000), nullptr);
    host.fail_allocations_after(-1);
    EXPECT_EQ(line_store.chunks, chunks);
    EXPECT_EQ(text_of(kept), "kept");
    LINE* again = alloc(20);
    EXPECT_NE(again, nullptr);
    line_free(again);
    line_free(kept);
}

}  // namespace
}  // namespace ko
