/*
 * Turns a code file into assembler text by sorting every image byte into a claim map and then
 * printing it. Names are claimed first, then code, then strings, and a pass takes only bytes still
 * free, so the order decides who wins an overlap. Labels are chosen once the claims are final,
 * because a label can stand only where a statement starts. The text is then assembled again, and
 * if the bytes differ the file is written as raw bytes instead. Plain text and listing share this
 * path and differ in whether strings may be folded into literal operands.
 */
#include "lang/disassembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "lang/assembler.h"
#include "lang/instruction.h"

namespace ko {

namespace {

// Keeps a data line within the listing's byte column, which shows at most this many bytes.
constexpr int DATA_PER_LINE = 8;

// One line of output. Header directives and the tail have no image address.
struct Statement {
    // Stays -1 for lines that stand for no image byte, and the listing then leaves the address
    // column blank.
    int64_t address = -1;
    // A view into the caller's file, so a statement must not outlive those bytes.
    std::span<const uint8_t> bytes;
    std::string text;
    bool label = false;
};

std::string hex_byte(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// Plain ASCII range, independent of the locale, so the same file gives the same text everywhere.
bool printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// Bytes without a short escape become two-digit hex escapes, so 41 0A 07 comes out as A, \n, \x07
// between the quotes.
std::string quote(std::span<const uint8_t> bytes) {
    std::string text = "\"";
    for (const uint8_t c : bytes) {
        switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            case '\r': text += "\\r"; break;
            default:
                if (printable(c)) {
                    text += static_cast<char>(c);
                } else {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\x%02X", c);
                    text += escape;
                }
        }
    }
    return text + "\"";
}

// .byte with printable runs as strings.
std::string data_text(std::span<const uint8_t> bytes) {
    std::string text = ".byte";
    size_t i = 0;
    while (i < bytes.size()) {
        size_t run = i;
        while (run < bytes.size() && printable(bytes[run])) ++run;
        text += i == 0 ? " " : ", ";
        // Runs under three characters stay numbers. For 41 42 00 the run at 0 is two long, so 0x41
        // is written, then the run at 1 is one long, and the line ends as 0x41, 0x42, 0x00.
        if (run - i >= 3) {
            text += quote(bytes.subspan(i, run - i));
            i = run;
        } else {
            text += hex_byte(bytes[i++]);
        }
    }
    return text;
}

// Null when the table has no entry; callers then fall back to a number.
const char* value_name(std::span<const NamedValue> table, uint8_t value) {
    for (const NamedValue& entry : table)
        if (entry.value == value) return entry.name;
    return nullptr;
}

// The range check comes before the narrowing cast, since 256 would otherwise wrap to 0 and pick up
// the name of value 0.
std::string named_or_number(std::span<const NamedValue> table, int64_t value) {
    const char* name =
        value >= 0 && value < 256 ? value_name(table, static_cast<uint8_t>(value)) : nullptr;
    return name ? name : std::to_string(value);
}

// Writes the named bits joined by | and whatever bits have no name as one hex number at the end.
// With bits 0x01 and 0x40 set and only the first named, the result is that name followed by |0x40.
std::string mask_text(uint8_t mask) {
    std::string text;
    uint8_t rest = mask;
    for (int bit = 1; bit < 256; bit <<= 1) {
        const char* name = value_name(tag_names, static_cast<uint8_t>(bit));
        if (!(mask & bit) || !name) continue;
        text += text.empty() ? "" : "|";
        text += name;
        rest = static_cast<uint8_t>(rest & ~bit);
    }
    // The empty-text test covers a zero mask, which prints as 0x00 so that the instruction still
    // has an operand.
    if (rest || text.empty()) text += (text.empty() ? "" : "|") + hex_byte(rest);
    return text;
}

// A known id is written as a quoted name, an unknown one as the bare number.
std::string builtin_text(int64_t id) {
    const char* name = builtin_ref_name(static_cast<int>(id));
    return name ? "\"" + std::string(name) + "\"" : std::to_string(id);
}

std::string intrinsic_text(int64_t number) { return named_or_number(intrinsic_names, number); }

// What each image byte belongs to. CODE marks an opcode and OPERAND the rest of its instruction;
// STRING_START marks the first byte of a string and STRING the rest, its NUL included. Bytes still
// FREE at the end are printed as data.
enum class Claim : uint8_t { FREE, CODE, OPERAND, NAMES, STRING, STRING_START };

// Holds the state of one decoding. run() calls the passes in a fixed order, each reading what the
// earlier ones left in the fields, so an object serves for a single run.
class Disassembler {
public:
    Disassembler(std::span<const uint8_t> file, bool pool_literals)
        : file_(file), literals_(pool_literals) {}
    std::vector<Statement> run();

private:
    void read_layout();
    void find_names();
    void find_code();
    void find_strings();
    void find_pool();
    void name_labels();
    bool boundary(int64_t address) const;
    std::string target_text(int64_t address) const;
    std::string string_ref_text(uint16_t distance) const;
    std::string instruction_text(int64_t address) const;
    // The address a STRING_CONST or OPEN_NAME_CALL at `address` points at, or -1.
    int64_t string_address(int64_t address) const;
    // The absolute target of a jump, code call or code reference at `address`, or -1.
    int64_t code_target(int64_t address) const;
    void emit_image(std::vector<Statement>& out) const;

    std::span<const uint8_t> file_;
    bool literals_;
    // The header fields as stored; they may disagree with the bytes that are really there.
    uint16_t entry_ = 0, code_size_ = 0, names_offset_ = 0, pgm_total_ = 0, globals_ = 0;
    // The code image, shorter than code_size_ when the file ends early.
    std::span<const uint8_t> image_;
    // Program start addresses, read from the table behind the image; may hold fewer than
    // pgm_total_.
    std::vector<uint16_t> offsets_;
    // Bytes left after the offset table.
    std::span<const uint8_t> tail_;
    std::vector<Claim> claim_;
    // Zero at bytes that do not start an instruction.
    std::vector<int> length_;  // instruction length at each code start
    bool names_valid_ = false;
    // Parallel to offsets_ when the names block is valid, otherwise empty.
    std::vector<std::span<const uint8_t>> names_;
    int64_t names_end_ = 0;
    // Set when the strings can be written as literal operands; they then get no labels of their
    // own.
    bool pool_ = false;
    int64_t pool_start_ = 0;
    // Addresses something refers to; only those on a statement boundary get an entry in labels_.
    std::set<int64_t> wanted_;
    std::map<int64_t, std::string> labels_;
};

// The operand counts back from the end of the code, so with code_size 0x100 an operand of 0x10
// points at 0xF0. The upper check rejects a distance of 0, and targets past the end of an image
// that was cut short.
int64_t Disassembler::string_address(int64_t address) const {
    const Op op = static_cast<Op>(image_[address]);
    if (op != Op::STRING_CONST && op != Op::OPEN_NAME_CALL) return -1;
    const int64_t target = int64_t{code_size_} - read_u16(&image_[address + 1]);
    return target >= 0 && target < static_cast<int64_t>(image_.size()) ? target : -1;
}

int64_t Disassembler::code_target(int64_t address) const {
    const uint8_t* at = &image_[address];
    const OperandFormat format = op_info[at[0]].format;
    // The sum wraps at 16 bits, which is how jumps go backwards: at 0x0010 an operand of 0xFFFA
    // gives 0x1000A, masked to 0x000A.
    if (format == OperandFormat::REL16) return (address + read_u16(at + 1)) & 0xFFFF;
    // A code reference counts from its tag byte, one past the opcode: at 0x20 with operand 0x0F
    // the target is 0x30.
    if (format == OperandFormat::CALLABLE && at[1] == TAG_CODE_REF)
        return (address + 1 + read_u16(at + 2)) & 0xFFFF;
    return -1;
}

// Reads the header without a length check, so the file must hold at least CODE_HEADER_SIZE bytes;
// statements() sees to that.
void Disassembler::read_layout() {
    entry_ = read_u16(&file_[0]);
    code_size_ = read_u16(&file_[2]);
    names_offset_ = read_u16(&file_[4]);
    pgm_total_ = read_u16(&file_[6]);
    globals_ = read_u16(&file_[8]);
    const std::span<const uint8_t> rest = file_.subspan(CODE_HEADER_SIZE);
    image_ = rest.first(std::min<size_t>(code_size_, rest.size()));
    // The offset table starts right behind a complete image. When the image is cut short nothing
    // can follow it, and offsets and tail stay empty.
    if (image_.size() == code_size_) {
        const std::span<const uint8_t> after = rest.subspan(code_size_);
        // Takes only whole two-byte entries: with pgm_total 3 and five bytes left, two offsets are
        // read and the odd byte goes to the tail.
        const size_t count = std::min<size_t>(pgm_total_, after.size() / 2);
        for (size_t k = 0; k < count; ++k) offsets_.push_back(read_u16(&after[2 * k]));
        tail_ = after.subspan(2 * count);
    }
    claim_.assign(image_.size(), Claim::FREE);
    length_.assign(image_.size(), 0);
}

// Expects one NUL-terminated name per offset, back to back from names_offset_. With no offsets the
// block is valid but empty, and names_end_ equals names_offset_.
void Disassembler::find_names() {
    const int64_t size = static_cast<int64_t>(image_.size());
    if (names_offset_ > size) return;
    int64_t at = names_offset_;
    for (size_t k = 0; k < offsets_.size(); ++k) {
        int64_t end = at;
        while (end < size && image_[end] != 0) ++end;
        if (end == size) {
            // One name without its NUL invalidates the whole block, since names and offsets must
            // pair up. Nothing has been claimed yet, so the bytes stay open to the later passes.
            names_.clear();
            return;
        }
        names_.push_back(image_.subspan(at, end - at));
        at = end + 1;
    }
    names_valid_ = true;
    names_end_ = at;
    for (int64_t i = names_offset_; i < names_end_; ++i) claim_[i] = Claim::NAMES;
}

// Follows control flow from a stack of start addresses. Each path runs until it leaves the image,
// meets claimed bytes, fails to decode or reaches an instruction that ends the flow. Claimed bytes
// are never decoded again, which is also what ends loops in the code.
void Disassembler::find_code() {
    const int64_t size = static_cast<int64_t>(image_.size());
    std::vector<int64_t> work;
    // Pushed in reverse, with the entry last, so that the start-up code is decoded first and the
    // programs come off the stack in table order.
    for (auto it = offsets_.rbegin(); it != offsets_.rend(); ++it) work.push_back(*it);
    work.push_back(entry_);
    while (!work.empty()) {
        int64_t pc = work.back();
        work.pop_back();
        while (pc < size && claim_[pc] == Claim::FREE) {
            const int length = instruction_length(&image_[pc], size - pc);
            // A length of 0 means no such opcode; one reaching past the image means the
            // instruction is cut off. In both cases the bytes stay free and print as data.
            if (length == 0 || pc + length > size) break;
            bool free = true;
            // The whole instruction must be free, or a jump into the middle of another one would
            // put the same bytes in two statements.
            for (int i = 1; i < length; ++i) free = free && claim_[pc + i] == Claim::FREE;
            if (!free) break;
            claim_[pc] = Claim::CODE;
            for (int i = 1; i < length; ++i) claim_[pc + i] = Claim::OPERAND;
            length_[pc] = length;
            const int64_t target = code_target(pc);
            // The target may lie past the image; the loop condition drops it when it is popped.
            if (target >= 0) work.push_back(target);
            const Op op = static_cast<Op>(image_[pc]);
            if (op == Op::JUMP || op == Op::RETURN || op == Op::HALT) break;
            pc += length;
        }
    }
}

// Needs the code claims, as only strings that an instruction points at are looked for. Bytes
// nobody refers to remain data even if they read as text.
void Disassembler::find_strings() {
    const int64_t size = static_cast<int64_t>(image_.size());
    for (int64_t pc = 0; pc < size; ++pc) {
        if (claim_[pc] != Claim::CODE) continue;
        const int64_t at = string_address(pc);
        if (at < 0 || claim_[at] != Claim::FREE) continue;
        int64_t end = at;
        while (end < size && claim_[end] == Claim::FREE && image_[end] != 0) ++end;
        // A string is claimed only with its NUL and only if all of it is free. If an earlier
        // instruction already claimed the tail "bc" of "abc", the reference to "abc" finds taken
        // bytes and is left as a number.
        if (end == size || claim_[end] != Claim::FREE) continue;
        claim_[at] = Claim::STRING_START;
        for (int64_t i = at + 1; i <= end; ++i) claim_[i] = Claim::STRING;
    }
}

// The strings fill the end of the image, in the order the code first uses them and with no
// text twice: the assembler's pool gives the same bytes from literal operands.
void Disassembler::find_pool() {
    const int64_t size = static_cast<int64_t>(image_.size());
    std::vector<int64_t> order;
    std::set<int64_t> seen;
    for (int64_t pc = 0; pc < size; ++pc) {
        if (claim_[pc] != Claim::CODE) continue;
        const int64_t at = string_address(pc);
        // Keeps the first use only, so order lists each string once, by the address of the first
        // instruction using it.
        if (at >= 0 && claim_[at] == Claim::STRING_START && seen.insert(at).second)
            order.push_back(at);
    }
    if (order.empty()) return;
    std::set<std::string_view> texts;
    int64_t expected = order.front();
    for (const int64_t at : order) {
        // Each string must start right behind the one before: "ab" at 40 takes three bytes with
        // its NUL, so the next has to be at 43. A gap or another order cannot be rebuilt from
        // literals.
        if (at != expected) return;
        // Reading up to the NUL stays within the image because find_strings() claims a start only
        // together with its terminator.
        const auto* text = reinterpret_cast<const char*>(&image_[at]);
        const std::string_view view(text);
        if (!texts.insert(view).second) return;
        expected = at + static_cast<int64_t>(view.size()) + 1;
    }
    if (expected != size) return;
    pool_ = true;
    pool_start_ = order.front();
}

// Where a statement of the output can start, so that a label can stand.
bool Disassembler::boundary(int64_t address) const {
    const int64_t size = static_cast<int64_t>(image_.size());
    if (address == size) return true;
    if (address < 0 || address > size) return false;
    // The pool prints as a single statement, so only its first byte can carry a label.
    if (pool_ && address >= pool_start_) return address == pool_start_;
    if (names_valid_ && address == names_offset_) return true;
    const Claim claim = claim_[address];
    return claim == Claim::FREE || claim == Claim::CODE || claim == Claim::STRING_START;
}

// Collects every address referred to, gives those on a boundary a label such as L001A or S0040,
// then swaps in program names. Runs after find_pool() because pooled strings need no labels.
void Disassembler::name_labels() {
    const int64_t size = static_cast<int64_t>(image_.size());
    wanted_.insert(entry_);
    for (const uint16_t offset : offsets_) wanted_.insert(offset);
    for (int64_t pc = 0; pc < size; ++pc) {
        if (claim_[pc] != Claim::CODE) continue;
        const int64_t target = code_target(pc);
        if (target >= 0) wanted_.insert(target);
        const int64_t at = string_address(pc);
        if (at >= 0 && !pool_ && claim_[at] == Claim::STRING_START) wanted_.insert(at);
    }
    std::set<std::string> used;
    for (const int64_t address : wanted_) {
        // A target inside an instruction or string gets no label, and target_text() writes it as a
        // number.
        if (!boundary(address)) continue;
        char text[8];
        std::snprintf(text, sizeof text, "%c%04X",
                      address < size && claim_[address] == Claim::STRING_START ? 'S' : 'L',
                      static_cast<unsigned>(address));
        labels_[address] = text;
        used.insert(text);
    }
    // Programs lend their names to their labels where those make identifiers.
    auto rename = [&](int64_t address, std::string name) {
        // Only a generated L label is replaced, and never by a text already in use, since two
        // equal labels could not be told apart. String labels keep their S form.
        const auto it = labels_.find(address);
        if (it == labels_.end() || it->second[0] != 'L' || it->second.size() != 5 || name.empty() ||
            used.count(name))
            return;
        used.insert(name);
        it->second = std::move(name);
    };
    for (size_t k = 0; k < names_.size(); ++k) {
        std::string name;
        for (const uint8_t c : names_[k]) {
            // "my-prog" becomes my_prog. Any other character outside letters, digits and the
            // underscore drops the name, and the L label stays.
            if (c == '-') {
                name += '_';
            } else if (std::isalnum(c) || c == '_') {
                name += static_cast<char>(c);
            } else {
                name.clear();
                break;
            }
        }
        if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) name.clear();
        rename(offsets_[k], name);
    }
    // Comes last, so a program that begins at the entry address gets the first chance to name it.
    rename(entry_, "start");
}

std::string Disassembler::target_text(int64_t address) const {
    const auto it = labels_.find(address);
    return it != labels_.end() ? it->second : std::to_string(address);
}

std::string Disassembler::string_ref_text(uint16_t distance) const {
    const int64_t at = int64_t{code_size_} - distance;
    const int64_t size = static_cast<int64_t>(image_.size());
    // Points outside the image, so there is no text to show and only the raw distance remains.
    if (at < 0 || at >= size) return std::to_string(distance);
    if (claim_[at] != Claim::STRING_START) {
        // Text that cannot take a label (a program name, the inside of another string) is shown
        // beside the number.
        int64_t end = at;
        while (end < size && image_[end] != 0) ++end;
        if (end == size) return std::to_string(distance);
        // The number is the operand; what follows the semicolon is for the reader.
        return std::to_string(distance) + "  ; " + quote(image_.subspan(at, end - at));
    }
    // A pooled string is written out as the operand itself, and its place in the image follows
    // from the order of use.
    if (pool_ && at >= pool_start_) {
        const std::string_view text(reinterpret_cast<const char*>(&image_[at]));
        return quote(image_.subspan(at, text.size()));
    }
    const auto it = labels_.find(at);
    return it != labels_.end() ? it->second : std::to_string(distance);
}

std::string Disassembler::instruction_text(int64_t address) const {
    const uint8_t* at = &image_[address];
    const Op op = static_cast<Op>(at[0]);
    const OpInfo& info = op_info[at[0]];
    std::string text = info.mnemonic;
    switch (info.format) {
        case OperandFormat::NONE: return text;
        case OperandFormat::U8:
            if (op == Op::TYPE_CHECK) return text + " " + mask_text(at[1]);
            // Values other than 0 and 1 have no word and fall through to the number, which keeps
            // the byte intact.
            if (op == Op::BOOL_CONST && at[1] < 2) return text + (at[1] ? " TRUE" : " FALSE");
            return text + " " + std::to_string(at[1]);
        case OperandFormat::U16:
            if (op == Op::STRING_CONST || op == Op::OPEN_NAME_CALL)
                return text + " " + string_ref_text(read_u16(at + 1));
            if (op == Op::OPEN_BUILTIN_CALL) return text + " " + builtin_text(read_u16(at + 1));
            if (op == Op::OPEN_INTRINSIC_CALL) return text + " " + intrinsic_text(read_u16(at + 1));
            return text + " " + std::to_string(read_u16(at + 1));
        case OperandFormat::I16: return text + " " + std::to_string(read_i16(at + 1));
        case OperandFormat::I32: return text + " " + std::to_string(read_i32(at + 1));
        case OperandFormat::REL16: return text + " " + target_text(code_target(address));
        case OperandFormat::KIND: return text + " " + named_or_number(kind_names, at[1]);
        case OperandFormat::KIND_OFF:
            return text + " " + named_or_number(kind_names, at[1]) + ", " +
                   std::to_string(read_u16(at + 2));
        case OperandFormat::CALLABLE:
            text += " " + named_or_number(tag_names, at[1]);
            if (at[1] == TAG_CODE_REF) return text + " " + target_text(code_target(address));
            if (at[1] == TAG_BUILTIN_REF) return text + " " + builtin_text(read_i16(at + 2));
            if (at[1] == TAG_INTRINSIC_REF) return text + " " + intrinsic_text(read_i16(at + 2));
            return text;
    }
    return text;
}

// Walks the image from 0 to its end, each turn printing one statement and moving past its bytes.
// The order of the branches matters: the names block and the pool are tested before the claims, as
// each prints as one statement whatever lies inside.
void Disassembler::emit_image(std::vector<Statement>& out) const {
    const int64_t size = static_cast<int64_t>(image_.size());
    const bool empty_names = names_valid_ && names_.empty();
    int64_t at = 0;
    for (;;) {
        // An empty names block takes no bytes, so the directive is printed and the walk goes on at
        // the same address.
        if (empty_names && at == names_offset_) out.push_back({at, {}, ".names"});
        const auto label = labels_.find(at);
        if (label != labels_.end()) out.push_back({at, {}, label->second + ":", true});
        // Tested after the label, so that a label at the very end of the image is still printed.
        if (at >= size) break;
        if (names_valid_ && !empty_names && at == names_offset_) {
            out.push_back({at, image_.subspan(at, names_end_ - at), ".names"});
            at = names_end_;
        } else if (pool_ && at == pool_start_) {
            out.push_back({at, image_.subspan(at), ".strings"});
            at = size;
        } else if (claim_[at] == Claim::CODE) {
            out.push_back({at, image_.subspan(at, length_[at]), instruction_text(at)});
            at += length_[at];
        } else if (claim_[at] == Claim::STRING_START) {
            int64_t end = at;
            while (image_[end] != 0) ++end;
            out.push_back({at, image_.subspan(at, end + 1 - at),
                           ".string " + quote(image_.subspan(at, end - at))});
            at = end + 1;
        } else {
            int64_t end = at + 1;
            // A data line also stops at a label or an empty names block, since both must fall
            // between two statements.
            while (end < size && end - at < DATA_PER_LINE && claim_[end] == Claim::FREE &&
                   !labels_.count(end) && !(names_valid_ && end == names_offset_))
                ++end;
            out.push_back(
                {at, image_.subspan(at, end - at), data_text(image_.subspan(at, end - at))});
            at = end;
        }
    }
}

std::vector<Statement> Disassembler::run() {
    read_layout();
    find_names();
    find_code();
    find_strings();
    if (literals_) find_pool();
    // An empty names block still needs a place between two statements.
    if (names_valid_ && names_.empty()) {
        // Cleared for the test because boundary() accepts the names offset whenever the flag is
        // set. If the offset falls inside an instruction or string the flag stays off, and the
        // header gives .names_offset as a number.
        names_valid_ = false;
        names_valid_ = boundary(names_offset_);
    }
    name_labels();

    std::vector<Statement> out;
    char header[160];
    std::snprintf(header, sizeof header,
                  "; entry %u, code_size %u, names_offset %u, pgm_total %u, globals_size %u",
                  entry_, code_size_, names_offset_, pgm_total_, globals_);
    out.push_back({-1, {}, header});
    if (globals_) out.push_back({-1, {}, ".globals " + std::to_string(globals_)});
    if (entry_ || labels_.count(entry_)) out.push_back({-1, {}, ".entry " + target_text(entry_)});
    // The size, like the program count below, is written only when the header disagrees with what
    // was found, as in a file that ends early.
    if (code_size_ != image_.size())
        out.push_back({-1, {}, ".code_size " + std::to_string(code_size_)});
    if (pgm_total_ != offsets_.size())
        out.push_back({-1, {}, ".pgm_total " + std::to_string(pgm_total_)});
    if (!names_valid_) out.push_back({-1, {}, ".names_offset " + std::to_string(names_offset_)});
    for (size_t k = 0; k < offsets_.size(); ++k) {
        // Without a valid names block names_ may be empty, so a program is given by its offset
        // alone.
        out.push_back({-1,
                       {},
                       names_valid_
                           ? ".program " + quote(names_[k]) + " " + target_text(offsets_[k])
                           : ".offset " + target_text(offsets_[k])});
    }
    emit_image(out);
    if (!tail_.empty()) {
        out.push_back({-1, {}, ".tail"});
        for (size_t i = 0; i < tail_.size(); i += DATA_PER_LINE) {
            const auto line = tail_.subspan(i, std::min<size_t>(DATA_PER_LINE, tail_.size() - i));
            out.push_back({-1, line, data_text(line)});
        }
    }
    return out;
}

// The addresses here count from the start of the file, header included, unlike those of decoded
// statements.
std::vector<Statement> raw_statements(std::span<const uint8_t> file) {
    std::vector<Statement> out{{-1, {}, ".raw"}};
    for (size_t i = 0; i < file.size(); i += DATA_PER_LINE) {
        const auto line = file.subspan(i, std::min<size_t>(DATA_PER_LINE, file.size() - i));
        out.push_back({static_cast<int64_t>(i), line, data_text(line)});
    }
    return out;
}

// Labels start in the first column and everything else is indented by four spaces.
std::string source_text(const std::vector<Statement>& statements) {
    std::string text;
    for (const Statement& s : statements) text += (s.label ? "" : "    ") + s.text + "\n";
    return text;
}

std::vector<Statement> statements(std::span<const uint8_t> file, bool pool_literals) {
    // The header fields are read without further checks, so shorter files must not reach the
    // decoder.
    if (file.size() < static_cast<size_t>(CODE_HEADER_SIZE)) return raw_statements(file);
    std::vector<Statement> decoded = Disassembler(file, pool_literals).run();
    // The round trip is the contract: should the decoded form miss, the bytes stand as they are.
    const AsmOutput check = assemble(source_text(decoded));
    // The comparison covers both lengths, so a missing or extra byte at the end counts as a
    // difference too.
    if (!check.ok() || !std::equal(check.file.begin(), check.file.end(), file.begin(), file.end()))
        return raw_statements(file);
    return decoded;
}

}  // namespace

std::string disassemble(std::span<const uint8_t> file) {
    return source_text(statements(file, true));
}

// Asks for no literal pool, so every string keeps its own line with address and bytes.
std::string disassemble_listing(std::span<const uint8_t> file) {
    std::string text;
    for (const Statement& s : statements(file, false)) {
        char column[16] = "";
        if (s.address >= 0)
            std::snprintf(column, sizeof column, "%04X", static_cast<unsigned>(s.address));
        std::string bytes;
        for (size_t i = 0; i < s.bytes.size() && i < DATA_PER_LINE; ++i) {
            char digits[4];
            std::snprintf(digits, sizeof digits, "%02X ", s.bytes[i]);
            bytes += digits;
        }
        // Eight bytes take 24 characters and the two dots fill the column to its 26, so long
        // statements still line up.
        if (s.bytes.size() > DATA_PER_LINE) bytes += "..";
        char line[64];
        std::snprintf(line, sizeof line, "%-6s%-26s", column, bytes.c_str());
        text += line;
        text += (s.label ? "" : "    ") + s.text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        text += "\n";
    }
    return text;
}

}  // namespace ko
