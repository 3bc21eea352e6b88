// Tokens to the syntax tree, by recursive descent. After an error the parser skips to the next
// line that can start a statement, so that one run reports every independent error.
#include <string>

#include "lang/compiler/syntax.h"

namespace ko::tarnc {
namespace {

// Builds a Unit from the token list, with one method for each grammar rule. run() sorts top-level
// items into programs, externals and startup statements; statements hold blocks of further
// statements, and expressions go down a ladder of methods from or_expression() to primary(), where
// a lower method binds tighter. The methods share a position in the tokens, a nesting depth and
// the caller's error list. A failure lists one error and throws, which unwinds to run(); recover()
// then finds a place to go on from.
struct TypeWord {
    const char* text;
    TypeKind kind;
};

// These are not keywords: the lexer gives them as names and they are looked up just where a type
// is expected, so a variable may be called number. The message in type_name() repeats the list and
// has to change with it.
constexpr TypeWord type_words[] = {
    {"any", TypeKind::ANY},
    {"number", TypeKind::NUMBER},
    {"string", TypeKind::STRING},
    {"bool", TypeKind::BOOL},
    {"buffer-stats", TypeKind::BUFFER_STATS},
    {"region-stats", TypeKind::REGION_STATS},
    {"register-stats", TypeKind::REGISTER_STATS},
};

// Thrown inside the parser only, caught at the statement level: the error is already listed.
struct SyntaxError {};

// At most this many errors a run: past them they are mostly echoes of the first ones.
constexpr size_t ERROR_LIMIT = 50;

class Parser {
public:
    Parser(std::vector<Token> tokens, std::vector<CompileError>& errors)
        : tokens_(std::move(tokens)), errors_(errors) {}

    Unit run() {
        Unit unit;
        // Errors already in the list on entry count towards the limit. Each turn adds at most one,
        // since fail() throws, so the list cannot overshoot the limit here.
        while (peek().kind != Tok::END && errors_.size() < ERROR_LIMIT) {
            try {
                if (peek().kind == Tok::PROGRAM) {
                    // A program joins the unit once it is complete. One that fails part way is
                    // lost as a whole, with the statements already read into it.
                    unit.programs.push_back(program());
                } else if (peek().kind == Tok::EXTERNAL) {
                    externals(unit.externals);
                } else if (peek().kind == Tok::KW_END) {
                    // The 'end' is not taken here; recover() takes it, otherwise the loop would
                    // stand still.
                    fail(peek(), "'end' without a block to end");
                } else {
                    unit.startup.push_back(statement());
                }
            } catch (const SyntaxError&) {
                recover();
            }
        }
        return unit;
    }

private:
    // Looking past the end gives the last token again, so callers need no bounds check. References
    // stay valid after take(), because tokens_ does not change while parsing; many methods hold on
    // to a token this way.
    const Token& peek(int ahead = 0) const {
        const size_t at = std::min(at_ + ahead, tokens_.size() - 1);
        return tokens_[at];
    }
    // The last token is returned but not passed, so at_ stays a valid index however often this is
    // called.
    const Token& take() {
        const Token& t = tokens_[at_];
        if (at_ + 1 < tokens_.size()) ++at_;
        return t;
    }
    bool accept(Tok kind) {
        if (peek().kind != kind) return false;
        take();
        return true;
    }
    [[noreturn]] void fail(const Token& at, const std::string& message) {
        errors_.push_back({at.line, at.column, message});
        throw SyntaxError{};
    }
    // The error is placed at the token found, not after the one before it: a missing 'then' gives
    // "expected 'then' after the condition, found 'do'" at the do.
    const Token& expect(Tok kind, const char* what) {
        if (peek().kind != kind) fail(peek(), std::string("expected ") + what + describe(peek()));
        return take();
    }
    static std::string describe(const Token& t) {
        switch (t.kind) {
            case Tok::END: return " before the end of the file";
            case Tok::NAME: return ", found '" + t.text + "'";
            case Tok::NUMBER: return ", found a number";
            case Tok::STRING: return ", found a string";
            default: return ", found '" + spelling(t.kind) + "'";
        }
    }
    static std::string spelling(Tok kind);

    // Skips to a token that starts a line and can start a statement, or to an 'end'.
    void recover() {
        // The line of the last token taken before the failure. The take() below drops the next
        // token whatever it is, so each recovery moves forward and run() cannot loop on one error.
        const int line = tokens_[at_ > 0 ? at_ - 1 : 0].line;
        take();
        while (peek().kind != Tok::END) {
            const Token& t = peek();
            const bool starts = t.kind == Tok::PROGRAM || t.kind == Tok::VAR || t.kind == Tok::IF ||
                                t.kind == Tok::WHILE || t.kind == Tok::RETURN ||
                                t.kind == Tok::KW_END || t.kind == Tok::NAME ||
                                t.kind == Tok::EXTERNAL || t.kind == Tok::BREAK ||
                                t.kind == Tok::CONTINUE;
            if (t.line > line && starts) break;
            take();
        }
        // The throw skipped the places that lower depth_, and parsing resumes at the top level,
        // where the depth is 0.
        depth_ = 0;
    }

    // Bounds how deep the parser recurses and how deep the tree can get. Callers undo it
    // themselves: 'if', 'while' and unary() subtract one, expression() restores the depth it began
    // with.
    void enter(const Token& at) {
        if (++depth_ > NESTING_LIMIT)
            fail(at, "nested too deeply (more than " + std::to_string(NESTING_LIMIT) + " levels)");
    }

    Program program() {
        take();
        const Token& name = expect(Tok::NAME, "a program name");
        Program p;
        p.name = name.text;
        p.line = name.line;
        p.column = name.column;
        expect(Tok::LPAREN, "'(' after the program name");
        if (peek().kind != Tok::RPAREN) {
            do {
                const Token& param = expect(Tok::NAME, "a parameter name");
                // A parameter without a colon keeps the default type.
                Param q{param.text, {}, param.line, param.column};
                if (accept(Tok::COLON)) q.type = type_name();
                p.params.push_back(std::move(q));
            } while (accept(Tok::COMMA));
        }
        expect(Tok::RPAREN, "')' after the parameters");
        if (accept(Tok::COLON)) {
            // void is handled here because type_name() refuses it: it is valid as a program's
            // result but not as the type of a variable or parameter.
            if (peek().kind == Tok::VOID) {
                take();
                p.result = {TypeKind::VOID, 0, true};
            } else {
                p.result = type_name();
            }
        }
        p.body = block();
        expect(Tok::KW_END, "'end' of the program");
        return p;
    }

    // Names go straight into the caller's list, so those before an error are kept, unlike a
    // half-read program.
    void externals(std::vector<External>& out) {
        take();
        do {
            const Token& name = expect(Tok::NAME, "an external program's name");
            out.push_back({name.text, name.line, name.column});
        } while (accept(Tok::COMMA));
    }

    TypeName type_name() {
        const Token& word = peek();
        if (word.kind == Tok::VOID) fail(word, "a variable cannot be of type void");
        if (word.kind != Tok::NAME) fail(word, "expected a type" + describe(word));
        for (const TypeWord& t : type_words) {
            if (word.text != t.text) continue;
            take();
            TypeName type{t.kind, 0, true};
            if (t.kind == TypeKind::STRING && accept(Tok::LPAREN)) {
                const Token& size = expect(Tok::NUMBER, "a string's capacity");
                if (size.number < 1 || size.number > 65534)
                    fail(size, "a string's capacity is 1 to 65534 characters");
                // One more than written: string(80) stores 81, and the largest, 65534, stores
                // 65535. A plain string keeps 0, which no written capacity can give.
                type.capacity = static_cast<int>(size.number) + 1;
                expect(Tok::RPAREN, "')' after the capacity");
            }
            return type;
        }
        fail(word, "unknown type '" + word.text +
                       "' (number, string, bool, any, buffer-stats, region-stats or "
                       "register-stats)");
    }

    // Statements up to the word that ends the block (not taken).
    Block block() {
        // Running out of tokens ends a block without an error here. The caller's expect() for
        // 'end' reports it, and can name the construct that was left open.
        Block body;
        for (;;) {
            const Tok k = peek().kind;
            if (k == Tok::KW_END || k == Tok::ELSE || k == Tok::ELSEIF || k == Tok::END) break;
            if (k == Tok::PROGRAM) fail(peek(), "a program cannot be defined inside a block");
            body.push_back(statement());
        }
        return body;
    }

    std::unique_ptr<Stmt> make(StmtKind kind, const Token& at) {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->line = at.line;
        s->column = at.column;
        return s;
    }

    std::unique_ptr<Stmt> statement() {
        const Token& first = peek();
        switch (first.kind) {
            case Tok::VAR: {
                take();
                const Token& name = expect(Tok::NAME, "a variable name");
                // The statement's position is that of the name, not of the word var. Type and
                // value are both optional.
                auto s = make(StmtKind::VAR, name);
                s->name = name.text;
                if (accept(Tok::COLON)) s->type = type_name();
                if (accept(Tok::ASSIGN)) s->value = expression();
                return s;
            }
            case Tok::IF: return if_statement();
            case Tok::WHILE: {
                enter(take());
                auto s = make(StmtKind::WHILE, first);
                s->value = expression();
                expect(Tok::DO, "'do' after the condition");
                s->blocks.push_back(block());
                expect(Tok::KW_END, "'end' of the while");
                --depth_;
                return s;
            }
            case Tok::BREAK: take(); return make(StmtKind::BREAK, first);
            case Tok::CONTINUE: take(); return make(StmtKind::CONTINUE, first);
            // Statements have no terminator, so the line decides: a call on the line after a bare
            // return is a statement of its own, not the returned value. Other statements do not
            // look at line ends, so an expression goes on over a newline if the next token can
            // continue it.
            case Tok::RETURN: {
                const Token& word = take();
                auto s = make(StmtKind::RETURN, word);
                // The value, when one follows on the same line.
                if (peek().line == word.line && starts_expression(peek().kind))
                    s->value = expression();
                return s;
            }
            default: break;
        }
        // Two tokens tell an assignment from an expression, as both can begin with a name. Nothing
        // is taken until that is settled.
        if (first.kind == Tok::NAME && peek(1).kind == Tok::ASSIGN) {
            take();
            take();
            auto s = make(StmtKind::ASSIGN, first);
            s->name = first.text;
            s->value = expression();
            return s;
        }
        auto s = make(StmtKind::EXPR, first);
        s->value = expression();
        // Catches targets such as a.b = 1, where a.b has been read as an expression. Without this
        // the '=' would be reported as a bad start of the next statement.
        if (peek().kind == Tok::ASSIGN) fail(peek(), "only a variable can be assigned");
        return s;
    }

    // Must agree with what unary() and primary() accept. A token missing here would make return
    // leave its value behind as a separate statement.
    static bool starts_expression(Tok k) {
        return k == Tok::NAME || k == Tok::NUMBER || k == Tok::STRING || k == Tok::TRUE ||
               k == Tok::FALSE || k == Tok::VOID || k == Tok::LPAREN || k == Tok::MINUS ||
               k == Tok::NOT || k == Tok::HASH;
    }

    // conditions and blocks stay the same length, entry i of one belonging to entry i of the
    // other. if, elseif and else give three of each, the last condition being null. An elseif adds
    // no nesting level, as the chain is a flat list.
    std::unique_ptr<Stmt> if_statement() {
        auto s = make(StmtKind::IF, peek());
        enter(take());
        s->conditions.push_back(expression());
        expect(Tok::THEN, "'then' after the condition");
        s->blocks.push_back(block());
        while (peek().kind == Tok::ELSEIF) {
            take();
            s->conditions.push_back(expression());
            expect(Tok::THEN, "'then' after the condition");
            s->blocks.push_back(block());
        }
        if (accept(Tok::ELSE)) {
            s->conditions.push_back(nullptr);
            s->blocks.push_back(block());
        }
        expect(Tok::KW_END, "'end' of the if");
        --depth_;
        return s;
    }

    ExprPtr node(ExprKind kind, const Token& at) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = at.line;
        e->column = at.column;
        return e;
    }

    // Chains of one operator nest too (a + b + c is ((a + b) + c)): each link counts as a level
    // until the whole expression is done.
    ExprPtr expression() {
        // The depth is saved rather than counted down, because the loops below enter a level for
        // each operator: a + b + c adds one here and two in additive(), and all three go at once.
        const int depth = depth_;
        enter(peek());
        ExprPtr e = or_expression();
        depth_ = depth;
        return e;
    }

    // Groups to the left, and 'and' binds tighter: a or b and c becomes OR(a, AND(b, c)). The node
    // takes the operator's position, so later messages can point at it.
    ExprPtr or_expression() {
        ExprPtr left = and_expression();
        while (peek().kind == Tok::OR) {
            ExprPtr e = node(ExprKind::OR, take());
            enter(peek());
            e->operands.push_back(std::move(left));
            e->operands.push_back(and_expression());
            left = std::move(e);
        }
        return left;
    }

    ExprPtr and_expression() {
        ExprPtr left = comparison();
        while (peek().kind == Tok::AND) {
            ExprPtr e = node(ExprKind::AND, take());
            enter(peek());
            e->operands.push_back(std::move(left));
            e->operands.push_back(comparison());
            left = std::move(e);
        }
        return left;
    }

    static bool is_comparison(Tok k) {
        return k == Tok::EQ || k == Tok::NE || k == Tok::LT || k == Tok::LE || k == Tok::GT ||
               k == Tok::GE;
    }

    // Callers pass std::move(left) beside a call that parses the right side. Their order of
    // evaluation is not fixed, but parsing the right side does not touch left.
    ExprPtr binary(const Token& op, ExprPtr left, ExprPtr right) {
        ExprPtr e = node(ExprKind::BINARY, op);
        e->op = op.kind;
        e->operands.push_back(std::move(left));
        e->operands.push_back(std::move(right));
        return e;
    }

    // Takes one comparison at most. Parentheses get round the chain check, since (a < b) comes
    // back from primary() as a finished operand.
    ExprPtr comparison() {
        ExprPtr left = concatenation();
        if (!is_comparison(peek().kind)) return left;
        const Token& op = take();
        ExprPtr e = binary(op, std::move(left), concatenation());
        if (is_comparison(peek().kind))
            fail(peek(), "comparisons do not chain: write (a < b) and (b < c)");
        return e;
    }

    // a .. b .. c is one CONCAT node with all the parts.
    ExprPtr concatenation() {
        ExprPtr first = additive();
        if (peek().kind != Tok::CONCAT) return first;
        // The operator is looked at but not taken, so that the loop below can take every '..' the
        // same way. The result is a BINARY node that may have more than two operands, unlike those
        // from binary(), and code that walks the tree has to allow for it.
        ExprPtr e = node(ExprKind::BINARY, peek());
        e->op = Tok::CONCAT;
        e->operands.push_back(std::move(first));
        while (accept(Tok::CONCAT)) {
            // Tested before a part is added, so 150 parts pass and the 151st fails. The parts lie
            // side by side and enter() is not called for them, so this is the limit on their
            // number.
            if (e->operands.size() >= 150) fail(peek(), "too many parts in one concatenation");
            e->operands.push_back(additive());
        }
        return e;
    }

    // The loop groups to the left, as subtraction needs: 10 - 3 - 2 is (10 - 3) - 2 = 5, not 10 -
    // (3 - 2) = 9.
    ExprPtr additive() {
        ExprPtr left = multiplicative();
        while (peek().kind == Tok::PLUS || peek().kind == Tok::MINUS) {
            const Token& op = take();
            enter(op);
            left = binary(op, std::move(left), multiplicative());
        }
        return left;
    }

    ExprPtr multiplicative() {
        ExprPtr left = unary();
        while (peek().kind == Tok::STAR || peek().kind == Tok::SLASH ||
               peek().kind == Tok::PERCENT) {
            const Token& op = take();
            enter(op);
            left = binary(op, std::move(left), unary());
        }
        return left;
    }

    // Binds tighter than any two-sided operator, so not a == b is (not a) == b. It binds looser
    // than '.', so -a.b negates the field. The operand is read by unary() again, which allows not
    // not a. A negative number is a NEGATE node over a positive one.
    ExprPtr unary() {
        const Token& t = peek();
        ExprKind kind;
        switch (t.kind) {
            case Tok::MINUS: kind = ExprKind::NEGATE; break;
            case Tok::NOT: kind = ExprKind::NOT; break;
            case Tok::HASH: kind = ExprKind::LENGTH; break;
            default: return postfix();
        }
        enter(take());
        ExprPtr e = node(kind, t);
        e->operands.push_back(unary());
        --depth_;
        return e;
    }

    // Each field wraps what came before: a.b.c is field c of (field b of a). A '(' after a field
    // does not make a call, as primary() reads calls from a bare name.
    ExprPtr postfix() {
        ExprPtr e = primary();
        while (peek().kind == Tok::DOT) {
            const Token& dot = take();
            enter(dot);
            const Token& field = expect(Tok::NAME, "a field name after '.'");
            ExprPtr f = node(ExprKind::FIELD, dot);
            f->text = field.text;
            f->operands.push_back(std::move(e));
            e = std::move(f);
        }
        return e;
    }

    ExprPtr primary() {
        const Token& t = peek();
        switch (t.kind) {
            case Tok::NUMBER: {
                ExprPtr e = node(ExprKind::NUMBER, take());
                e->number = t.number;
                return e;
            }
            case Tok::STRING: {
                ExprPtr e = node(ExprKind::STRING, take());
                e->text = t.text;
                return e;
            }
            case Tok::TRUE:
            case Tok::FALSE: {
                ExprPtr e = node(ExprKind::BOOL, take());
                e->number = t.kind == Tok::TRUE;
                return e;
            }
            case Tok::VOID: return node(ExprKind::VOID, take());
            case Tok::LPAREN: {
                // Parentheses leave no node of their own; they show just in the shape of the tree.
                // Going through expression() counts them as a nesting level.
                take();
                ExprPtr e = expression();
                expect(Tok::RPAREN, "')'");
                return e;
            }
            case Tok::NAME: break;
            default: fail(t, "expected an expression" + describe(t));
        }
        const Token& name = take();
        // key "C-X C-F": a key code written as key text.
        if (name.text == "key" && peek().kind == Tok::STRING) {
            ExprPtr e = node(ExprKind::CALL, name);
            e->text = "key";
            const Token& text = take();
            ExprPtr s = node(ExprKind::STRING, text);
            s->text = text.text;
            e->operands.push_back(std::move(s));
            e->number = 1;  // marks the key literal
            return e;
        }
        if (peek().kind != Tok::LPAREN) {
            ExprPtr e = node(ExprKind::NAME, name);
            e->text = name.text;
            return e;
        }
        ExprPtr e = node(ExprKind::CALL, name);
        e->text = name.text;
        take();
        if (peek().kind != Tok::RPAREN) {
            do {
                // Tested before the argument is read, so 200 pass and the 201st fails. A trailing
                // comma is an error, because expression() then meets the ')'.
                if (e->operands.size() >= 200) fail(peek(), "too many arguments in one call");
                e->operands.push_back(expression());
            } while (accept(Tok::COMMA));
        }
        expect(Tok::RPAREN, "')' after the arguments");
        return e;
    }

    std::vector<Token> tokens_;
    std::vector<CompileError>& errors_;
    size_t at_ = 0;
    // Open levels at this point: blocks of if and while, unary operators, expressions and the
    // links of their chains.
    int depth_ = 0;
};

// The kinds that end in "?" are those describe() words itself. KW_END is the word end, while END
// is the end of the source. A switch without a default lets the compiler warn when a new kind is
// not listed.
std::string Parser::spelling(Tok kind) {
    switch (kind) {
        case Tok::PROGRAM: return "program";
        case Tok::EXTERNAL: return "external";
        case Tok::VAR: return "var";
        case Tok::IF: return "if";
        case Tok::THEN: return "then";
        case Tok::ELSEIF: return "elseif";
        case Tok::ELSE: return "else";
        case Tok::WHILE: return "while";
        case Tok::DO: return "do";
        case Tok::BREAK: return "break";
        case Tok::CONTINUE: return "continue";
        case Tok::RETURN: return "return";
        case Tok::KW_END: return "end";
        case Tok::AND: return "and";
        case Tok::OR: return "or";
        case Tok::NOT: return "not";
        case Tok::TRUE: return "true";
        case Tok::FALSE: return "false";
        case Tok::VOID: return "void";
        case Tok::LPAREN: return "(";
        case Tok::RPAREN: return ")";
        case Tok::COMMA: return ",";
        case Tok::DOT: return ".";
        case Tok::COLON: return ":";
        case Tok::ASSIGN: return "=";
        case Tok::PLUS: return "+";
        case Tok::MINUS: return "-";
        case Tok::STAR: return "*";
        case Tok::SLASH: return "/";
        case Tok::PERCENT: return "%";
        case Tok::CONCAT: return "..";
        case Tok::HASH: return "#";
        case Tok::EQ: return "==";
        case Tok::NE: return "!=";
        case Tok::LT: return "<";
        case Tok::LE: return "<=";
        case Tok::GT: return ">";
        case Tok::GE: return ">=";
        case Tok::END:
        case Tok::NAME:
        case Tok::NUMBER:
        case Tok::STRING: break;
    }
    return "?";
}

}  // namespace

// The list must hold at least one token and finish with Tok::END, since several loops stop on
// nothing else. A Unit is returned even after errors, without the items that failed, so the caller
// has to look at errors to know whether it is whole.
Unit parse(std::vector<Token> tokens, std::vector<CompileError>& errors) {
    return Parser(std::move(tokens), errors).run();
}

}  // namespace ko::tarnc
