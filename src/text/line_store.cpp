/*
 * Gives out and takes back the memory of lines, in page blocks aligned so that masking a line's
 * address finds its chunk. Bulk lines are packed end to end in the open bulk chunk; other requests
 * take a record of a size class, or a chunk of their own when no class is big enough. Freeing and
 * resizing read the chunk's kind to learn which way a line came. The shared table in line_store
 * turns handles into addresses, so a chunk's entry must stay right for as long as a line in it is
 * linked.
 */
#include "text/line_store.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host.h"

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, bytes) ((void)(address), (void)(bytes))
#define ASAN_UNPOISON_MEMORY_REGION(address, bytes) ((void)(address), (void)(bytes))
#endif

namespace ko {

LineStore line_store;

namespace {

constexpr uint32_t CHUNK_HEADER = sizeof(CHUNK);
constexpr uint32_t LINE_HEADER = sizeof(LINE);
constexpr uint32_t WIDE_SLOT = 4;  // in front of a line that may be WIDE_LENGTH or longer
constexpr size_t PAGE = 4096;
// Bulk chunks start small, so a small file costs little, and grow to the alignment.
constexpr size_t BULK_MIN = size_t{64} << 10;
constexpr size_t CLASS_CHUNK_MIN = size_t{64} << 10;

// Record sizes, header included: multiples of 8 up to 64, then four to each doubling, so a
// record wastes at most a fifth of itself.
constexpr std::array<uint32_t, SIZE_CLASS_COUNT> CLASS_SIZE = [] {
    std::array<uint32_t, SIZE_CLASS_COUNT> sizes{};
    int k = 0;
    for (uint32_t size = 16; size <= 64; size += 8) sizes[k++] = size;
    // Seven sizes are set by now; twelve doublings of four fill the other 48. The first doubling
    // gives 80, 96, 112 and 128, the last ends at 256 KB.
    for (uint32_t power = 64; k < SIZE_CLASS_COUNT; power *= 2)
        for (uint32_t quarter = 5; quarter <= 8; ++quarter) sizes[k++] = power * quarter / 4;
    return sizes;
}();
constexpr uint32_t CLASS_MAX = CLASS_SIZE.back();
static_assert(CLASS_MAX == 256 << 10);

// The 64 KB class holds 65526 bytes of text, below WIDE_LENGTH, so it has no slot; the 80 KB class
// is the first with one. Allocating, freeing and measuring must all ask this, or the record's
// start is off by 4 bytes.
bool wide_class(uint8_t kind) { return CLASS_SIZE[kind] - LINE_HEADER >= WIDE_LENGTH; }

CHUNK* chunk_at(uint16_t index) { return reinterpret_cast<CHUNK*>(line_store.chunk_at[index]); }
CHUNK* chunk_of_line(LINE* line) { return const_cast<CHUNK*>(chunk_of(line)); }
uint8_t* byte_at(CHUNK* chunk, uint32_t offset) {
    return reinterpret_cast<uint8_t*>(chunk) + offset;
}

// Records in a chunk: bytes wide from the header on.
uint32_t chunk_bytes_for_class(uint32_t size) {
    // Doubles until eight records would fit or the alignment is reached. The header takes its part
    // too: a 2 MB chunk of 256 KB records holds seven.
    size_t bytes = CLASS_CHUNK_MIN;
    while (bytes < CHUNK_ALIGN && bytes < size_t{8} * size) bytes *= 2;
    return static_cast<uint32_t>(bytes);
}

// A new chunk numbered in the table, its body poisoned; null when the host has no pages or
// the table is full.
CHUNK* chunk_new(size_t bytes, uint8_t kind) {
    uint16_t index = 1;
    while (index < CHUNK_COUNT && line_store.chunk_at[index]) ++index;
    if (index == CHUNK_COUNT) return nullptr;
    auto* chunk = static_cast<CHUNK*>(host().pages_alloc(bytes, CHUNK_ALIGN));
    if (!chunk) return nullptr;
    *chunk = CHUNK{bytes, 0, CHUNK_HEADER, 0, index, kind, 0, 0, 0};
    ASAN_POISON_MEMORY_REGION(byte_at(chunk, CHUNK_HEADER), bytes - CHUNK_HEADER);
    line_store.chunk_at[index] = reinterpret_cast<uintptr_t>(chunk);
    ++line_store.chunks;
    return chunk;
}

// Expects a class chunk to be off its room list already, since the list's neighbours are reached
// through the table entry cleared here. Releasing the open bulk chunk leaves none open, so the
// next cut starts a new one.
void chunk_release(CHUNK* chunk) {
    line_store.chunk_at[chunk->index] = 0;
    --line_store.chunks;
    if (chunk->kind == CHUNK_BULK) line_store.bulk_bytes -= chunk->bytes;
    if (chunk == line_store.bulk) line_store.bulk = nullptr;
    const size_t bytes = chunk->bytes;
    // The pages may come back at this address for anything else.
    ASAN_UNPOISON_MEMORY_REGION(chunk, bytes);
    host().pages_free(chunk, bytes);
}

// The class list of chunks with a free record, by index.
void room_add(CHUNK* chunk) {
    uint16_t& head = line_store.room[chunk->kind];
    chunk->has_room = 1;
    chunk->prev_room = 0;
    chunk->next_room = head;
    if (head) chunk_at(head)->prev_room = chunk->index;
    head = chunk->index;
}

void room_remove(CHUNK* chunk) {
    chunk->has_room = 0;
    if (chunk->prev_room) {
        chunk_at(chunk->prev_room)->next_room = chunk->next_room;
    } else {
        line_store.room[chunk->kind] = chunk->next_room;
    }
    if (chunk->next_room) chunk_at(chunk->next_room)->prev_room = chunk->prev_room;
}

bool chunk_full(const CHUNK* chunk) {
    // Full means no freed record to reuse and no space left to cut another.
    return !chunk->free && chunk->cut + CLASS_SIZE[chunk->kind] > chunk->bytes;
}

// A record of a class: a freed one first, else the next uncut one.
LINE* class_alloc(uint8_t kind) {
    const uint32_t size = CLASS_SIZE[kind];
    // A record in pages already held costs the system nothing yet, but a test host fails it.
    if (!host().pages_use(size)) return nullptr;
    // An empty list has index 0, whose table entry is 0, so this yields null.
    CHUNK* chunk = chunk_at(line_store.room[kind]);
    if (!chunk) {
        chunk = chunk_new(chunk_bytes_for_class(size), kind);
        if (!chunk) return nullptr;
        room_add(chunk);
    }
    uint8_t* record;
    if (chunk->free) {
        record = byte_at(chunk, chunk->free);
        ASAN_UNPOISON_MEMORY_REGION(record, size);
        // A freed record's first four bytes hold the offset of the next freed one; taking the
        // record pops it off that list.
        std::memcpy(&chunk->free, record, sizeof chunk->free);
    } else {
        record = byte_at(chunk, chunk->cut);
        ASAN_UNPOISON_MEMORY_REGION(record, size);
        chunk->cut += size;
    }
    ++chunk->live;
    // Keeps the rule that a listed chunk can serve at least one more record, so the head of the
    // list needs no search.
    if (chunk_full(chunk)) room_remove(chunk);
    return reinterpret_cast<LINE*>(record + (wide_class(kind) ? WIDE_SLOT : 0));
}

void class_free(CHUNK* chunk, LINE* line) {
    if (--chunk->live == 0) {
        if (chunk->has_room) room_remove(chunk);
        chunk_release(chunk);
        return;
    }
    uint8_t* record = reinterpret_cast<uint8_t*>(line) - (wide_class(chunk->kind) ? WIDE_SLOT : 0);
    // The link is written before the record is poisoned, and overwrites the start of what the
    // record held.
    std::memcpy(record, &chunk->free, sizeof chunk->free);
    chunk->free = static_cast<uint32_t>(record - byte_at(chunk, 0));
    ASAN_POISON_MEMORY_REGION(record, CLASS_SIZE[chunk->kind]);
    // The chunk was full until now, so it goes back on the list.
    if (!chunk->has_room) room_add(chunk);
}

// The smallest class that holds the record: 20 bytes of text need 30 with the header, which gives
// the 32-byte class. The record must not exceed CLASS_MAX, or the result is past the last class.
uint8_t class_for(size_t record) {
    return static_cast<uint8_t>(std::lower_bound(CLASS_SIZE.begin(), CLASS_SIZE.end(), record) -
                                CLASS_SIZE.begin());
}

// The bytes of the chunk or class record that holds capacity bytes of text.
size_t record_bytes(int capacity) {
    return (capacity >= WIDE_LENGTH ? WIDE_SLOT : 0) + LINE_HEADER + static_cast<size_t>(capacity);
}

// The size a line of this capacity would get today, which line_resize compares with the size it
// has. Beyond the classes it is whole pages: 300000 bytes of text take 74 pages, 303104 bytes.
size_t block_bytes(int capacity) {
    const size_t record = record_bytes(capacity);
    if (record <= CLASS_MAX) return CLASS_SIZE[class_for(record)];
    return (CHUNK_HEADER + record + PAGE - 1) & ~(PAGE - 1);
}

LINE* large_line(CHUNK* chunk) {
    return reinterpret_cast<LINE*>(byte_at(chunk, CHUNK_HEADER + WIDE_SLOT));
}

bool open_bulk(uint32_t record) {
    size_t bytes = BULK_MIN;
    // With 64 KB in use the next chunk is 64 KB, with 128 KB it is 128 KB, and so on up to 2 MB. A
    // record too long for that size makes it double further.
    while (bytes < CHUNK_ALIGN && (bytes < line_store.bulk_bytes || bytes < CHUNK_HEADER + record))
        bytes *= 2;
    CHUNK* chunk = chunk_new(bytes, CHUNK_BULK);
    if (!chunk) return false;
    line_store.bulk = chunk;
    line_store.bulk_bytes += bytes;
    return true;
}

}  // namespace

// A bulk line has no spare room, so its capacity changes with its length. A large line's takes in
// the bytes gained by rounding to pages, up to LINE_MAX_LENGTH.
int line_capacity(const LINE* line) {
    const CHUNK* chunk = chunk_of(line);
    if (chunk->kind == CHUNK_BULK) return line->used;
    if (chunk->kind == CHUNK_LARGE)
        return static_cast<int>(std::min<size_t>(
            chunk->bytes - CHUNK_HEADER - WIDE_SLOT - LINE_HEADER, LINE_MAX_LENGTH));
    return static_cast<int>(CLASS_SIZE[chunk->kind] - LINE_HEADER -
                            (wide_class(chunk->kind) ? WIDE_SLOT : 0));
}

LINE* store_alloc(int capacity) {
    const size_t record = record_bytes(capacity);
    LINE* line;
    if (record <= CLASS_MAX) {
        line = class_alloc(class_for(record));
    } else {
        CHUNK* chunk = chunk_new(block_bytes(capacity), CHUNK_LARGE);
        if (!chunk) return nullptr;
        ASAN_UNPOISON_MEMORY_REGION(byte_at(chunk, CHUNK_HEADER), chunk->bytes - CHUNK_HEADER);
        chunk->live = 1;
        line = large_line(chunk);
    }
    if (!line) return nullptr;
    line->next = line->prev = nullptr;
    line->used = 0;
    return line;
}

// A bulk record has no slot for a wide length. With n of WIDE_LENGTH or more, setting the length
// would write over the end of the line before it.
LINE* store_cut_bulk(int n) {
    const uint32_t record = LINE_HEADER + static_cast<uint32_t>(n);
    CHUNK* chunk = line_store.bulk;
    // What is left of the old chunk stays uncut; that chunk lives on until its last line is freed.
    if (!chunk || chunk->cut + record > chunk->bytes) {
        if (!open_bulk(record)) return nullptr;
        chunk = line_store.bulk;
    }
    auto* line = reinterpret_cast<LINE*>(byte_at(chunk, chunk->cut));
    ASAN_UNPOISON_MEMORY_REGION(line, record);
    chunk->cut += record;
    ++chunk->live;
    line->next = line->prev = nullptr;
    line->used = n;
    return line;
}

bool store_grow_in_place(LINE* line, int capacity) {
    CHUNK* chunk = chunk_of_line(line);
    if (chunk != line_store.bulk) return false;
    const auto offset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(line) - byte_at(chunk, 0));
    // Only the last line cut ends exactly at cut; growing any other would run into its neighbour.
    // This relies on used being the length the line was cut or last grown to.
    if (capacity > BULK_LINE_MAX || offset + LINE_HEADER + line->used != chunk->cut) return false;
    const size_t end = offset + size_t{LINE_HEADER} + static_cast<size_t>(capacity);
    if (end > chunk->bytes || !host().pages_use(end - chunk->cut)) return false;
    ASAN_UNPOISON_MEMORY_REGION(byte_at(chunk, chunk->cut), end - chunk->cut);
    chunk->cut = static_cast<uint32_t>(end);
    return true;
}

LINE* line_resize(LINE* line, int capacity) {
    CHUNK* chunk = chunk_of_line(line);
    const int has = line_capacity(line);
    const size_t bytes = chunk->kind == CHUNK_LARGE ? chunk->bytes : CLASS_SIZE[chunk->kind];
    const size_t needed = block_bytes(capacity);
    // Staying put takes an equal block size as well as enough room, so a line that shrinks enough
    // moves to a smaller record and gives the rest back.
    if (chunk->kind != CHUNK_BULK && capacity <= has && needed == bytes) return line;
    // A long line's chunk changes size without its text being copied.
    if (chunk->kind == CHUNK_LARGE && record_bytes(capacity) > CLASS_MAX) {
        auto* resized = static_cast<CHUNK*>(host().pages_resize(chunk, bytes, needed, CHUNK_ALIGN));
        if (!resized) return nullptr;
        resized->bytes = needed;
        // The chunk may have moved but keeps its index, so handles to the line still resolve once
        // the entry has the new address. Plain pointers to it do not.
        line_store.chunk_at[resized->index] = reinterpret_cast<uintptr_t>(resized);
        return large_line(resized);
    }
    LINE* moved = store_alloc(capacity);
    if (!moved) return nullptr;
    // Copies by capacity, not by length, so text placed beyond used is kept as well.
    std::memcpy(moved->text, line->text, std::min(has, capacity));
    moved->used = line->used;
    line_free(line);
    return moved;
}

// Leaves the neighbours' links alone, so a line in a ring must be unlinked first.
void line_free(LINE* line) {
    CHUNK* chunk = chunk_of_line(line);
    if (chunk->kind == CHUNK_LARGE) {
        chunk_release(chunk);
    } else if (chunk->kind == CHUNK_BULK) {
        ASAN_POISON_MEMORY_REGION(line, LINE_HEADER + line->used);
        // Space in a bulk chunk is not reused line by line; it goes back to the host as a whole
        // with the chunk's last line.
        if (--chunk->live == 0) chunk_release(chunk);
    } else {
        class_free(chunk, line);
    }
}

}  // namespace ko
