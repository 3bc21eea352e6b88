// Source text to tokens. Names may hold hyphens between letters and digits (next-line,
// buffer-created-hook), so a minus that subtracts has spaces around it; "--" starts a comment.
#include <cctype>
#include <string>

#include "lang/compiler/syntax.h"

namespace ko::tarnc {
namespace {

// Turns source text into a token list in a single pass from left to right. lex hands the text to a
// Lexer, whose run skips blanks and comments, stamps a token with its position and lets lex_one
// choose a reader by the first character. The readers share one cursor, moved through advance, so
// that line and column stay in step with it. Errors go into the caller's list and reading carries
// on, so one pass can report several.
struct Keyword {
    const char* text;
    Tok kind;
};

// Compared with a whole name once lex_name has read it, so "end-mark" stays a name although it
// begins with "end". Case counts.
constexpr Keyword keywords[] = {
    {"program", Tok::PROGRAM}, {"external", Tok::EXTERNAL}, {"var", Tok::VAR},
    {"if", Tok::IF},           {"then", Tok::THEN},         {"elseif", Tok::ELSEIF},
    {"else", Tok::ELSE},       {"while", Tok::WHILE},       {"for", Tok::FOR},
    {"do", Tok::DO},           {"break", Tok::BREAK},       {"continue", Tok::CONTINUE},
    {"return", Tok::RETURN},   {"end", Tok::KW_END},        {"and", Tok::AND},
    {"or", Tok::OR},           {"not", Tok::NOT},           {"true", Tok::TRUE},
    {"false", Tok::FALSE},     {"void", Tok::VOID},
};

struct Symbol {
    const char* text;
    Tok kind;
};

// Longest first, so that "<=" wins over "<".
constexpr Symbol symbols[] = {
    {"..", Tok::CONCAT}, {"+=", Tok::PLUS_ASSIGN}, {"-=", Tok::MINUS_ASSIGN}, {"==", Tok::EQ},
    {"!=", Tok::NE},     {"<=", Tok::LE},          {">=", Tok::GE},           {"(", Tok::LPAREN},
    {")", Tok::RPAREN},  {",", Tok::COMMA},        {".", Tok::DOT},           {":", Tok::COLON},
    {"=", Tok::ASSIGN},  {"+", Tok::PLUS},         {"-", Tok::MINUS},         {"*", Tok::STAR},
    {"/", Tok::SLASH},   {"%", Tok::PERCENT},      {"#", Tok::HASH},          {"<", Tok::LT},
    {">", Tok::GT},      {"[", Tok::LBRACKET},     {"]", Tok::RBRACKET},
};

// The cast matters: std::isalpha is undefined for a negative char, which a byte above 127 can be.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Gives -1 for anything else, including the '\0' that peek returns past the end, so digit loops
// stop there.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Lexer {
public:
    // Holds a view and a reference, so the text and the error list must both outlive the Lexer.
    Lexer(std::string_view source, std::vector<CompileError>& errors)
        : source_(source), errors_(errors) {}

    // The closing token gets a position but no kind or text, and empty source yields just that
    // one. Each reader takes at least one character, which is what ends the loop.
    std::vector<Token> run() {
        std::vector<Token> tokens;
        for (;;) {
            skip_space_and_comments();
            Token token;
            token.line = line_;
            token.column = column();
            if (at_ >= source_.size()) {
                tokens.push_back(token);
                return tokens;
            }
            lex_one(token);
            tokens.push_back(std::move(token));
        }
    }

private:
    // Counts bytes from 1: a tab is one column, a two-byte UTF-8 character two.
    int column() const { return static_cast<int>(at_ - line_start_) + 1; }
    // A NUL byte in the source looks the same as the end, so loops that must tell them apart also
    // test at_ against the size.
    char peek(size_t ahead = 0) const {
        return at_ + ahead < source_.size() ? source_[at_ + ahead] : '\0';
    }
    // Needs at_ to be inside the source.
    void advance() {
        if (source_[at_] == '\n') {
            ++line_;
            line_start_ = at_ + 1;
        }
        ++at_;
    }
    void error(int line, int col, std::string message) {
        errors_.push_back({line, col, std::move(message)});
    }

    void skip_space_and_comments() {
        while (at_ < source_.size()) {
            const char c = peek();
            if (c == '-' && peek(1) == '-') {
                while (at_ < source_.size() && peek() != '\n') advance();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
                advance();
            } else {
                return;
            }
        }
    }

    void lex_one(Token& token) {
        const char c = peek();
        if (is_name_start(c)) {
            lex_name(token);
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            lex_number(token);
        } else if (c == '"') {
            lex_string(token);
        } else if (c == '\'') {
            lex_char(token);
        } else {
            lex_symbol(token);
        }
    }

    void lex_symbol(Token& token) {
        const char c = peek();
        for (const Symbol& s : symbols) {
            const std::string_view text(s.text);
            // substr cuts itself short near the end of the source, so a two-character symbol
            // cannot match a last lone character.
            if (source_.substr(at_, text.size()) == text) {
                token.kind = s.kind;
                for (size_t i = 0; i < text.size(); ++i) advance();
                return;
            }
        }
        const auto byte = static_cast<unsigned char>(c);
        error(token.line, token.column,
              std::isprint(byte) ? std::string("unexpected character '") + c + "'"
                                 : "unexpected byte " + std::to_string(byte));
        // Takes the bad byte, or run would meet it again forever.
        advance();
        token.kind = Tok::ERROR;
    }

    void lex_name(Token& token) {
        const size_t start = at_;
        // A hyphen joins only when a name character follows: "x-1" is one name, "x-=1" is x, "-="
        // and 1, and "a--b" is a before a comment.
        while (is_name_char(peek()) || (peek() == '-' && is_name_char(peek(1)) && at_ > start))
            advance();
        // Keywords keep their text too; the parser quotes it in its messages.
        token.text = std::string(source_.substr(start, at_ - start));
        token.kind = Tok::NAME;
        for (const Keyword& k : keywords)
            if (token.text == k.text) token.kind = k.kind;
    }

    void lex_number(Token& token) {
        token.kind = Tok::NUMBER;
        int64_t value = 0;
        bool too_big = false;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            advance();
            advance();
            if (hex_digit(peek()) < 0) error(token.line, token.column, "hex digits expected");
            while (hex_digit(peek()) >= 0) {
                value = value * 16 + hex_digit(peek());
                too_big |= value > UINT32_MAX;
                advance();
            }
        } else {
            while (std::isdigit(static_cast<unsigned char>(peek()))) {
                value = value * 10 + (peek() - '0');
                too_big |= value > UINT32_MAX;
                // Pinned at 4294967296, the value cannot overflow however many decimal digits
                // follow. 4294967295 is still accepted.
                if (too_big) value = UINT32_MAX + int64_t{1};
                advance();
            }
        }
        // "12ab" becomes the number 12 with one error; the letters are swallowed so that no stray
        // name follows.
        if (is_name_char(peek())) {
            error(token.line, token.column, "a number runs into a name");
            while (is_name_char(peek())) advance();
        }
        if (too_big) error(token.line, token.column, "number out of range (32 bits)");
        token.number = value;
    }

    // One character of a string or character literal, escapes read; -1 at a bad escape (after
    // its error).
    int take_char() {
        // Taken before the backslash, so that escape errors point at it.
        const int col = column();
        char c = peek();
        advance();
        // Unsigned, so that byte 0xFF gives 255 and not the -1 that means a bad escape.
        if (c != '\\') return static_cast<unsigned char>(c);
        c = peek();
        // The newline is left unread, so the literal's reader still sees that its line ended.
        if (at_ >= source_.size() || c == '\n') {
            error(line_, col, "unfinished escape");
            return -1;
        }
        advance();
        switch (c) {
            case 'n': return '\n';
            case 't': return '\t';
            case 'r': return '\r';
            case 'e': return 0x1B;
            case '0': return 0;
            case '\\': return '\\';
            case '"': return '"';
            case '\'': return '\'';
            case 'x': {
                const int high = hex_digit(peek());
                const int low = hex_digit(peek(1));
                // The digits are not taken on failure and are read as ordinary characters. On
                // success \x41 gives 4 * 16 + 1 = 65.
                if (high < 0 || low < 0) {
                    error(line_, col, "\\x takes two hex digits");
                    return -1;
                }
                advance();
                advance();
                return high * 16 + low;
            }
            default: error(line_, col, std::string("unknown escape \\") + c); return -1;
        }
    }

    void lex_string(Token& token) {
        token.kind = Tok::STRING;
        advance();
        // An escaped quote never reaches this test, since take_char consumes it along with its
        // backslash.
        while (at_ < source_.size() && peek() != '"' && peek() != '\n') {
            const int col = column();
            const int c = take_char();
            // Zero comes from \0, \x00 or a raw NUL. It is left out of the text, as is a bad
            // escape's -1, already reported.
            if (c == 0) error(line_, col, "a string cannot hold a NUL");
            if (c > 0) token.text += static_cast<char>(c);
        }
        if (peek() != '"') {
            // The rest of the line went into it: what the line meant to say after it is unknown.
            error(token.line, token.column, "string not closed on its line");
            // The parser's report stays silent at an ERROR token, so no second message appears
            // there.
            token.kind = Tok::ERROR;
            return;
        }
        advance();
    }

    void lex_char(Token& token) {
        // A character literal is a number: 'A' gives 65, and '\0' is allowed here, unlike in a
        // string.
        token.kind = Tok::NUMBER;
        advance();
        if (at_ >= source_.size() || peek() == '\n' || peek() == '\'') {
            error(token.line, token.column, "empty character literal");
        } else {
            const int c = take_char();
            token.number = c < 0 ? 0 : c;
        }
        // Reached by 'ab', which keeps the value of a and skips to the closing quote, and by a
        // multi-byte character, as only its first byte was taken.
        if (peek() != '\'') {
            error(token.line, token.column, "character literal not closed");
            while (at_ < source_.size() && peek() != '\'' && peek() != '\n') advance();
        }
        if (peek() == '\'') advance();
    }

    std::string_view source_;
    std::vector<CompileError>& errors_;
    size_t at_ = 0;
    // Offset of the current line's first byte, from which column counts.
    size_t line_start_ = 0;
    int line_ = 1;
};

}  // namespace

// Errors are appended to what the list already holds. Tokens own their text, so the source need
// not outlive them.
std::vector<Token> lex(std::string_view source, std::vector<CompileError>& errors) {
    return Lexer(source, errors).run();
}

}  // namespace ko::tarnc
