// The line store: every LINE lives in chunks, blocks of pages from the host, and links to the
// lines beside it by 32-bit handles, so a line costs a 10-byte header over its text. Lines made
// in bulk (a file read, a yank) are packed in bulk chunks one after another, unpadded; other
// lines come from chunks of one size class each, with reuse of freed records; a line too long
// for any class has a chunk of its own. Capacity is stored nowhere: a bulk line's is its length
// itself, a class line's is its class's, found from the chunk the line is in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ko {

struct LINE;

// The longest line: a bound that keeps the sum of two lengths, and every offset arithmetic on
// them, inside an int. Lines meet it only when memory runs out first.
constexpr int LINE_MAX_LENGTH = 0x3FFFFFFF;

// Every chunk starts at a multiple of this, so a line's chunk is found from its address; a
// handle is the chunk's number in the table and the line's offset in it, in bytes. So the store
// holds up to 2047 chunks: 4 GB of text in lines up to a class's size, a line more beyond it.
constexpr size_t CHUNK_ALIGN = size_t{2} << 20;
constexpr int HANDLE_OFFSET_BITS = 21;
constexpr int CHUNK_COUNT = 1 << (32 - HANDLE_OFFSET_BITS);
static_assert(CHUNK_ALIGN == size_t{1} << HANDLE_OFFSET_BITS,
              "a handle's offset spans a chunk's alignment");
constexpr int SIZE_CLASS_COUNT = 55;

struct CHUNK {
    size_t bytes;        // the whole block
    uint32_t live;       // records in use
    uint32_t cut;        // bytes carved from the start, this record included
    uint32_t free;       // offset of the first freed record of a class chunk, 0 for none
    uint16_t index;      // in the table; never 0, which is the null handle's
    uint8_t kind;        // a size class, CHUNK_BULK or CHUNK_LARGE
    uint8_t has_room;    // on its class's list of chunks with room
    uint16_t prev_room;  // neighbours on that list, by index
    uint16_t next_room;
};

constexpr uint8_t CHUNK_BULK = 0xFF;
constexpr uint8_t CHUNK_LARGE = 0xFE;

struct LineStore {
    uintptr_t chunk_at[CHUNK_COUNT] = {};  // address of each chunk by index; 0 when free
    CHUNK* bulk = nullptr;                 // the chunk bulk lines are cut from now
    size_t bulk_bytes = 0;  // all bulk chunks in use: the next is as large, so they grow with use
    uint16_t room[SIZE_CLASS_COUNT] = {};  // by class: the first chunk with a record free
    int chunks = 0;                        // chunks in use
};
extern LineStore line_store;

inline const CHUNK* chunk_of(const LINE* line) {
    return reinterpret_cast<const CHUNK*>(reinterpret_cast<uintptr_t>(line) & ~(CHUNK_ALIGN - 1));
}

inline uint32_t handle_of(const LINE* line) {
    if (!line) return 0;
    const auto address = reinterpret_cast<uintptr_t>(line);
    return uint32_t{chunk_of(line)->index} << HANDLE_OFFSET_BITS |
           static_cast<uint32_t>(address & (CHUNK_ALIGN - 1));
}

// The null handle is chunk 0's, whose address stays 0.
inline LINE* line_of(uint32_t handle) {
    return reinterpret_cast<LINE*>(line_store.chunk_at[handle >> HANDLE_OFFSET_BITS] +
                                   uintptr_t{handle & ((1u << HANDLE_OFFSET_BITS) - 1)});
}

// A link between lines: stored as a handle, used as a LINE*. Its bytes have no alignment, so
// records need none.
class LINK {
public:
    LINK& operator=(LINE* line) {
        const uint32_t handle = handle_of(line);
        std::memcpy(bytes_, &handle, sizeof handle);
        return *this;
    }
    operator LINE*() const { return line_of(handle()); }
    LINE* operator->() const { return line_of(handle()); }

private:
    uint32_t handle() const {
        uint32_t handle;
        std::memcpy(&handle, bytes_, sizeof handle);
        return handle;
    }
    uint8_t bytes_[4];
};

// A line's length in 2 bytes. A line that may be longer (a record of a size class that holds
// WIDE_LENGTH bytes or more, or a chunk of its own) has 4 bytes more in front of its record,
// which hold the length when the 2 bytes say WIDE_LENGTH.
constexpr int WIDE_LENGTH = 0xFFFF;
class LENGTH {
public:
    operator int() const {
        uint16_t short_length;
        std::memcpy(&short_length, bytes_, sizeof short_length);
        if (short_length != WIDE_LENGTH) return short_length;
        int32_t length;
        std::memcpy(&length, wide(), sizeof length);
        return length;
    }
    LENGTH& operator=(int length) {
        const auto short_length = static_cast<uint16_t>(std::min(length, WIDE_LENGTH));
        std::memcpy(bytes_, &short_length, sizeof short_length);
        if (length >= WIDE_LENGTH) std::memcpy(wide(), &length, sizeof length);
        return *this;
    }
    LENGTH& operator=(const LENGTH& other) { return *this = static_cast<int>(other); }
    LENGTH& operator+=(int n) { return *this = *this + n; }
    LENGTH& operator-=(int n) { return *this = *this - n; }

private:
    // The 4 bytes before the record, whose two links come before this.
    uint8_t* wide() const { return const_cast<uint8_t*>(bytes_) - 2 * sizeof(LINK) - 4; }
    uint8_t bytes_[2];
};

struct LINE {
    LINK next;
    LINK prev;
    LENGTH used;  // the line's length
    uint8_t text[];
};
static_assert(sizeof(LINE) == 10 && alignof(LINE) == 1);

// The room for text a line has.
int line_capacity(const LINE* line);

// Null when the host has no memory for it; the record's text is uninitialised, its links null.
LINE* store_alloc(int capacity);
// A line of length n cut from the open bulk chunk (a new one when it is full); null when the
// host has no pages. For lines up to BULK_LINE_MAX.
constexpr int BULK_LINE_MAX = WIDE_LENGTH - 1;
LINE* store_cut_bulk(int n);
// Room for capacity bytes without moving, for a bulk line that is the last cut from the open
// chunk and has room after it; the caller then makes capacity the line's length.
bool store_grow_in_place(LINE* line, int capacity);
// Room for capacity bytes in an unlinked line, its text kept: the line, which may have moved
// to a record of another size (its length kept, and as much of its text as fits), or null (and
// the line as it was) when memory runs out.
LINE* line_resize(LINE* line, int capacity);
void line_free(LINE* line);

}  // namespace ko
