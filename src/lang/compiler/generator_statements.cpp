// The statements: blocks, assignments, the branches and loops, return.
#include <optional>

#include "lang/compiler/generator.h"

namespace ko::tarnc {

// The names declared in the block end with its scope, but locals_size_ is not lowered here, so
// their storage is not shared with later blocks.
void Generator::block(const Block& body) {
    scopes_.emplace_back();
    for (const auto& s : body) statement(*s, false);
    scopes_.pop_back();
}

void Generator::statement(const Stmt& s, bool file_level) {
    const At at(*this, s);
    stack_reported_ = false;
    switch (s.kind) {
        case StmtKind::VAR: declare(s, file_level); break;
        case StmtKind::ASSIGN: assign(s); break;
        case StmtKind::EXPR: expression_statement(s); break;
        case StmtKind::IF: if_statement(s); break;
        case StmtKind::WHILE: while_statement(s); break;
        case StmtKind::FOR: for_statement(s); break;
        case StmtKind::BREAK:
        case StmtKind::CONTINUE:
            if (loops_.empty()) {
                error(s, std::string(s.kind == StmtKind::BREAK ? "break" : "continue") +
                             " outside a loop");
            } else {
                // The innermost loop is the last in loops_. Its top is where continue goes: the
                // test in a while loop, the step to the next value in a for loop.
                emit_to("JUMP", s.kind == StmtKind::BREAK ? loops_.back().done : loops_.back().top);
            }
            break;
        case StmtKind::RETURN: return_statement(s); break;
    }
}

// Wherever the target is wrong, the value is still passed to check_value, so that its own errors
// appear in the same run.
void Generator::assign(const Stmt& s) {
    if (s.element) {
        element_store(s);
        return;
    }
    const bool param = find_param(s.name) >= 0;
    if (const Variable* v = find_variable(s.name)) {
        if (v->type.count > 0) {
            error(s, "an array is assigned by element: " + s.name + "[0] = ...");
            check_value(*s.value);
            return;
        }
        store(*v, *s.value, s);
        return;
    }
    // A parameter hides a system variable of the same name, here as in name_value, so the
    // assignment is refused instead of setting the system variable.
    if (!param && find_sysvar(s.name) >= 0) {
        sysvar_call({s.line, s.column}, s.name, s.value.get());
        return;
    }
    if (param) {
        error(s, "parameter '" + s.name + "' cannot be assigned; copy it into a var");
    } else {
        // Unknown_name takes its position from an expression, and the target of an assignment is
        // kept as a plain name, so an empty Expr carries the line and column.
        Expr at;
        at.line = s.line;
        at.column = s.column;
        unknown_name(at, s.name, false);
    }
    check_value(*s.value);
}

void Generator::expression_statement(const Stmt& s) {
    const Expr& e = *s.value;
    // A name that has a value is a statement without effect. A name that can be called is passed
    // to expr instead, which says that the parentheses are needed.
    const bool value_name =
        e.kind == ExprKind::NAME &&
        (find_variable(e.text) || find_param(e.text) >= 0 || find_sysvar(e.text) >= 0);
    if (e.kind == ExprKind::CALL || (e.kind == ExprKind::NAME && !value_name)) {
        expr(e);  // a call, or a name that is not a value: its own error
        return;
    }
    error(s, "this expression does nothing: a statement is a call or an assignment");
}

// Conditions and blocks go in pairs, with a null condition for else. Reached turns false after a
// branch that is sure to run. For if false, elseif x, else: the first block is unwritten, the
// second gets a test, and the third is written without one.
void Generator::if_statement(const Stmt& s) {
    const int done = new_label();
    bool reached = true;
    for (size_t i = 0; i < s.blocks.size(); ++i) {
        const Expr* condition = s.conditions[i].get();
        const std::optional<Constant> c =
            condition ? fold(*condition) : Constant{TypeKind::BOOL, 1, {}};
        // A constant string does not count as known, so it goes through branch, where
        // check_condition reports it.
        const bool known = c && c->type != TypeKind::STRING;
        if (!reached || (known && c->number == 0)) {
            // Code that cannot run is still generated, through unwritten, so that mistakes in it
            // are reported.
            unwritten([&] {
                if (condition) check_condition(*condition, expr(*condition));
                block(s.blocks[i]);
            });
        } else if (known) {
            block(s.blocks[i]);
            reached = false;
        } else {
            const int next = new_label();
            branch(*condition, false, next);
            block(s.blocks[i]);
            // The last block runs straight into done and needs no jump.
            if (i + 1 < s.blocks.size()) emit_to("JUMP", done);
            place(next);
        }
    }
    place(done);
}

void Generator::while_statement(const Stmt& s) {
    const Loop loop{new_label(), new_label()};
    auto body = [&] {
        loops_.push_back(loop);
        block(s.blocks[0]);
        loops_.pop_back();
    };
    const std::optional<Constant> c = fold(*s.value);
    const bool known = c && c->type != TypeKind::STRING;
    // A loop that is false from the start has its body checked but gets no labels and no jumps.
    if (known && c->number == 0) {
        unwritten(body);
        return;
    }
    place(loop.top);
    // A condition that is constant and true needs no test; such a loop is left by break or return.
    if (!known) branch(*s.value, false, loop.done);
    body();
    emit_to("JUMP", loop.top);
    place(loop.done);
}

// Prepares the limit or the step of a for loop. A constant is kept as it is, and anything else is
// computed once, before the loop, into a local of its own, so that changes made by the body do not
// move the limit.
Generator::LoopNumber Generator::loop_number(const Expr* e, int32_t otherwise, const char* what) {
    if (!e) return {otherwise};
    if (const std::optional<Constant> c = fold(*e); c && c->type == TypeKind::NUMBER)
        return {c->number};
    const Value v = expr(*e);
    // The value is about to be stored as a LONG, so a type known just at run time has to be
    // checked first.
    if (expect_number(*e, v, what) && v.type == TypeKind::ANY) emit("TYPE_CHECK NUMBER");
    const LoopNumber n{std::nullopt, locals_size_};
    locals_size_ += 4;
    emit("STORE_LOCAL LONG, " + std::to_string(n.offset));
    return n;
}

void Generator::load_loop_number(const LoopNumber& n) {
    if (n.constant) {
        emit_number(*n.constant);
    } else {
        emit("LOAD_LOCAL LONG, " + std::to_string(n.offset));
    }
}

// One instruction tests both directions by swapping the sides: counting up asks variable <= limit,
// counting down limit <= variable. The limit itself is included: from 1 to 3 the body runs for 1,
// 2 and 3.
void Generator::loop_test(const Stmt& s, int offset, const LoopNumber& limit, bool up, int done) {
    const std::string variable = "LOAD_LOCAL LONG, " + std::to_string(offset);
    if (up) {
        emit(variable);
    } else {
        load_loop_number(limit);
    }
    emit("PUSH");
    pushed(s);
    if (up) {
        load_loop_number(limit);
    } else {
        emit(variable);
    }
    --pushed_;
    emit("LESS_EQUAL");
    emit_to("JUMP_FALSE", done);
}

void Generator::for_statement(const Stmt& s) {
    scopes_.emplace_back();
    const int offset = locals_size_;
    locals_size_ += 4;
    if (s.failed) {
        // The variable of a loop that failed to parse is still made known, with type ANY, so that
        // the body can be checked without an error for each use of it.
        scopes_.back().push_back({s.name, {TypeKind::ANY}, false, offset});
        block(s.blocks[0]);
        scopes_.pop_back();
        return;
    }
    // Start, limit and step are generated in this order, before the variable is added to the
    // scope. A name in them that equals the loop's variable therefore means the outer one.
    const Value first = expr(*s.value);
    if (expect_number(*s.value, first, "a for loop") && first.type == TypeKind::ANY)
        emit("TYPE_CHECK NUMBER");
    emit("STORE_LOCAL LONG, " + std::to_string(offset));
    const LoopNumber limit = loop_number(s.conditions[0].get(), 0, "a for loop");
    const LoopNumber step = loop_number(s.conditions[1].get(), 1, "a for loop's step");
    if (step.constant && *step.constant == 0) error(*s.conditions[1], "a step of 0 never ends");
    scopes_.back().push_back({s.name, {TypeKind::NUMBER}, false, offset});
    const Loop loop{new_label(), new_label()};
    const int test = new_label();
    place(test);
    if (step.constant) {
        // A constant step settles the direction at compile time, so one test is enough.
        loop_test(s, offset, limit, *step.constant > 0, loop.done);
    } else {
        // The step's sign is known only when it runs.
        const int down = new_label();
        const int body = new_label();
        // The step is compared with 0 on each round: below 0 jumps to the test for counting down,
        // and 0 or more falls into the one for counting up.
        load_loop_number(step);
        emit("PUSH");
        pushed(s);
        emit("NUMBER8 0");
        --pushed_;
        emit("LESS");
        emit_to("JUMP_TRUE", down);
        loop_test(s, offset, limit, true, loop.done);
        emit_to("JUMP", body);
        place(down);
        loop_test(s, offset, limit, false, loop.done);
        place(body);
    }
    loops_.push_back(loop);
    block(s.blocks[0]);
    loops_.pop_back();
    // continue goes on from here: the next value.
    place(loop.top);
    emit("LOAD_LOCAL LONG, " + std::to_string(offset));
    emit("PUSH");
    pushed(s);
    load_loop_number(step);
    --pushed_;
    emit("ADD");
    emit("STORE_LOCAL LONG, " + std::to_string(offset));
    emit_to("JUMP", test);
    place(loop.done);
    scopes_.pop_back();
}

// Jumps to target when the condition's truth equals when, and falls through otherwise. A not is
// removed by turning when around, so not x with a jump on false becomes x with a jump on true,
// without a NOT instruction.
void Generator::branch(const Expr& condition, bool when, int target) {
    if (condition.kind == ExprKind::NOT) {
        branch(*condition.operands[0], !when, target);
        return;
    }
    const Value v = expr(condition);
    check_condition(condition, v);
    emit_to(when ? "JUMP_TRUE" : "JUMP_FALSE", target);
}

// Bools and numbers may be conditions. ANY passes too, and no check at run time is added for it
// here.
void Generator::check_condition(const Expr& at, const Value& v) {
    if (v.type == TypeKind::STRING || v.type == TypeKind::VOID || is_record(v.type))
        error(at,
              std::string("a condition must be a bool or a number, not a ") + type_text(v.type));
}

void Generator::return_statement(const Stmt& s) {
    const TypeKind want = result_type_;
    // A result type of ANY demands nothing, so neither a missing value nor its type is reported.
    if (want != TypeKind::ANY && want != TypeKind::VOID && !s.value)
        error(s, std::string("this program returns a ") + type_text(want));
    if (want == TypeKind::VOID && s.value) error(s, "this program returns nothing");
    Value value{TypeKind::VOID};
    if (!s.value) {
        emit("VOID_CONST");
    } else if (returns_local_text(*s.value)) {
        // The local's storage goes with the call: hand back a copy in the text buffer.
        emit("OPEN_INTRINSIC_CALL CONCAT");
        opened(*s.value);
        value = expr(*s.value);
        emit("PUSH_VALUE");
        emit("CALL");
        --open_calls_;
    } else {
        value = expr(*s.value);
    }
    if (s.value && want != TypeKind::ANY && want != TypeKind::VOID) {
        if (value.type == TypeKind::ANY) {
            // The type was not known while generating, so the machine checks it just before the
            // return.
            emit(std::string("TYPE_CHECK ") + type_mask(want));
        } else if (value.type != want) {
            error(*s.value, std::string("this program returns a ") + type_text(want) + ", not a " +
                                type_text(value.type));
        }
    }
    emit_flow_end("RETURN");
}

// Tells whether the value is a text kept in storage that ends with the call: a local variable, an
// element of a local array or a parameter. Globals outlive the call and need no copy.
bool Generator::returns_local_text(const Expr& e) const {
    if (e.kind == ExprKind::INDEX) {
        const Variable* v = find_variable(e.operands[0]->text);
        return v && !v->global && v->type.kind == TypeKind::STRING;
    }
    if (e.kind != ExprKind::NAME) return false;
    if (const Variable* v = find_variable(e.text))
        return !v->global && v->type.kind == TypeKind::STRING;
    const int p = find_param(e.text);
    return p >= 0 && params_[p].type.kind == TypeKind::STRING;
}

}  // namespace ko::tarnc
