// Inside the TARN compiler: the tokens the lexer makes, the syntax tree the parser builds and the
// code generator walks. Not part of the compiler's interface (that is compiler.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lang/compiler/compiler.h"

namespace ko::tarnc {

enum class Tok : uint8_t {
    END,    // of the source
    ERROR,  // bytes the lexer could not read: reported already, by the lexer
    NAME,
    NUMBER,
    STRING,
    // keywords
    PROGRAM,
    EXTERNAL,
    VAR,
    IF,
    THEN,
    ELSEIF,
    ELSE,
    WHILE,
    FOR,
    DO,
    BREAK,
    CONTINUE,
    RETURN,
    KW_END,
    AND,
    OR,
    NOT,
    TRUE,
    FALSE,
    VOID,
    // punctuation
    LPAREN,
    RPAREN,
    LBRACKET,
    RBRACKET,
    COMMA,
    DOT,
    COLON,
    ASSIGN,
    PLUS_ASSIGN,
    MINUS_ASSIGN,
    PLUS,
    MINUS,
    STAR,
    SLASH,
    PERCENT,
    CONCAT,
    HASH,
    EQ,
    NE,
    LT,
    LE,
    GT,
    GE,
};

struct Token {
    Tok kind = Tok::END;
    int line = 1;
    int column = 1;
    std::string text;    // a name, or a string literal's value
    int64_t number = 0;  // a number or character literal
};

// The tokens of source, ending in one END; lexical errors join errors, and what could not be read
// (a stray character, a string not closed) is an ERROR token, so that the parser adds no error of
// its own there.
std::vector<Token> lex(std::string_view source, std::vector<CompileError>& errors);

// Deepest nesting of expressions and blocks the parser takes: far below what the native stack
// holds, far above what a person writes.
constexpr int NESTING_LIMIT = 200;
// The arguments of one call, and the parts of one concatenation (the arguments of the call that
// joins them), are all on the machine's argument stack at once.
constexpr size_t ARGUMENT_LIMIT = ARG_STACK_SIZE;

enum class TypeKind : uint8_t {
    ANY,
    NUMBER,
    STRING,
    BOOL,
    VOID,
    BUFFER_STATS,
    REGION_STATS,
    REGISTER_STATS
};

struct TypeName {
    TypeKind kind = TypeKind::ANY;
    int capacity = 0;  // strings: bytes of storage with the NUL; 0 the default
    bool given = false;
    int count = 0;  // an array's elements, each of this type less the count; 0 for none
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind : uint8_t {
    NUMBER,
    STRING,
    BOOL,
    VOID,
    NAME,
    CALL,
    FIELD,
    INDEX,  // an array's element: the array's NAME and the index
    NEGATE,
    NOT,
    LENGTH,
    BINARY,
    AND,
    OR,
    ERROR  // what did not parse (reported already): of no type, and checked no further
};

struct Expr {
    ExprKind kind;
    int line = 0;
    int column = 0;
    // NUMBER, BOOL; CALL: 1 for a key literal; BINARY: 1 for the + or - of a compound assignment,
    // whose left operand is the variable assigned
    int64_t number = 0;
    std::string text;               // STRING; NAME, CALL: the name; FIELD: the field
    Tok op = Tok::END;              // BINARY
    std::vector<ExprPtr> operands;  // CALL: the arguments; FIELD: the record; others: operands
};

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

enum class StmtKind : uint8_t { VAR, ASSIGN, EXPR, IF, WHILE, FOR, BREAK, CONTINUE, RETURN };

struct Stmt {
    StmtKind kind;
    int line = 0;
    int column = 0;
    std::string name;  // VAR, ASSIGN, FOR: the loop variable
    ExprPtr element;   // ASSIGN to an array's element: the INDEX expression
    TypeName type;     // VAR
    bool failed =
        false;  // VAR: its type or value did not parse (declared of no type); FOR: its header
    // VAR (may be null), ASSIGN, EXPR, RETURN (may be null), WHILE: condition; FOR: the first value
    ExprPtr value;
    // IF: one condition per branch (null for else) and its block; WHILE: the body in blocks[0];
    // FOR: the last value and the step (null when not given), the body in blocks[0].
    std::vector<ExprPtr> conditions;
    std::vector<Block> blocks;
};

struct Param {
    std::string name;
    TypeName type;
    int line = 0;
    int column = 0;
};

struct Program {
    std::string name;
    int line = 0;
    int column = 0;
    std::vector<Param> params;
    TypeName result;  // ANY when not given
    Block body;
};

struct External {
    std::string name;
    int line = 0;
    int column = 0;
};

// A whole file: its programs, its external names and its start-up code (the top-level
// statements in order; a var among them declares a global).
struct Unit {
    std::vector<Program> programs;
    std::vector<External> externals;
    Block startup;
};

Unit parse(std::vector<Token> tokens, std::vector<CompileError>& errors);

// The assembly text of the unit, or errors; warnings join warnings whatever happens.
std::string generate(const Unit& unit, std::vector<CompileError>& errors,
                     std::vector<CompileError>& warnings);

// The assembly text as it goes out: jumps to jumps threaded, unreachable code dropped.
struct AsmLine {
    std::string text;        // an instruction or directive; empty for a lone label
    int label = -1;          // a label defined before the instruction
    int target = -1;         // the label a jump or code call names
    bool jump = false;       // unconditional JUMP
    bool ends_flow = false;  // JUMP, RETURN or HALT: what follows is reached only by a label
    int line = 0;            // the source position it was written for; 0: none
    int column = 0;
};
// header: the directives that go first; roots: the labels they name.
std::string optimise_and_print(const std::string& header, std::vector<AsmLine> lines,
                               const std::vector<int>& roots);

// Text in the assembler's string syntax, quotes and all.
std::string quoted(std::string_view text);

}  // namespace ko::tarnc
