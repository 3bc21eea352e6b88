// Tokens to the syntax tree, by recursive descent, recovering in panic mode so that one run
// reports every error of a file, each once and at its place. An error in a statement skips to
// where the next one can start (synchronise); an error in a condition skips to its 'then' or
// 'do', so that its block is still read; a block whose 'end' is missing ends where the parser
// finds that out. Blocks stay whole through all of it, so each 'end' still closes its own block.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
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

// Thrown inside the parser only, caught where parsing resumes: the error is already listed.
struct SyntaxError {};

// What the statements being read belong to.
enum class Closer : uint8_t {
    FILE,   // the top level, to the end of the file or a program
    BLOCK,  // a program, a loop, an if's branch: to its 'end' (see statements for 'else')
    LAST,   // an if's else branch, after which no 'else' can come
};

class Parser {
public:
    Parser(std::vector<Token> tokens, std::vector<CompileError>& errors)
        : tokens_(std::move(tokens)), errors_(errors) {}

    Unit run() {
        Unit unit;
        for (;;) {
            statements(unit.startup, Closer::FILE);
            if (peek().kind == Tok::END) break;
            unit.programs.push_back(program());
        }
        unit.externals = std::move(externals_);
        return unit;
    }

private:
    const Token& peek(int ahead = 0) const {
        const size_t at = std::min(at_ + ahead, tokens_.size() - 1);
        return tokens_[at];
    }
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
    // Lists an error, unless one is listed at that token already (as when one missing 'end'
    // leaves several blocks open) or the lexer has (an ERROR token).
    void report(const Token& at, std::string message) {
        const auto index = static_cast<size_t>(&at - tokens_.data());
        if (at.kind == Tok::ERROR || index == reported_at_) return;
        reported_at_ = index;
        errors_.push_back({at.line, at.column, std::move(message)});
    }
    [[noreturn]] void fail(const Token& at, std::string message) {
        report(at, std::move(message));
        throw SyntaxError{};
    }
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
    static bool is_keyword(Tok kind) { return kind >= Tok::PROGRAM && kind <= Tok::VOID; }

    // A name. A keyword where a name must stand is an error, and is read as the name when what
    // follows it is what follows a name there (var end = 1), so that it ends no block.
    const Token& name_token(const char* what, std::initializer_list<Tok> followers) {
        const Token& t = peek();
        if (t.kind == Tok::NAME) return take();
        if (is_keyword(t.kind) && std::ranges::find(followers, peek(1).kind) != followers.end()) {
            report(t, "'" + t.text + "' is a keyword, not a name");
            return take();
        }
        fail(t, std::string("expected ") + what + describe(t));
    }

    bool starts_line(size_t at) const { return at == 0 || tokens_[at - 1].line < tokens_[at].line; }

    // Panic mode: skips what is left of a statement that failed, from its first line. It stops
    // at `also`, at a word that only starts a statement or ends a block, wherever it stands, and
    // at a name that starts a later line: statements are apart by white space only, and a line
    // is the best guess of where one ends.
    void synchronise(int line, Tok also = Tok::END) {
        for (;; take()) {
            const Token& t = peek();
            switch (t.kind) {
                case Tok::END:
                case Tok::PROGRAM:
                case Tok::EXTERNAL:
                case Tok::VAR:
                case Tok::IF:
                case Tok::WHILE:
                case Tok::FOR:
                case Tok::BREAK:
                case Tok::CONTINUE:
                case Tok::RETURN:
                case Tok::KW_END:
                case Tok::ELSEIF:
                case Tok::ELSE: return;
                case Tok::NAME:
                    if (t.line > line && starts_line(at_)) return;
                    break;
                default:
                    if (t.kind == also) return;
                    break;
            }
        }
    }

    // Runs parse; after a syntax error in it, skips on as synchronise does from line, with the
    // nesting as it was, and gives false.
    template <typename Parse>
    bool attempt(Parse parse, int line, Tok also = Tok::END) {
        const int depth = depth_;
        try {
            parse();
            return true;
        } catch (const SyntaxError&) {
            depth_ = depth;
            synchronise(line, also);
            return false;
        }
    }

    void enter(const Token& at) {
        if (++depth_ > NESTING_LIMIT) fail(at, too_deep_message());
    }
    static std::string too_deep_message() {
        return "nested too deeply (more than " + std::to_string(NESTING_LIMIT) + " levels)";
    }

    // The statement of the block that its first word (if, while) opens, or none when that is
    // nested too deeply: then the block is skipped whole, to its own 'end', with one error.
    std::unique_ptr<Stmt> open_block(StmtKind kind) {
        if (depth_ < NESTING_LIMIT) {
            ++depth_;
            return make(kind, take());
        }
        report(peek(), too_deep_message());
        for (int open = 0;;) {
            const Tok k = peek().kind;
            if (k == Tok::END || k == Tok::PROGRAM) return nullptr;
            take();
            if (k == Tok::IF || k == Tok::WHILE || k == Tok::FOR) ++open;
            if (k == Tok::KW_END && --open == 0) return nullptr;
        }
    }
    void end_block(const char* what) {
        close_block(what);
        --depth_;
    }

    Program program() {
        const Token& word = take();
        Program p;
        p.line = word.line;
        p.column = word.column;
        attempt([&] { program_header(p); }, word.line);
        statements(p.body, Closer::BLOCK);
        close_block("program");
        return p;
    }

    void program_header(Program& p) {
        const Token& name = name_token("a program name", {Tok::LPAREN});
        p.name = name.text;
        p.line = name.line;
        p.column = name.column;
        expect(Tok::LPAREN, "'(' after the program name");
        if (peek().kind != Tok::RPAREN) {
            do {
                const Token& param =
                    name_token("a parameter name", {Tok::COMMA, Tok::RPAREN, Tok::COLON});
                Param q{param.text, {}, param.line, param.column};
                if (accept(Tok::COLON)) q.type = type_name().value_or(TypeName{});
                p.params.push_back(std::move(q));
            } while (accept(Tok::COMMA) || missing_comma());
        }
        expect(Tok::RPAREN, "')' after the parameters");
        if (accept(Tok::COLON)) {
            if (peek().kind == Tok::VOID) {
                take();
                p.result = {TypeKind::VOID, 0, true};
            } else {
                p.result = type_name().value_or(TypeName{});
            }
        }
    }

    // Two parameters without a comma between them: reported, and read as if it were there.
    bool missing_comma() {
        if (peek().kind != Tok::NAME) return false;
        report(peek(), "expected ',' between the parameters" + describe(peek()));
        return true;
    }

    // The 'end' of a block. Where it is missing, the block ends where the parser found that
    // out: at the end of the file, a 'program', or an 'else' of an if further out.
    void close_block(const char* what) {
        if (!accept(Tok::KW_END))
            report(peek(), std::string("expected 'end' of the ") + what + describe(peek()));
    }

    void externals(bool file_level) {
        const Token& word = take();
        if (!file_level) report(word, "'external' is declared at the top level of the file");
        do {
            const Token& name = expect(Tok::NAME, "an external program's name");
            if (file_level) externals_.push_back({name.text, name.line, name.column});
        } while (accept(Tok::COMMA));
    }

    // A type. A word that is no type is reported and taken, and gives none.
    std::optional<TypeName> type_name() {
        const Token& word = peek();
        if (word.kind == Tok::VOID) {
            report(take(), "a variable cannot be of type void");
            return std::nullopt;
        }
        if (word.kind != Tok::NAME) fail(word, "expected a type" + describe(word));
        take();
        for (const TypeWord& t : type_words) {
            if (word.text != t.text) continue;
            TypeName type{t.kind, 0, true};
            if (t.kind == TypeKind::STRING && accept(Tok::LPAREN)) {
                const Token& size = expect(Tok::NUMBER, "a string's capacity");
                if (size.number < 1 || size.number > 65534) {
                    report(size, "a string's capacity is 1 to 65534 characters");
                } else {
                    type.capacity = static_cast<int>(size.number) + 1;
                }
                expect(Tok::RPAREN, "')' after the capacity");
            }
            if (accept(Tok::LBRACKET)) {
                const Token& count = expect(Tok::NUMBER, "an array's number of elements");
                if (t.kind != TypeKind::NUMBER && t.kind != TypeKind::STRING) {
                    report(word, "an array holds numbers or strings");
                } else if (count.number < 1 || count.number > 65535) {
                    report(count, "an array has 1 to 65535 elements");
                } else {
                    type.count = static_cast<int>(count.number);
                }
                expect(Tok::RBRACKET, "']' after the number of elements");
            }
            return type;
        }
        report(word, "unknown type '" + word.text +
                         "' (number, string, bool, any, buffer-stats, region-stats or "
                         "register-stats)");
        return std::nullopt;
    }

    // Statements into body up to the word that ends them, which is not taken. An 'end' or an
    // 'else' that ends nothing here is an error of its own; an 'else' ends every block up to
    // the if branch it belongs to.
    void statements(Block& body, Closer closer) {
        for (;;) {
            const Token& t = peek();
            const Tok k = t.kind;
            if (k == Tok::END || k == Tok::PROGRAM) return;
            if (k == Tok::KW_END && closer != Closer::FILE) return;
            const bool otherwise = k == Tok::ELSE || k == Tok::ELSEIF;
            if (otherwise && open_branches_ > 0) return;
            if (k == Tok::KW_END) {
                report(take(), "'end' without a block to end");
            } else if (otherwise) {
                report(take(), closer == Closer::LAST
                                   ? "'" + t.text + "' after the if's 'else', its last branch"
                                   : "'" + t.text + "' without an if");
                // A stray elseif's condition is read past, so that it is not taken for code.
                if (k == Tok::ELSEIF) condition(t.line, Tok::THEN, "'then' after the condition");
            } else {
                statement_into(body, closer == Closer::FILE);
            }
        }
    }

    // One statement into body, or after an error none, and on to where the next can start.
    void statement_into(Block& body, bool file_level) {
        const size_t start = at_;
        std::unique_ptr<Stmt> s;
        if (!attempt([&] { s = statement(file_level); }, tokens_[start].line) && at_ == start)
            take();  // it failed at its first word, one that starts statements
        if (s) body.push_back(std::move(s));
    }

    std::unique_ptr<Stmt> make(StmtKind kind, const Token& at) {
        auto s = std::make_unique<Stmt>();
        s->kind = kind;
        s->line = at.line;
        s->column = at.column;
        return s;
    }

    // A statement, or null for one that leaves nothing to check (an external, a block skipped).
    std::unique_ptr<Stmt> statement(bool file_level) {
        const Token& first = peek();
        switch (first.kind) {
            case Tok::VAR: return var_statement();
            case Tok::IF: return if_statement();
            case Tok::WHILE: return while_statement();
            case Tok::FOR: return for_statement();
            case Tok::BREAK: take(); return make(StmtKind::BREAK, first);
            case Tok::CONTINUE: take(); return make(StmtKind::CONTINUE, first);
            case Tok::RETURN: {
                const Token& word = take();
                auto s = make(StmtKind::RETURN, word);
                // The value, when one follows on the same line.
                if (peek().line == word.line && starts_expression(peek().kind))
                    s->value = expression();
                return s;
            }
            case Tok::EXTERNAL: externals(file_level); return nullptr;
            default: break;
        }
        if (first.kind == Tok::NAME && peek(1).kind == Tok::ASSIGN) {
            take();
            take();
            auto s = make(StmtKind::ASSIGN, first);
            s->name = first.text;
            s->value = value_of(first);
            return s;
        }
        if (first.kind == Tok::NAME &&
            (peek(1).kind == Tok::PLUS_ASSIGN || peek(1).kind == Tok::MINUS_ASSIGN)) {
            // x += e is x = x + e, the + marked as a compound assignment's.
            take();
            const Token& op = take();
            auto s = make(StmtKind::ASSIGN, first);
            s->name = first.text;
            ExprPtr target = node(ExprKind::NAME, first);
            target->text = first.text;
            ExprPtr value = value_of(first);
            if (value->kind == ExprKind::ERROR) {
                s->value = std::move(value);
            } else {
                Token plain = op;
                plain.kind = op.kind == Tok::PLUS_ASSIGN ? Tok::PLUS : Tok::MINUS;
                s->value = binary(plain, std::move(target), std::move(value));
                s->value->number = 1;
            }
            return s;
        }
        if (first.kind == Tok::NAME && peek(1).kind == Tok::LBRACKET) {
            ExprPtr target = expression();
            const Tok op = peek().kind;
            if (target->kind == ExprKind::INDEX &&
                (op == Tok::ASSIGN || op == Tok::PLUS_ASSIGN || op == Tok::MINUS_ASSIGN)) {
                const Token& word = take();
                auto s = make(StmtKind::ASSIGN, first);
                s->name = first.text;
                ExprPtr value = value_of(first);
                if (op != Tok::ASSIGN && value->kind != ExprKind::ERROR) {
                    // a[i] += e is a[i] = a[i] + e: the index is computed twice.
                    Token plain = word;
                    plain.kind = op == Tok::PLUS_ASSIGN ? Tok::PLUS : Tok::MINUS;
                    value = binary(plain, clone(*target), std::move(value));
                    value->number = 1;
                }
                s->element = std::move(target);
                s->value = std::move(value);
                return s;
            }
            auto s = make(StmtKind::EXPR, first);
            s->value = std::move(target);
            return s;
        }
        auto s = make(StmtKind::EXPR, first);
        s->value = expression();
        const Tok after = peek().kind;
        if (after == Tok::ASSIGN || after == Tok::PLUS_ASSIGN || after == Tok::MINUS_ASSIGN)
            fail(peek(), "only a variable can be assigned");
        return s;
    }

    // The value of a var or of an assignment to the name at first. On an error it is an ERROR
    // node and the statement ends, so that the name still counts: declared, or checked as
    // assigned.
    ExprPtr value_of(const Token& first) {
        const Token& at = peek();
        ExprPtr value;
        if (!attempt([&] { value = expression(); }, first.line)) return node(ExprKind::ERROR, at);
        return value;
    }

    std::unique_ptr<Stmt> var_statement() {
        take();
        const Token& name = name_token("a variable name", {Tok::COLON, Tok::ASSIGN});
        auto s = make(StmtKind::VAR, name);
        s->name = name.text;
        if (accept(Tok::COLON)) {
            std::optional<TypeName> type;
            if (!attempt([&] { type = type_name(); }, name.line)) {
                s->failed = true;
                return s;
            }
            s->failed = !type;
            s->type = type.value_or(TypeName{});
        }
        if (accept(Tok::ASSIGN)) {
            s->value = value_of(name);
            s->failed |= s->value->kind == ExprKind::ERROR;
        }
        return s;
    }

    // Must agree with what unary() and primary() accept. A token missing here would make return
    // leave its value behind as a separate statement.
    static bool starts_expression(Tok k) {
        return k == Tok::NAME || k == Tok::NUMBER || k == Tok::STRING || k == Tok::TRUE ||
               k == Tok::FALSE || k == Tok::VOID || k == Tok::LPAREN || k == Tok::MINUS ||
               k == Tok::NOT || k == Tok::HASH;
    }

    // A condition, of the if, elseif or while on line, and the word after it (then, do). A
    // condition that fails is an ERROR node and the parser skips to that word; a missing word
    // is reported and the block read as if it were there.
    ExprPtr condition(int line, Tok closer, const char* what) {
        const Token& at = peek();
        ExprPtr e;
        if (!attempt([&] { e = expression(); }, line, closer)) {
            accept(closer);
            return node(ExprKind::ERROR, at);
        }
        if (!accept(closer)) report(peek(), std::string("expected ") + what + describe(peek()));
        return e;
    }

    std::unique_ptr<Stmt> if_statement() {
        auto s = open_block(StmtKind::IF);
        if (!s) return s;
        // The then and elseif branches are open to an 'else'; the else branch is not.
        ++open_branches_;
        for (int line = s->line;;) {
            s->conditions.push_back(condition(line, Tok::THEN, "'then' after the condition"));
            s->blocks.emplace_back();
            statements(s->blocks.back(), Closer::BLOCK);
            if (peek().kind != Tok::ELSEIF) break;
            line = take().line;
        }
        --open_branches_;
        if (accept(Tok::ELSE)) {
            s->conditions.push_back(nullptr);
            s->blocks.emplace_back();
            statements(s->blocks.back(), Closer::LAST);
        }
        end_block("if");
        return s;
    }

    std::unique_ptr<Stmt> while_statement() {
        auto s = open_block(StmtKind::WHILE);
        if (!s) return s;
        s->value = condition(s->line, Tok::DO, "'do' after the condition");
        s->blocks.emplace_back();
        statements(s->blocks.back(), Closer::BLOCK);
        end_block("while");
        return s;
    }

    // for NAME = FROM to TO [step STEP] do ... end; "to" and "step" are names everywhere else.
    std::unique_ptr<Stmt> for_statement() {
        auto s = open_block(StmtKind::FOR);
        if (!s) return s;
        const int line = s->line;
        const bool header = attempt(
            [&] {
                const Token& name = name_token("the loop variable's name", {Tok::ASSIGN});
                s->name = name.text;
                expect(Tok::ASSIGN, "'=' after the loop variable");
                s->value = expression();
                if (peek().kind != Tok::NAME || peek().text != "to")
                    fail(peek(), "expected 'to' after the first value" + describe(peek()));
                take();
                s->conditions.push_back(expression());
                s->conditions.emplace_back();
                if (peek().kind == Tok::NAME && peek().text == "step") {
                    take();
                    s->conditions.back() = expression();
                }
                if (!accept(Tok::DO))
                    report(peek(), "expected 'do' after the loop's range" + describe(peek()));
            },
            line, Tok::DO);
        if (!header) {
            // Read as a loop of no range, so that its body is still checked.
            accept(Tok::DO);
            s->failed = true;
        }
        s->blocks.emplace_back();
        statements(s->blocks.back(), Closer::BLOCK);
        end_block("for");
        return s;
    }

    static ExprPtr clone(const Expr& e) {
        auto copy = std::make_unique<Expr>();
        copy->kind = e.kind;
        copy->line = e.line;
        copy->column = e.column;
        copy->number = e.number;
        copy->text = e.text;
        copy->op = e.op;
        for (const ExprPtr& o : e.operands) copy->operands.push_back(clone(*o));
        return copy;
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
        ExprPtr e = node(ExprKind::BINARY, peek());
        e->op = Tok::CONCAT;
        e->operands.push_back(std::move(first));
        while (accept(Tok::CONCAT)) {
            if (e->operands.size() >= ARGUMENT_LIMIT)
                fail(peek(), "too many parts in one concatenation");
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

    ExprPtr postfix() {
        ExprPtr e = primary();
        if (e->kind == ExprKind::NAME && peek().kind == Tok::LBRACKET) {
            const Token& bracket = take();
            enter(bracket);
            ExprPtr element = node(ExprKind::INDEX, bracket);
            element->operands.push_back(std::move(e));
            element->operands.push_back(expression());
            expect(Tok::RBRACKET, "']' after the index");
            e = std::move(element);
        }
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
                if (e->operands.size() >= ARGUMENT_LIMIT)
                    fail(peek(), "too many arguments in one call");
                e->operands.push_back(expression());
            } while (accept(Tok::COMMA));
        }
        expect(Tok::RPAREN, "')' after the arguments");
        return e;
    }

    std::vector<Token> tokens_;
    std::vector<CompileError>& errors_;
    std::vector<External> externals_;
    size_t at_ = 0;
    int depth_ = 0;                  // blocks and expressions open
    int open_branches_ = 0;          // if branches open that an 'else' can still end
    size_t reported_at_ = SIZE_MAX;  // the token of the last error listed
};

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
        case Tok::FOR: return "for";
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
        case Tok::LBRACKET: return "[";
        case Tok::RBRACKET: return "]";
        case Tok::COMMA: return ",";
        case Tok::DOT: return ".";
        case Tok::COLON: return ":";
        case Tok::ASSIGN: return "=";
        case Tok::PLUS_ASSIGN: return "+=";
        case Tok::MINUS_ASSIGN: return "-=";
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
        case Tok::ERROR:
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
