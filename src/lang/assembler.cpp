/*
 * Turns assembly source into the bytes of a program file in two passes, because an operand may
 * refer to a label or string that comes later. The first pass parses each line into items whose
 * fields have fixed widths but may still hold label names or string indexes. Placement then walks
 * the items in source order to give them addresses, and encoding resolves the fields against those
 * addresses. The output is a five-word header, the code image, a table of program offsets and
 * finally the tail. A raw source skips placement and the header, and yields just its data bytes.
 * Errors are gathered with their lines instead of stopping the work, so one run can report many.
 */
#include "lang/assembler.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "lang/instruction.h"

namespace ko {

namespace {

// Addresses and sizes are stored in 16-bit words. At 65535 bytes the image size itself still fits
// its header word, while 65536 would be written as 0.
constexpr int64_t IMAGE_LIMIT = 65535;
constexpr NamedValue truth_names[] = {{"FALSE", 0}, {"TRUE", 1}};

// There is no kind for comments or commas: the tokenizer drops both, so operands are simply
// consecutive tokens.
enum class TokenKind { WORD, NUMBER, STRING, COLON, BAR };

// For NUMBER the text is the number as it was written, sign and prefix included, so that error
// messages can quote it.
struct Token {
    TokenKind kind = TokenKind::WORD;
    std::string text;  // WORD: the word; STRING: the decoded bytes
    int64_t number = 0;
    bool sign = false;  // NUMBER written with '+' or '-'
};

// One run of bytes in the output, fixed or worked out once the labels are placed.
struct Field {
    enum class How {
        VALUE,     // the number itself
        TARGET,    // a rel16: the label (or the offset in `value`) less the byte before it
        DISTANCE,  // the code size less the label's (or pool string's) address
        ADDRESS,   // the label's address, or `value`
    };
    // The default makes an untouched field a plain number. An entry point that the source leaves
    // out therefore resolves to 0 with no label lookup.
    How how = How::VALUE;
    int width = 1;
    int64_t value = 0;
    std::string label;
    // An index into the string pool, or -1 for none. An index is kept because the string's address
    // is unknown until all lines have been parsed.
    int pool = -1;
    int line = 0;  // where a label is used, for its error
};

// The field is complete as built and needs no label or address. Callers check the range first,
// since encoding just keeps the low bytes.
Field immediate(int64_t value, int width = 1) {
    Field field;
    field.width = width;
    field.value = value;
    return field;
}

// Items stay in source order, and that order is the layout of the image. LABEL and POSITION take
// no bytes but record the address reached; NAMES and STRINGS mark where those blocks go.
struct Item {
    enum class Kind { CODE, LABEL, NAMES, STRINGS, POSITION };
    Kind kind = Kind::CODE;
    SourcePosition position;  // POSITION: its offset is placed with the item
    int line = 0;
    // Tail bytes follow the program table, outside the image, so placement skips them and they do
    // not count towards its size.
    bool tail = false;
    std::vector<Field> fields;
    std::string label;
    // The image offset of the item's first byte, set by place(). It stays 0 for tail items and in
    // a raw file, whose fields do not depend on where they lie.
    int64_t address = 0;
};

// One row of the program table. An entry made by .offset has no name: it gets an offset word in
// the table but adds nothing to the names block.
struct ProgramEntry {
    std::optional<std::string> name;
    Field offset;
};

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold for bytes above 127.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// The word is folded to upper case and the table's names are not, so an entry can match only if
// the table spells it in capitals.
std::optional<uint8_t> named_value(std::span<const NamedValue> table, std::string_view word) {
    const std::string key = upper(word);
    for (const NamedValue& entry : table)
        if (key == entry.name) return entry.value;
    return std::nullopt;
}

// The index in op_info is the opcode byte itself. Bytes without a mnemonic are skipped, since
// comparing a string with a null pointer is undefined; such a byte can still be written with
// .byte.
std::optional<uint8_t> opcode_named(std::string_view word) {
    const std::string key = upper(word);
    for (int byte = 0; byte < 256; ++byte)
        if (op_info[byte].mnemonic && key == op_info[byte].mnemonic)
            return static_cast<uint8_t>(byte);
    return std::nullopt;
}

// One object assembles one source: the counters, tables and flags start fresh and are not reset by
// run(), so a second source needs a new object.
class Assembler {
public:
    AsmOutput run(std::string_view source);

private:
    // Parsing: one line into items, tables and header settings.
    void parse_line(std::string_view text);
    bool tokenize(std::string_view text, std::vector<Token>& tokens);
    bool read_string(std::string_view text, size_t& i, Token& token);
    bool read_number(std::string_view text, size_t& i, Token& token);
    void parse_directive(const std::string& name);
    void parse_instruction(uint8_t opcode);

    // Operand readers over tokens_[next_...]; each reports its own error and returns false.
    const Token* take();
    bool take_number(int64_t min, int64_t max, int64_t& out);
    bool check_range(const Token& token, int64_t min, int64_t max);
    bool take_named(std::span<const NamedValue> table, const char* what, uint8_t& out);
    bool take_mask(uint8_t& out);
    bool take_target(Field& field);
    bool take_address(Field& field);
    bool take_string_ref(Field& field);
    bool take_builtin(int64_t min, int64_t max, Field& field);
    bool take_intrinsic(int64_t min, int64_t max, Field& field);
    bool take_data(int width);
    bool at_end() const { return next_ == tokens_.size(); }
    bool expect_end();

    void add_code(std::vector<Field> fields);
    // For errors found while parsing, when line_ is the line at hand. Placing and encoding run
    // after line_ has reached the last line, so they must pass a saved line to error_at.
    void error(std::string message) { errors_.push_back({line_, std::move(message)}); }
    void error_at(int line, std::string message) { errors_.push_back({line, std::move(message)}); }

    // Placing and writing.
    void place();
    std::optional<int64_t> label_address(const Field& field);
    int64_t resolve(const Field& field, int64_t operand_address);
    void encode(const Item& item, std::vector<uint8_t>& out);
    void put_names(std::vector<uint8_t>& out) const;
    void put_strings(std::vector<uint8_t>& out) const;

    int line_ = 0;
    std::vector<Token> tokens_;
    // Index of the next unread token. The operand readers move it forward, so their order of calls
    // is the order of operands on the line.
    size_t next_ = 0;
    // Set by a label, a directive or a mnemonic but not by blank or comment lines, so comments may
    // stand before .raw.
    bool statement_seen_ = false;

    std::vector<Item> items_;
    std::vector<ProgramEntry> programs_;
    // Holds each distinct string once. The order of first use is also the order in which the
    // strings are written.
    std::vector<std::string> pool_;
    // Filled while parsing, to catch duplicates at once. Addresses are kept apart in
    // label_addresses_, which is empty until place() runs.
    std::set<std::string> labels_;
    std::map<std::string, int64_t> label_addresses_;
    // Runs parallel to pool_: element i is the address of string i.
    std::vector<int64_t> pool_addresses_;
    int64_t names_address_ = 0;
    int64_t image_size_ = 0;

    bool raw_ = false;
    bool in_tail_ = false;
    bool names_placed_ = false;
    bool strings_placed_ = false;
    Field entry_;
    int64_t globals_ = 0;
    // An explicit value replaces the measured image size in the header and in string distances. It
    // does not pad or cut the image.
    std::optional<int64_t> code_size_;
    std::optional<int64_t> pgm_total_;
    std::optional<Field> names_offset_;
    std::vector<AsmError> errors_;
};

// Returns -1 for anything that is not a hex digit, so callers can test and convert with the same
// function.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The dot counts as a word character so that a directive such as .byte is read as one word. Digits
// count too, which makes 12ab one bad number instead of a number and a word.
bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// A quoted string from text[i], which is the opening quote; i ends past the closing one.
bool Assembler::read_string(std::string_view text, size_t& i, Token& token) {
    token = {TokenKind::STRING, ""};
    ++i;
    for (;;) {
        if (i >= text.size()) {
            error("unterminated string");
            return false;
        }
        char c = text[i++];
        if (c == '"') return true;
        // A backslash that ends the line is kept as itself here; the next turn of the loop then
        // reports the unterminated string.
        if (c == '\\' && i < text.size()) {
            const char e = text[i++];
            switch (e) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case '0': c = '\0'; break;
                case '\\':
                case '"': c = e; break;
                case 'x': {
                    int value = 0;
                    int digits = 0;
                    // Takes at most two digits, so \x414 is the byte 0x41 followed by the
                    // character 4. One digit is enough when the next character is not hex: \x4g is
                    // the byte 4, then g.
                    for (; digits < 2 && i < text.size() && hex_digit(text[i]) >= 0; ++digits)
                        value = value * 16 + hex_digit(text[i++]);
                    if (digits == 0) {
                        error("bad \\x escape");
                        return false;
                    }
                    c = static_cast<char>(value);
                    break;
                }
                default: error(std::string("unknown escape \\") + e); return false;
            }
        }
        token.text += c;
    }
}

// A number from text[i]: an optional sign, then decimal digits or 0x and hex digits.
bool Assembler::read_number(std::string_view text, size_t& i, Token& token) {
    token = {TokenKind::NUMBER, ""};
    const size_t start = i;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-') {
        // The sign is remembered apart from the value because a jump operand means different
        // things with and without one: +5 is a displacement, 5 is an offset in the image.
        token.sign = true;
        ++i;
    }
    int base = 10;
    if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") {
        base = 16;
        i += 2;
    }
    int64_t value = 0;
    const size_t first_digit = i;
    for (; i < text.size() && word_char(text[i]); ++i) {
        const int digit = hex_digit(text[i]);
        // A hex letter in a decimal number has a digit value of 10 or more and fails the base
        // test; an underscore or a dot gives -1 and fails the first one.
        if (digit < 0 || digit >= base) {
            error("bad number " + std::string(text.substr(start, i + 1 - start)));
            return false;
        }
        // Anything this large is out of every range; stop growing before it overflows.
        if (value < (int64_t{1} << 40)) value = value * base + digit;
    }
    token.text = std::string(text.substr(start, i - start));
    // Catches a bare prefix: 0x has used up its characters without giving a digit.
    if (i == first_digit) {
        error("bad number " + token.text);
        return false;
    }
    token.number = negative ? -value : value;
    return true;
}

// Appends the line's tokens to the vector. On false an error has been reported and the tokens read
// so far remain, so the caller must drop the line.
bool Assembler::tokenize(std::string_view text, std::vector<Token>& tokens) {
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const bool digit_next =
            i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        Token token;
        if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
            ++i;
            continue;
        }
        // A semicolon starts a comment that runs to the end of the line. One inside quotes does
        // not get here, because read_string consumes the whole string.
        if (c == ';') break;
        if (c == ':' || c == '|') {
            token = {c == ':' ? TokenKind::COLON : TokenKind::BAR, std::string(1, c)};
            ++i;
        } else if (c == '"') {
            if (!read_string(text, i, token)) return false;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '+' || c == '-') && digit_next)) {
            if (!read_number(text, i, token)) return false;
        } else if (word_char(c)) {
            const size_t start = i;
            while (i < text.size() && word_char(text[i])) ++i;
            token = {TokenKind::WORD, std::string(text.substr(start, i - start))};
        } else {
            error(std::string("unexpected character '") + c + "'");
            return false;
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// Returns null after reporting a missing operand, so callers just give up. The pointer leads into
// tokens_ and holds until the next line clears it.
const Token* Assembler::take() {
    if (at_end()) {
        error("missing operand");
        return nullptr;
    }
    return &tokens_[next_++];
}

// Run after the last operand and before anything is stored, so a statement with surplus operands
// leaves no item behind.
bool Assembler::expect_end() {
    if (at_end()) return true;
    error("unexpected '" + tokens_[next_].text + "'");
    return false;
}

bool Assembler::check_range(const Token& token, int64_t min, int64_t max) {
    if (token.number >= min && token.number <= max) return true;
    error("operand out of range: " + token.text);
    return false;
}

bool Assembler::take_number(int64_t min, int64_t max, int64_t& out) {
    const Token* token = take();
    if (!token) return false;
    if (token->kind != TokenKind::NUMBER) {
        error("expected a number, not '" + token->text + "'");
        return false;
    }
    if (!check_range(*token, min, max)) return false;
    out = token->number;
    return true;
}

// A number from 0 to 255 is accepted in place of a name, even when the table has no entry with
// that value. The text in what serves the error message alone.
bool Assembler::take_named(std::span<const NamedValue> table, const char* what, uint8_t& out) {
    const Token* token = take();
    if (!token) return false;
    if (token->kind == TokenKind::NUMBER) {
        if (!check_range(*token, 0, 255)) return false;
        out = static_cast<uint8_t>(token->number);
        return true;
    }
    if (token->kind == TokenKind::WORD) {
        if (const auto value = named_value(table, token->text)) {
            out = *value;
            return true;
        }
    }
    error(std::string("unknown ") + what + " '" + token->text + "'");
    return false;
}

// Joins terms separated by bars with a bitwise or, so 3|4 gives 7. After a bar another term is
// required, and a line that ends there gets the missing operand error.
bool Assembler::take_mask(uint8_t& out) {
    out = 0;
    for (;;) {
        uint8_t term = 0;
        if (!take_named(tag_names, "type", term)) return false;
        out |= term;
        if (at_end() || tokens_[next_].kind != TokenKind::BAR) return true;
        ++next_;
    }
}

// A word or an unsigned number names a place in the image and is turned into a displacement later.
// A signed number already is the displacement and is written unchanged.
bool Assembler::take_target(Field& field) {
    const Token* token = take();
    if (!token) return false;
    field.width = 2;
    field.line = line_;
    if (token->kind == TokenKind::WORD) {
        field.how = Field::How::TARGET;
        field.label = token->text;
        return true;
    }
    if (token->kind != TokenKind::NUMBER) {
        error("expected a label or number, not '" + token->text + "'");
        return false;
    }
    if (token->sign) {
        // The upper bound is 65535 and not 32767 because the same 16 bits may be written unsigned:
        // -2 and +65534 both give the bytes FE FF.
        if (!check_range(*token, -32768, 65535)) return false;
        field.how = Field::How::VALUE;
    } else {
        if (!check_range(*token, 0, 65535)) return false;
        field.how = Field::How::TARGET;
    }
    field.value = token->number;
    return true;
}

// The result is an absolute image offset. Unlike take_target, a signed number has no special
// meaning here, and a negative one is out of range.
bool Assembler::take_address(Field& field) {
    const Token* token = take();
    if (!token) return false;
    field.how = Field::How::ADDRESS;
    field.width = 2;
    field.line = line_;
    if (token->kind == TokenKind::WORD) {
        field.label = token->text;
        return true;
    }
    if (token->kind != TokenKind::NUMBER) {
        error("expected a label or number, not '" + token->text + "'");
        return false;
    }
    if (!check_range(*token, 0, 65535)) return false;
    field.value = token->number;
    return true;
}

// Gives a quoted string a place in the pool, or refers to a label where the source has laid out
// the text itself. Both become distances from the end of the code; a plain number is written as it
// stands.
bool Assembler::take_string_ref(Field& field) {
    const Token* token = take();
    if (!token) return false;
    field.width = 2;
    field.line = line_;
    switch (token->kind) {
        case TokenKind::STRING: {
            field.how = Field::How::DISTANCE;
            // Equal strings share one pool entry. Since a string is added only when this search
            // fails, at most one entry can match.
            for (size_t i = 0; i < pool_.size(); ++i)
                if (pool_[i] == token->text) field.pool = static_cast<int>(i);
            if (field.pool < 0) {
                field.pool = static_cast<int>(pool_.size());
                pool_.push_back(token->text);
            }
            return true;
        }
        case TokenKind::WORD:
            field.how = Field::How::DISTANCE;
            field.label = token->text;
            return true;
        // The field keeps its default of VALUE, so the number is taken as a finished distance and
        // is not measured from the code size again.
        case TokenKind::NUMBER:
            if (!check_range(*token, 0, 65535)) return false;
            field.value = token->number;
            return true;
        default:
            error("expected a string, label or number, not '" + token->text + "'");
            return false;
    }
}

// A quoted name is looked up and its id stored without the range test; min and max apply to a
// numeric operand, and differ between callers.
bool Assembler::take_builtin(int64_t min, int64_t max, Field& field) {
    const Token* token = take();
    if (!token) return false;
    field.width = 2;
    if (token->kind == TokenKind::STRING) {
        const int id = builtin_ref_id(token->text);
        if (id < 0) {
            error("unknown builtin or command \"" + token->text + "\"");
            return false;
        }
        field.value = id;
        return true;
    }
    if (token->kind != TokenKind::NUMBER) {
        error("expected a builtin or command name or a number, not '" + token->text + "'");
        return false;
    }
    if (!check_range(*token, min, max)) return false;
    field.value = token->number;
    return true;
}

// Looks at the next token before taking it, so that anything but a word goes to take_number with
// its own messages for missing and wrong operands.
bool Assembler::take_intrinsic(int64_t min, int64_t max, Field& field) {
    field.width = 2;
    if (!at_end() && tokens_[next_].kind == TokenKind::WORD) {
        const Token& token = tokens_[next_++];
        const auto value = named_value(intrinsic_names, token.text);
        if (!value) {
            error("unknown intrinsic '" + token.text + "'");
            return false;
        }
        field.value = *value;
        return true;
    }
    return take_number(min, max, field.value);
}

// Reads operands to the end of the line and adds them as one item, or adds nothing if one is
// wrong. A string is accepted for bytes and gets no terminating NUL, unlike with .string.
bool Assembler::take_data(int width) {
    std::vector<Field> fields;
    // The range covers both signed and unsigned readings of the width: -1 and 255 give the same
    // byte FF.
    const int64_t min = width == 1 ? -128 : -32768;
    const int64_t max = width == 1 ? 255 : 65535;
    if (at_end()) {
        error("missing operand");
        return false;
    }
    while (!at_end()) {
        const Token& token = tokens_[next_++];
        if (token.kind == TokenKind::NUMBER) {
            if (!check_range(token, min, max)) return false;
            fields.push_back(immediate(token.number, width));
        } else if (token.kind == TokenKind::STRING && width == 1) {
            // A label is refused in a raw file because no addresses are worked out there. With
            // that rule a raw file's fields are all plain values.
            for (const char c : token.text) fields.push_back(immediate(static_cast<uint8_t>(c)));
        } else if (token.kind == TokenKind::WORD && width == 2 && !raw_) {
            Field field;
            field.how = Field::How::ADDRESS;
            field.width = 2;
            field.label = token.text;
            field.line = line_;
            fields.push_back(field);
        } else {
            error("unexpected '" + token.text + "'");
            return false;
        }
    }
    add_code(std::move(fields));
    return true;
}

// Stamps the item with the current line and section, so .tail affects the statements after it and
// not those before.
void Assembler::add_code(std::vector<Field> fields) {
    Item item;
    item.line = line_;
    item.tail = in_tail_;
    item.fields = std::move(fields);
    items_.push_back(std::move(item));
}

// The opcode's format selects the operand readers, and for some opcodes a named form is accepted
// as well. The item is added only when the operands were read and nothing is left over.
void Assembler::parse_instruction(uint8_t opcode) {
    const OpInfo& info = op_info[opcode];
    const Op op = static_cast<Op>(opcode);
    std::vector<Field> fields{immediate(opcode)};
    Field operand;
    uint8_t byte = 0;
    bool ok = true;
    switch (info.format) {
        case OperandFormat::NONE: break;
        case OperandFormat::U8:
            operand.width = 1;
            if (op == Op::TYPE_CHECK) {
                ok = take_mask(byte);
                operand.value = byte;
            } else if (op == Op::BOOL_CONST && !at_end() &&
                       tokens_[next_].kind == TokenKind::WORD) {
                ok = take_named(truth_names, "truth value", byte);
                operand.value = byte;
            } else {
                ok = take_number(0, 255, operand.value);
            }
            fields.push_back(operand);
            break;
        case OperandFormat::U16:
            operand.width = 2;
            if (op == Op::STRING_CONST || op == Op::OPEN_NAME_CALL) {
                ok = take_string_ref(operand);
            } else if (op == Op::OPEN_BUILTIN_CALL) {
                ok = take_builtin(0, 65535, operand);
            } else if (op == Op::OPEN_INTRINSIC_CALL) {
                ok = take_intrinsic(0, 65535, operand);
            } else {
                ok = take_number(0, 65535, operand.value);
            }
            fields.push_back(operand);
            break;
        case OperandFormat::I16:
            operand.width = 2;
            ok = take_number(-32768, 65535, operand.value);
            fields.push_back(operand);
            break;
        case OperandFormat::I32:
            operand.width = 4;
            // Spans the signed minimum to the unsigned maximum of 32 bits, so -1 and 4294967295
            // are both accepted and both encode as four FF bytes.
            ok = take_number(-(int64_t{1} << 31), (int64_t{1} << 32) - 1, operand.value);
            fields.push_back(operand);
            break;
        case OperandFormat::REL16:
            ok = take_target(operand);
            fields.push_back(operand);
            break;
        case OperandFormat::KIND:
        case OperandFormat::KIND_OFF:
            // Both formats begin with the kind byte; KIND_OFF adds a 16-bit offset after it, so
            // the instruction is two or four bytes long.
            ok = take_named(kind_names, "storage kind", byte);
            fields.push_back(immediate(byte));
            if (ok && info.format == OperandFormat::KIND_OFF) {
                operand.width = 2;
                ok = take_number(0, 65535, operand.value);
                fields.push_back(operand);
            }
            break;
        case OperandFormat::CALLABLE:
            ok = take_named(tag_names, "callable kind", byte);
            fields.push_back(immediate(byte));
            if (!ok) break;
            // The payload is an i16, also written unsigned.
            if (byte == TAG_CODE_REF) {
                ok = take_target(operand);
            } else if (byte == TAG_BUILTIN_REF) {
                ok = take_builtin(-32768, 65535, operand);
            } else if (byte == TAG_INTRINSIC_REF) {
                ok = take_intrinsic(-32768, 65535, operand);
            } else {
                // Any other tag has no payload, so the instruction ends after the tag byte and an
                // operand written there is reported as unexpected.
                break;
            }
            fields.push_back(operand);
            break;
    }
    if (ok && expect_end()) add_code(std::move(fields));
}

// The order of the tests carries rules: the data directives come first because they are valid
// everywhere, then .raw, and the raw_ check turns away all the others.
void Assembler::parse_directive(const std::string& name) {
    // Read before the flag is set, since this directive itself counts as a statement.
    const bool first = !statement_seen_;
    statement_seen_ = true;
    if (name == ".byte") {
        take_data(1);
        return;
    }
    if (name == ".word") {
        take_data(2);
        return;
    }
    if (name == ".string") {
        const Token* token = take();
        if (!token) return;
        if (token->kind != TokenKind::STRING) {
            error("expected a string, not '" + token->text + "'");
            return;
        }
        std::vector<Field> fields;
        for (const char c : token->text) fields.push_back(immediate(static_cast<uint8_t>(c)));
        // The terminator is added after whatever the string holds, so an empty string gives a
        // single zero byte.
        fields.push_back(immediate(0));
        if (expect_end()) add_code(std::move(fields));
        return;
    }
    if (name == ".raw") {
        if (!first) {
            error(".raw must be the first statement");
            return;
        }
        raw_ = true;
        expect_end();
        return;
    }
    if (raw_) {
        error("only .byte, .word and .string in a raw file");
        return;
    }
    if (name == ".tail") {
        if (in_tail_) error("second .tail");
        in_tail_ = true;
        expect_end();
        return;
    }
    if (name == ".names" || name == ".strings") {
        // A reference, so that the one branch below serves both directives and still sets the
        // right flag. The flag keeps the block from being placed twice or added again at the end.
        bool& placed = name == ".names" ? names_placed_ : strings_placed_;
        if (in_tail_) {
            error(name + " after .tail");
        } else if (placed) {
            error("second " + name);
        } else if (expect_end()) {
            placed = true;
            Item item;
            item.kind = name == ".names" ? Item::Kind::NAMES : Item::Kind::STRINGS;
            item.line = line_;
            items_.push_back(std::move(item));
        }
        return;
    }
    if (name == ".pos") {
        int64_t line = 0;
        int64_t column = 0;
        if (in_tail_) {
            error(".pos after .tail");
        } else if (take_number(0, 65535, line) && take_number(0, 65535, column) && expect_end()) {
            Item item;
            item.kind = Item::Kind::POSITION;
            item.line = line_;
            // The offset is a placeholder until place() reaches this item; the casts lose nothing
            // because both numbers were checked against 65535.
            item.position = {0, static_cast<uint16_t>(line), static_cast<uint16_t>(column)};
            items_.push_back(std::move(item));
        }
        return;
    }
    if (name == ".entry") {
        if (take_address(entry_)) expect_end();
        return;
    }
    if (name == ".names_offset") {
        Field field;
        if (take_address(field) && expect_end()) names_offset_ = field;
        return;
    }
    if (name == ".globals" || name == ".code_size" || name == ".pgm_total") {
        int64_t value = 0;
        if (!take_number(0, 65535, value) || !expect_end()) return;
        // A repeated setting replaces the earlier one without an error.
        if (name == ".globals") globals_ = value;
        if (name == ".code_size") code_size_ = value;
        if (name == ".pgm_total") pgm_total_ = value;
        return;
    }
    if (name == ".program" || name == ".offset") {
        ProgramEntry entry;
        if (name == ".program") {
            const Token* token = take();
            if (!token) return;
            if (token->kind != TokenKind::STRING) {
                error("expected a program name in quotes, not '" + token->text + "'");
                return;
            }
            entry.name = token->text;
        }
        // Entries keep their source order, which fixes the order of both the offset table and the
        // names block.
        if (take_address(entry.offset) && expect_end()) programs_.push_back(std::move(entry));
        return;
    }
    error("unknown directive '" + name + "'");
}

// Handles any number of labels followed by at most one directive or instruction. A line that does
// not tokenize is dropped whole, so no half-read statement is assembled.
void Assembler::parse_line(std::string_view text) {
    tokens_.clear();
    next_ = 0;
    if (!tokenize(text, tokens_)) return;
    // Needs two tokens in hand, a word and a colon, before it treats the word as a label. Labels
    // keep their case, while mnemonics are matched without regard to it.
    while (next_ + 1 < tokens_.size() && tokens_[next_].kind == TokenKind::WORD &&
           tokens_[next_ + 1].kind == TokenKind::COLON) {
        const std::string& label = tokens_[next_].text;
        next_ += 2;
        statement_seen_ = true;
        if (raw_ || in_tail_) {
            error(std::string("no labels ") + (raw_ ? "in a raw file" : "after .tail"));
            return;
        }
        // Words with a leading dot are kept for directives.
        if (label[0] == '.') {
            error("a label cannot start with '.': " + label);
            return;
        }
        if (!labels_.insert(label).second) {
            error("duplicate label '" + label + "'");
            // Goes on with the rest of the line, so errors in the statement after a duplicate
            // label are reported too.
            continue;
        }
        Item item;
        item.kind = Item::Kind::LABEL;
        item.line = line_;
        item.label = label;
        items_.push_back(std::move(item));
    }
    if (at_end()) return;
    const Token& head = tokens_[next_++];
    if (head.kind != TokenKind::WORD) {
        error("expected a mnemonic or directive, not '" + head.text + "'");
        return;
    }
    if (head.text[0] == '.') {
        parse_directive(head.text);
        return;
    }
    statement_seen_ = true;
    const auto opcode = opcode_named(head.text);
    if (!opcode) {
        error("unknown mnemonic '" + head.text + "'");
    } else if (raw_ || in_tail_) {
        error(std::string("no instructions ") + (raw_ ? "in a raw file" : "after .tail"));
    } else {
        parse_instruction(*opcode);
    }
}

// Needs all lines parsed: the names and string blocks may be placed before the programs and
// strings that fill them appear in the source. Field widths are already fixed, so addresses follow
// without knowing a single operand value.
void Assembler::place() {
    int64_t address = 0;
    // Limits the size error to the first item that crosses the line; each later item would
    // otherwise repeat it.
    bool over = false;
    auto advance = [&](int64_t size, int line) {
        address += size;
        if (address > IMAGE_LIMIT && !over) {
            over = true;
            error_at(line, "code image over 65535 bytes");
        }
    };
    int64_t names_size = 0;
    for (const ProgramEntry& entry : programs_)
        if (entry.name) names_size += static_cast<int64_t>(entry.name->size()) + 1;
    auto place_names = [&](int line) {
        names_address_ = address;
        advance(names_size, line);
    };
    auto place_strings = [&](int line) {
        for (const std::string& text : pool_) {
            // Recorded before advancing, so the address is that of the string's first byte.
            // Running through the pool in order keeps the two vectors parallel.
            pool_addresses_.push_back(address);
            advance(static_cast<int64_t>(text.size()) + 1, line);
        }
    };
    for (Item& item : items_) {
        if (item.tail) continue;
        item.address = address;
        switch (item.kind) {
            case Item::Kind::LABEL: label_addresses_[item.label] = address; break;
            // The cast can only lose bits when the image is already over its limit, and that has
            // been reported.
            case Item::Kind::POSITION: item.position.offset = static_cast<uint16_t>(address); break;
            case Item::Kind::NAMES: place_names(item.line); break;
            case Item::Kind::STRINGS: place_strings(item.line); break;
            case Item::Kind::CODE:
                for (const Field& field : item.fields) advance(field.width, item.line);
                break;
        }
    }
    // Blocks the source did not place go to the end of the image, names before strings. The run()
    // function must write them in the same order, or the recorded addresses would be wrong.
    if (!names_placed_) place_names(line_);
    if (!strings_placed_) place_strings(line_);
    image_size_ = address;
}

// Reports the line of use, so each use of an undefined label gets its own error.
std::optional<int64_t> Assembler::label_address(const Field& field) {
    const auto it = label_addresses_.find(field.label);
    if (it != label_addresses_.end()) return it->second;
    error_at(field.line, "unknown label '" + field.label + "'");
    return std::nullopt;
}

// operand_address: where the field's bytes go; a rel16 counts from the byte before them.
int64_t Assembler::resolve(const Field& field, int64_t operand_address) {
    // Fields without a label or pool string are settled here. This branch also keeps an empty
    // label from being looked up and reported as unknown.
    if (field.how == Field::How::VALUE || (field.label.empty() && field.pool < 0)) {
        if (field.how != Field::How::TARGET) return field.value;
        // An offset given as a number is converted like a label. With the operand at 5 the opcode
        // is at 4, so target 10 gives 6, and target 2 gives -2, masked to 65534.
        return (field.value - (operand_address - 1)) & 0xFFFF;
    }
    const std::optional<int64_t> address =
        field.pool >= 0 ? pool_addresses_[field.pool] : label_address(field);
    // The error has been reported and the output will be dropped; 0 merely lets encoding go on and
    // find further errors.
    if (!address) return 0;
    switch (field.how) {
        case Field::How::VALUE:
        case Field::How::ADDRESS: return *address;
        case Field::How::TARGET: return (*address - (operand_address - 1)) & 0xFFFF;
        case Field::How::DISTANCE: {
            // Counts back from the end of the code: in a 100-byte image a string at 90 has
            // distance 10, or 5 if .code_size says 95.
            const int64_t distance = code_size_.value_or(image_size_) - *address;
            if (distance < 0) error_at(field.line, "string lies past the end of the code image");
            return distance;
        }
    }
    return 0;
}

void Assembler::encode(const Item& item, std::vector<uint8_t>& out) {
    // Advances with the fields, because a relative operand depends on where its own bytes lie and
    // not just on where the instruction starts.
    int64_t address = item.address;
    for (const Field& field : item.fields) {
        const int64_t value = resolve(field, address);
        // Low byte first: 0x1234 in two bytes is 34 12. Negative values come out in two's
        // complement, so -2 is FE FF.
        for (int i = 0; i < field.width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        address += field.width;
    }
}

// The text and its terminating NUL.
void put_terminated(std::vector<uint8_t>& out, const std::string& text) {
    // Copies by size and not up to the first NUL, so a string with an embedded \0 is written whole
    // and matches the length that place() counted.
    out.insert(out.end(), text.c_str(), text.c_str() + text.size() + 1);
}

void Assembler::put_names(std::vector<uint8_t>& out) const {
    for (const ProgramEntry& entry : programs_)
        if (entry.name) put_terminated(out, *entry.name);
}

void Assembler::put_strings(std::vector<uint8_t>& out) const {
    for (const std::string& text : pool_) put_terminated(out, text);
}

// The order is fixed: parse all lines, place, then encode, since resolving a field needs the final
// addresses and image size.
AsmOutput Assembler::run(std::string_view source) {
    size_t start = 0;
    // The test is <= so that an empty source, or the empty piece after a final newline, still
    // counts as a line. It parses to nothing.
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        ++line_;
        parse_line(source.substr(start, end - start));
        start = end + 1;
    }
    AsmOutput output;
    std::vector<uint8_t>& file = output.file;
    auto put_word = [&](int64_t value) {
        file.push_back(static_cast<uint8_t>(value));
        file.push_back(static_cast<uint8_t>(value >> 8));
    };
    if (raw_) {
        // Items have no address here, which does no harm because raw fields are plain numbers.
        for (const Item& item : items_) encode(item, file);
    } else {
        place();
        // Built apart from the file, so that offsets count from the start of the image and not
        // from the header before it.
        std::vector<uint8_t> image;
        for (const Item& item : items_) {
            if (item.tail) continue;
            switch (item.kind) {
                case Item::Kind::LABEL: break;
                case Item::Kind::POSITION: output.positions.push_back(item.position); break;
                case Item::Kind::CODE: encode(item, image); break;
                case Item::Kind::NAMES: put_names(image); break;
                case Item::Kind::STRINGS: put_strings(image); break;
            }
        }
        // Mirrors the fallback in place(): same conditions, same order.
        if (!names_placed_) put_names(image);
        if (!strings_placed_) put_strings(image);

        // The header is five little-endian words, 10 bytes: entry, code size, names offset,
        // program count and globals. The address of 0 passed to resolve is unused, since none of
        // these fields is relative.
        put_word(resolve(entry_, 0));
        put_word(code_size_.value_or(static_cast<int64_t>(image.size())));
        put_word(names_offset_ ? resolve(*names_offset_, 0) : names_address_);
        // An explicit count changes this word alone; the table after the image still gets one word
        // for each entry.
        put_word(pgm_total_.value_or(static_cast<int64_t>(programs_.size())));
        put_word(globals_);
        file.insert(file.end(), image.begin(), image.end());
        for (const ProgramEntry& entry : programs_) put_word(resolve(entry.offset, 0));
        // The tail is written last, but its words may still name labels, because the image has
        // been placed by now.
        for (const Item& item : items_)
            if (item.tail) encode(item, file);
    }
    output.errors = std::move(errors_);
    // Encoding errors are found after all parsing errors, so they are merged by line. The stable
    // sort keeps errors on the same line in the order they were found.
    std::stable_sort(output.errors.begin(), output.errors.end(),
                     [](const AsmError& a, const AsmError& b) { return a.line < b.line; });
    // A failed run gives no bytes, as fields with errors were filled with zeros along the way.
    if (!output.ok()) output.file.clear();
    return output;
}

}  // namespace

AsmOutput assemble(std::string_view source) { return Assembler().run(source); }

}  // namespace ko
