/*
 * Turns a position map into the bytes of a .tnm file and back, and finds the source place of a
 * code offset. Writer and reader go through the same fields in the same order, so a change to one
 * needs its match in the other. Reading fills a local map and hands it over only after the last
 * check, which secures the order that the binary search in position_at relies on.
 */
#include "lang/position_map.h"

#include <algorithm>

namespace ko {

namespace {

constexpr uint8_t MAGIC[] = {'T', 'N', 'M', 1};

void put_u16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Reads forward through the bytes; every read past the end fails the whole read.
struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    bool ok = true;

    // After a failure ok stays false and at stands still, so a caller may read several fields and
    // test ok once.
    uint32_t u16() {
        if (!ok || bytes.size() - at < 2) {
            ok = false;
            return 0;
        }
        at += 2;
        return static_cast<uint32_t>(bytes[at - 2] | bytes[at - 1] << 8);
    }
};

}  // namespace

uint32_t code_file_hash(std::span<const uint8_t> code_file) {
    uint32_t hash = 2166136261u;
    for (const uint8_t byte : code_file) hash = (hash ^ byte) * 16777619u;
    return hash;
}

std::vector<uint8_t> position_map_bytes(const PositionMap& map) {
    std::vector<uint8_t> out(std::begin(MAGIC), std::end(MAGIC));
    // Low half first: 0x12345678 is written as 78 56 34 12.
    put_u16(out, map.code_hash & 0xFFFF);
    put_u16(out, map.code_hash >> 16);
    const size_t length = std::min<size_t>(map.source.size(), 0xFFFF);
    put_u16(out, static_cast<uint32_t>(length));
    out.insert(out.end(), map.source.begin(), map.source.begin() + static_cast<long>(length));
    const size_t count = std::min<size_t>(map.positions.size(), 0xFFFF);
    put_u16(out, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        put_u16(out, map.positions[i].offset);
        put_u16(out, map.positions[i].line);
        put_u16(out, map.positions[i].column);
    }
    return out;
}

bool position_map_read(std::span<const uint8_t> bytes, PositionMap* map) {
    if (bytes.size() < sizeof MAGIC ||
        !std::equal(std::begin(MAGIC), std::end(MAGIC), bytes.data()))
        return false;
    Reader in{bytes, sizeof MAGIC};
    PositionMap read;
    read.code_hash = in.u16();
    read.code_hash |= in.u16() << 16;
    const uint32_t length = in.u16();
    if (!in.ok || bytes.size() - in.at < length) return false;
    read.source.assign(bytes.begin() + static_cast<long>(in.at),
                       bytes.begin() + static_cast<long>(in.at + length));
    in.at += length;
    const uint32_t count = in.u16();
    // The entries must fill the rest exactly: a count of 2 needs 12 bytes, so the reads below
    // cannot run short.
    if (!in.ok || bytes.size() - in.at != 6u * count) return false;
    read.positions.resize(count);
    for (SourcePosition& p : read.positions) {
        p.offset = static_cast<uint16_t>(in.u16());
        p.line = static_cast<uint16_t>(in.u16());
        p.column = static_cast<uint16_t>(in.u16());
    }
    // Equal offsets pass; position_at then picks the last of them.
    const bool sorted = std::ranges::is_sorted(
        read.positions,
        [](const SourcePosition& a, const SourcePosition& b) { return a.offset < b.offset; });
    if (!sorted) return false;
    *map = std::move(read);
    return true;
}

const SourcePosition* position_at(const PositionMap& map, uint32_t offset) {
    // Finds the first entry past offset; the one before it covers offset. With entries at 0, 10
    // and 20, offset 15 finds 20 and steps back to 10.
    const auto after = std::ranges::upper_bound(map.positions, offset, {}, &SourcePosition::offset);
    if (after == map.positions.begin()) return nullptr;
    const SourcePosition& p = *(after - 1);
    return p.line > 0 ? &p : nullptr;
}

}  // namespace ko
