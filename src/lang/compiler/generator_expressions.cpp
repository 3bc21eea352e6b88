// Expressions: constants folded as the machine computes them, operators, names.
#include <algorithm>
#include <optional>

#include "base/key_codes.h"
#include "lang/compiler/generator.h"

namespace ko::tarnc {
namespace {

// Key text as the editor's bindings take it, with the default prefix keys: the keys of a
// sequence may be apart by spaces, SPC is the space key and the PC's keys go by name.
std::optional<Constant> key_constant(std::string_view text) {
    // The words of the text are gathered into one string without a break between keys, because
    // parse_key_text gets the sequence as a single piece.
    std::string joined;
    join_key_words(text, [&joined](char c) { joined += c; });
    return Constant{TypeKind::NUMBER, parse_key_text(joined, DEFAULT_PREFIX_KEYS, true), {}};
}

}  // namespace

// Gives the value of an expression known at compile time, or nullopt. It emits nothing and reports
// nothing: a wrong type also gives nullopt, so that expr goes on to generate the expression and
// report the error there. The statements ask it too, to drop branches and tests whose outcome is
// settled.
std::optional<Constant> Generator::fold(const Expr& e) const {
    switch (e.kind) {
        case ExprKind::NUMBER:
            return Constant{TypeKind::NUMBER, static_cast<int32_t>(e.number), {}};
        case ExprKind::STRING: return Constant{TypeKind::STRING, 0, e.text};
        case ExprKind::BOOL: return Constant{TypeKind::BOOL, static_cast<int32_t>(e.number), {}};
        case ExprKind::CALL:
            // A call marked with number 1 is a key constant: its operand's text becomes a number
            // here, and has_call does not count it as a call.
            if (e.number == 1) return key_constant(e.operands[0]->text);
            return std::nullopt;
        case ExprKind::NEGATE:
        case ExprKind::NOT:
        case ExprKind::LENGTH: {
            std::optional<Constant> c = fold(*e.operands[0]);
            if (!c) return c;
            if (e.kind == ExprKind::LENGTH) {
                if (c->type != TypeKind::STRING) return std::nullopt;
                return Constant{TypeKind::NUMBER, static_cast<int32_t>(c->text.size()), {}};
            }
            if (c->type == TypeKind::STRING) return std::nullopt;
            // The operand's type is kept: not 5 gives the number 0, and not false gives the bool
            // true.
            if (e.kind == ExprKind::NOT) return Constant{c->type, c->number == 0, {}};
            if (c->type != TypeKind::NUMBER) return std::nullopt;
            // Negating as unsigned wraps where signed arithmetic would be undefined: INT32_MIN
            // gives INT32_MIN again.
            c->number = static_cast<int32_t>(0u - static_cast<uint32_t>(c->number));
            return c;
        }
        case ExprKind::AND:
        case ExprKind::OR: {
            // Both sides must be constant even when the first decides. With 0 and x, where x is a
            // variable, nothing is folded, so expr still visits x and reports its errors.
            const std::optional<Constant> a = fold(*e.operands[0]);
            const std::optional<Constant> b = fold(*e.operands[1]);
            if (!a || !b || a->type == TypeKind::STRING || b->type == TypeKind::STRING)
                return std::nullopt;
            // The result is one of the operands, not a fresh bool: 0 and 5 gives 0, 3 and 5 gives
            // 5, 3 or 5 gives 3. The generated jumps in expr leave the same operand as the result.
            const bool take_first = e.kind == ExprKind::AND ? a->number == 0 : a->number != 0;
            return take_first ? a : b;
        }
        case ExprKind::BINARY: return fold_binary(e);
        default: return std::nullopt;
    }
}

// Folds the operators of two operands, and joins of several. The operand checks of each case must
// agree with binary: what is refused here is generated there, with its error if it has one.
std::optional<Constant> Generator::fold_binary(const Expr& e) const {
    if (e.op == Tok::CONCAT) {
        std::string text;
        for (const ExprPtr& part : e.operands) {
            const std::optional<Constant> c = fold(*part);
            if (!c || c->type == TypeKind::BOOL) return std::nullopt;
            text += c->type == TypeKind::STRING ? c->text : number_text(c->number);
        }
        // A join that grows past the limit is left to run time instead of being an error. Expr's
        // own check of the length therefore concerns a literal that is too long by itself.
        if (text.size() > static_cast<size_t>(STRING_CONSTANT_LIMIT)) return std::nullopt;
        return Constant{TypeKind::STRING, 0, text};
    }
    const std::optional<Constant> a = fold(*e.operands[0]);
    const std::optional<Constant> b = fold(*e.operands[1]);
    if (!a || !b) return std::nullopt;
    if (a->type == TypeKind::STRING || b->type == TypeKind::STRING) {
        // Texts can be compared for equality with texts; an order, or a text beside a number, is
        // left for binary to report.
        if (a->type != b->type || (e.op != Tok::EQ && e.op != Tok::NE)) return std::nullopt;
        // Comparing the two truths serves both operators: for "a" != "b" the texts differ (false)
        // and the operator is not EQ (false), so the result is true.
        return Constant{TypeKind::BOOL, (a->text == b->text) == (e.op == Tok::EQ), {}};
    }
    // Sums and products are worked out unsigned so that they wrap at 32 bits: 2147483647 + 1 gives
    // INT32_MIN. Division and the comparisons of order need the sign and use sx and sy.
    const auto x = static_cast<uint32_t>(a->number);
    const auto y = static_cast<uint32_t>(b->number);
    const int32_t sx = a->number;
    const int32_t sy = b->number;
    auto number = [](uint32_t n) {
        return Constant{TypeKind::NUMBER, static_cast<int32_t>(n), {}};
    };
    auto boolean = [](bool v) { return Constant{TypeKind::BOOL, v, {}}; };
    const bool numbers = a->type == TypeKind::NUMBER && b->type == TypeKind::NUMBER;
    switch (e.op) {
        case Tok::PLUS: return numbers ? std::optional(number(x + y)) : std::nullopt;
        case Tok::MINUS: return numbers ? std::optional(number(x - y)) : std::nullopt;
        case Tok::STAR: return numbers ? std::optional(number(x * y)) : std::nullopt;
        case Tok::SLASH:
        case Tok::PERCENT: {
            if (!numbers) return std::nullopt;
            int32_t q = 0;
            // Two quotients are undefined in C++ and are settled by hand: a division by 0 gives 0,
            // and INT32_MIN / -1 stays INT32_MIN. The rest are cut towards zero.
            if (sy != 0) q = (sx == INT32_MIN && sy == -1) ? INT32_MIN : sx / sy;
            if (e.op == Tok::SLASH) return number(static_cast<uint32_t>(q));
            // The remainder follows from the quotient and takes the sign of the left side: for -7
            // % 3, q is -2 and the result is -7 + 6 = -1. With a divisor of 0, q is 0 and the left
            // side comes back unchanged.
            return number(x - static_cast<uint32_t>(q) * y);
        }
        case Tok::LT: return numbers ? std::optional(boolean(sx < sy)) : std::nullopt;
        case Tok::LE: return numbers ? std::optional(boolean(sx <= sy)) : std::nullopt;
        case Tok::GT: return numbers ? std::optional(boolean(sx > sy)) : std::nullopt;
        case Tok::GE: return numbers ? std::optional(boolean(sx >= sy)) : std::nullopt;
        case Tok::EQ:
        case Tok::NE:
            if (a->type != b->type) return std::nullopt;
            // Bools are compared by truth and not by payload, as binary does at run time with
            // normalise_bool.
            return boolean((a->type == TypeKind::BOOL ? (x != 0) == (y != 0) : x == y) ==
                           (e.op == Tok::EQ));
        default: return std::nullopt;
    }
}

// Finds what type and capacity an expression would have by generating it through unwritten and
// keeping just the Value. A result may still have its failed mark set without a new error, which
// declare checks for.
std::optional<Value> Generator::static_value(const Expr& e) {
    const size_t errors = errors_.size();
    Value v;
    unwritten([&] { v = expr(e); });
    if (errors_.size() == errors) return v;
    // The errors of the trial are taken back, since the callers generate the expression again
    // afterwards; otherwise each would be listed twice.
    errors_.resize(errors);
    return std::nullopt;
}

// Generates the code that leaves the expression's value as the current one, and returns what is
// known of its type. A caller that needs the value while computing another must push it first. ANY
// stands for a type not known until run time, and also for one lost to an error, so that one
// mistake does not set off others.
Value Generator::expr(const Expr& e) {
    const At at(*this, e);
    if (const std::optional<Constant> c = fold(e)) {
        if (c->type == TypeKind::STRING &&
            c->text.size() > static_cast<size_t>(STRING_CONSTANT_LIMIT))
            error(e, "a string constant is at most " + std::to_string(STRING_CONSTANT_LIMIT) +
                         " characters");
        emit_constant(*c);
        return {c->type};
    }
    switch (e.kind) {
        case ExprKind::VOID: emit("VOID_CONST"); return {TypeKind::VOID};
        case ExprKind::ERROR: emit("VOID_CONST"); return FAILED;
        case ExprKind::NAME: return name_value(e);
        case ExprKind::CALL: return call(e);
        case ExprKind::FIELD: return field(e);
        case ExprKind::INDEX: return element_value(e);
        // A negation is generated as 0 - x: the 0 is pushed, the operand computed, then
        // subtracted. Pushed_ counts the waiting 0 while the operand is generated, since the
        // operand may need stack of its own.
        case ExprKind::NEGATE: {
            emit("NUMBER8 0");
            emit("PUSH");
            pushed(e);
            const bool number = expect_number(*e.operands[0], expr(*e.operands[0]), "'-'");
            emit("SUB");
            --pushed_;
            return {number ? TypeKind::NUMBER : TypeKind::ANY};
        }
        case ExprKind::NOT: {
            const Value v = expr(*e.operands[0]);
            check_condition(*e.operands[0], v);
            emit("NOT");
            // The failed mark is passed on, so that a variable declared from this value stays
            // quiet about an error already reported.
            return {v.type == TypeKind::BOOL ? TypeKind::BOOL : TypeKind::ANY, false, 0, v.failed};
        }
        case ExprKind::LENGTH: {
            const Value v = expr(*e.operands[0]);
            if (v.type != TypeKind::STRING && v.type != TypeKind::ANY)
                error(e,
                      std::string("'#' takes the length of a string, not a ") + type_text(v.type));
            emit("STRING_LENGTH");
            return {TypeKind::NUMBER};
        }
        case ExprKind::AND:
        case ExprKind::OR: {
            const int done = new_label();
            const Value a = expr(*e.operands[0]);
            check_condition(*e.operands[0], a);
            // When the first operand decides, the jump leaves it as the result and skips the
            // second, with any calls in it. Otherwise the second replaces it.
            emit_to(e.kind == ExprKind::AND ? "JUMP_FALSE" : "JUMP_TRUE", done);
            const Value b = expr(*e.operands[1]);
            check_condition(*e.operands[1], b);
            place(done);
            // Which operand is the result is known at run time, so the type is certain only if
            // both agree: a number or a bool gives ANY.
            return {a.type == b.type ? a.type : TypeKind::ANY, false, 0, a.failed || b.failed};
        }
        case ExprKind::BINARY: return binary(e);
        default: break;
    }
    return {TypeKind::ANY};
}

// Lets ANY pass without emitting a check. A caller that cannot rely on the machine to notice a
// wrong type, such as one about to store a LONG, adds TYPE_CHECK itself.
bool Generator::expect_number(const Expr& at, const Value& v, const char* what) {
    if (v.type == TypeKind::NUMBER || v.type == TypeKind::ANY) return true;
    error(at, std::string(what) + " takes numbers, not a " + type_text(v.type));
    return false;
}

// The order of the lookups decides what a name means: variables first, then parameters, then
// system variables. Names that can be called come last, just to give a more helpful error than an
// unknown name.
Value Generator::name_value(const Expr& e) {
    if (const Variable* v = find_variable(e.text)) {
        if (v->type.count > 0) {
            error(e, "an array is read by element: " + e.text + "[0]");
            return {TypeKind::ANY};
        }
        const std::string op = v->global ? "LOAD_GLOBAL " : "LOAD_LOCAL ";
        switch (v->type.kind) {
            case TypeKind::NUMBER: emit(op + "LONG, " + std::to_string(v->offset)); break;
            case TypeKind::BOOL: emit(op + "BOOLEAN, " + std::to_string(v->offset)); break;
            case TypeKind::STRING:
                emit(op + "STRING, " + std::to_string(v->offset));
                // The capacity goes with the type so that fits_storage can tell whether a copy
                // into another variable needs a cut.
                return {TypeKind::STRING, false, v->type.capacity};
            case TypeKind::ANY: emit("VOID_CONST"); return FAILED;  // declaration failed
            default:
                error(e, "a record is read by its fields: " + e.text + ".lines");
                return {TypeKind::ANY};
        }
        return {v->type.kind};
    }
    if (const int p = find_param(e.text); p >= 0) {
        emit_number(p);
        emit("ARG");
        return {params_[p].type.kind};
    }
    // Without a value the call reads the system variable; assign passes one to set it.
    if (find_sysvar(e.text) >= 0) return sysvar_call({e.line, e.column}, e.text, nullptr);
    if (find_program(e.text) >= 0 || find_builtin(e.text) >= 0 || find_command(e.text) >= 0 ||
        is_language_function(e.text) || is_external(e.text)) {
        error(e, "'" + e.text + "' is called: " + e.text + "()");
        return {TypeKind::ANY};
    }
    unknown_name(e, e.text, false);
    return {TypeKind::ANY};
}

// Tells whether computing the expression may run a call and so overwrite the text buffer. It looks
// through the operands at any depth, and counts joins, which are made by an intrinsic call.
bool Generator::has_call(const Expr& e) const {
    if (e.kind == ExprKind::CALL && e.number != 1) return true;
    if (e.kind == ExprKind::NAME && !find_variable(e.text) && find_param(e.text) < 0)
        return true;  // a system variable is read by a call
    if (e.kind == ExprKind::BINARY && (e.op == Tok::CONCAT || joins_string(e))) return true;
    return std::ranges::any_of(e.operands, [&](const ExprPtr& o) { return has_call(*o); });
}

// A plus joins texts only when it is marked with number 1 and its first operand names a string
// variable or an element of a string array. Any other plus is arithmetic, and a string in it is an
// error.
bool Generator::joins_string(const Expr& e) const {
    if (e.number != 1 || e.op != Tok::PLUS) return false;
    const Expr& target = *e.operands[0];
    const Variable* v =
        find_variable(target.kind == ExprKind::INDEX ? target.operands[0]->text : target.text);
    return v && v->type.kind == TypeKind::STRING;
}

Value Generator::binary(const Expr& e) {
    if (e.op == Tok::CONCAT || joins_string(e)) {
        // The call is opened before its arguments are computed, and PUSH_VALUE then adds them one
        // by one. Open_calls_ and pushed_ must both be back at their old values after CALL, or the
        // stack count is off for the code that follows.
        emit("OPEN_INTRINSIC_CALL CONCAT");
        opened(e);
        for (const ExprPtr& part : e.operands) {
            const Value v = expr(*part);
            if (v.type == TypeKind::VOID || is_record(v.type))
                error(*part, std::string("'..' joins texts, numbers and bools, not a ") +
                                 type_text(v.type));
            emit("PUSH_VALUE");
            pushed(*part);
        }
        emit("CALL");
        pushed_ -= static_cast<int>(e.operands.size());
        --open_calls_;
        // The true says that the joined text lies in the text buffer, which bounds its length for
        // fits_storage.
        return {TypeKind::STRING, true};
    }
    const Expr& left = *e.operands[0];
    const Expr& right = *e.operands[1];
    if (e.op == Tok::PERCENT) return helper_call("remainder", e);
    if (e.op == Tok::EQ || e.op == Tok::NE) {
        // A text left in the text buffer would be overwritten by a call on the right: both
        // go to a routine as arguments, which keeps a copy of each.
        if (produces_text(left) && has_call(right)) {
            const Value v = helper_call("equal", e);
            if (e.op == Tok::NE) emit("NOT");
            return v;
        }
    }
    const bool equality = e.op == Tok::EQ || e.op == Tok::NE;
    const Value a = expr(left);
    // Any payload but 0 is true: bools compare as 0 or 1.
    if (equality && a.type == TypeKind::BOOL) normalise_bool();
    emit("PUSH");
    pushed(e);
    const Value b = expr(right);
    // Both sides need this: without it two true bools with payloads 1 and 5 would compare as
    // different.
    if (equality && b.type == TypeKind::BOOL) normalise_bool();
    --pushed_;
    switch (e.op) {
        case Tok::PLUS:
        case Tok::MINUS:
        case Tok::STAR:
        case Tok::SLASH: {
            const char* what = e.op == Tok::PLUS    ? "'+'"
                               : e.op == Tok::MINUS ? "'-'"
                               : e.op == Tok::STAR  ? "'*'"
                                                    : "'/'";
            // Operands of the wrong type leave what was meant unknown: of no type.
            bool numbers = false;
            if (e.op == Tok::PLUS && (a.type == TypeKind::STRING || b.type == TypeKind::STRING)) {
                error(e, "strings are joined with '..', not '+'");
            } else {
                // The left result is held in a variable so that the right side is checked as well
                // when the left one is wrong; both errors show at once.
                const bool left_number = expect_number(left, a, what);
                numbers = expect_number(right, b, what) && left_number;
            }
            emit(e.op == Tok::PLUS    ? "ADD"
                 : e.op == Tok::MINUS ? "SUB"
                 : e.op == Tok::STAR  ? "MUL"
                                      : "DIV");
            return {numbers ? TypeKind::NUMBER : TypeKind::ANY};
        }
        case Tok::LT:
        case Tok::LE:
        case Tok::GT:
        case Tok::GE:
            expect_number(left, a, "a comparison of order");
            expect_number(right, b, "a comparison of order");
            // Two instructions serve four operators: a > b is the opposite of a <= b, and a >= b
            // the opposite of a < b. For 3 >= 3, LESS gives false and NOT makes it true.
            emit(e.op == Tok::LT || e.op == Tok::GE ? "LESS" : "LESS_EQUAL");
            if (e.op == Tok::GT || e.op == Tok::GE) emit("NOT");
            return {TypeKind::BOOL};
        default: break;
    }
    // == and !=
    const bool known = a.type != TypeKind::ANY && b.type != TypeKind::ANY;
    // A side of type ANY is not reported, since its type may turn out to match at run time.
    if (known && a.type != b.type)
        error(e, std::string("cannot compare a ") + type_text(a.type) + " with a " +
                     type_text(b.type));
    emit("EQUAL");
    if (e.op == Tok::NE) emit("NOT");
    return {TypeKind::BOOL};
}

void Generator::normalise_bool() {
    // The first NOT turns any payload but 0 into 0, and the second turns that into 1: 5 becomes 0,
    // then 1.
    emit("NOT");
    emit("NOT");
}

// A cautious answer: and and or count even without a call inside, as they may hand on a text whose
// type is not known. A needless yes costs a call of the routine but does not change the result.
bool Generator::produces_text(const Expr& e) const {
    return has_call(e) || e.kind == ExprKind::AND || e.kind == ExprKind::OR;
}

// Calls one of the generator's own routines with the two operands as arguments, in order. Types
// are checked after the call is generated, by the operator: PERCENT wants numbers, and the others
// are taken as equality. For NE the result is still that of ==, and binary adds the NOT.
Value Generator::helper_call(const char* name, const Expr& e) {
    emit_to("OPEN_CODE_CALL", helper(name));
    opened(e);
    Value values[2];
    for (int i = 0; i < 2; ++i) {
        values[i] = expr(*e.operands[i]);
        emit("PUSH_VALUE");
        pushed(*e.operands[i]);
    }
    emit("CALL");
    pushed_ -= 2;
    --open_calls_;
    if (e.op == Tok::PERCENT) {
        const bool left_number = expect_number(*e.operands[0], values[0], "'%'");
        const bool numbers = expect_number(*e.operands[1], values[1], "'%'") && left_number;
        return {numbers ? TypeKind::NUMBER : TypeKind::ANY};
    }
    if (values[0].type != TypeKind::ANY && values[1].type != TypeKind::ANY &&
        values[0].type != values[1].type)
        error(e, std::string("cannot compare a ") + type_text(values[0].type) + " with a " +
                     type_text(values[1].type));
    return {TypeKind::BOOL};
}

}  // namespace ko::tarnc
