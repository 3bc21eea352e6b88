// Writing the code: instructions with their source positions, labels, the helper routines
// the code calls, and the frame of a program's code.
#include "lang/compiler/generator.h"

namespace ko::tarnc {

// The position is copied from at_ as it is now, so an instruction must be emitted while the At of
// its node is still alive.
AsmLine Generator::instruction(std::string text) const {
    AsmLine line{std::move(text)};
    line.line = at_.line;
    line.column = at_.column;
    return line;
}

void Generator::emit(std::string text) { lines_.push_back(instruction(std::move(text))); }

// For instructions after which the next line is not reached, such as RETURN and HALT.
void Generator::emit_flow_end(std::string text) {
    AsmLine line = instruction(std::move(text));
    line.ends_flow = true;
    lines_.push_back(std::move(line));
}

// The target is a label number, not a line index, so lines may be inserted or dropped later. Only
// a plain JUMP ends the flow: after JUMP_TRUE, JUMP_FALSE or OPEN_CODE_CALL the next line can
// still run.
void Generator::emit_to(const char* op, int label) {
    AsmLine line = instruction(op);
    line.target = label;
    line.jump = std::string_view(op) == "JUMP";
    line.ends_flow = line.jump;
    lines_.push_back(std::move(line));
}

// A label is a line of its own without text or position, and stands for whatever instruction comes
// next.
void Generator::place(int label) {
    AsmLine line;
    line.label = label;
    lines_.push_back(std::move(line));
}

// Picks the shortest form that holds n. The 8-bit form has no sign: 200 fits it, -1 needs NUMBER16
// and 40000 needs NUMBER32.
void Generator::emit_number(int32_t n) {
    if (n >= 0 && n <= 255) {
        emit("NUMBER8 " + number_text(n));
    } else if (n >= -32768 && n <= 32767) {
        emit("NUMBER16 " + number_text(n));
    } else {
        emit("NUMBER32 " + number_text(n));
    }
}

void Generator::emit_constant(const Constant& c) {
    switch (c.type) {
        case TypeKind::NUMBER: emit_number(c.number); break;
        case TypeKind::BOOL: emit("BOOL_CONST " + number_text(c.number)); break;
        case TypeKind::STRING: emit("STRING_CONST " + quoted(c.text)); break;
        default: emit("VOID_CONST"); break;
    }
}

// The first request makes the label and later ones return the same, so each routine is written
// once however often it is called. The name must be one that emit_helpers() can write.
int Generator::helper(const char* name) {
    auto [it, added] = helper_names_.try_emplace(name, 0);
    if (added) it->second = new_label();
    return it->second;
}

// A helper reads its arguments by number with ARG and leaves its result in the accumulator. Any
// name but "element" and "equal" is written as the remainder: for 7 and 3, 7 / 3 is 2, 2 * 3 is 6
// and 7 - 6 is 1. A body must not ask for a new helper, since one that sorts before the current
// name would be passed over.
void Generator::emit_helpers() {
    for (const auto& [name, label] : helper_names_) {
        place(label);
        if (name == "element") {
            element_helper();
            continue;
        }
        if (name == "equal") {
            for (const char* text : {"NUMBER8 0", "ARG", "PUSH", "NUMBER8 1", "ARG", "EQUAL"})
                emit(text);
        } else {
            // remainder: a - (a / b) * b
            for (const char* text :
                 {"NUMBER8 0", "ARG", "PUSH", "NUMBER8 0", "ARG", "PUSH", "NUMBER8 1", "ARG", "DIV",
                  "PUSH", "NUMBER8 1", "ARG", "MUL", "SUB"})
                emit(text);
        }
        emit_flow_end("RETURN");
    }
}

// Both bounds are tested before the multiplication, so an offset is returned only for an index
// inside the array. With 4 elements of 4 bytes, index 3 gives 12, while index 4 goes to the abort.
void Generator::element_helper() {
    const int outside = new_label();
    for (const char* text : {"NUMBER8 0", "ARG", "PUSH", "NUMBER8 0", "LESS"}) emit(text);
    emit_to("JUMP_TRUE", outside);
    for (const char* text : {"NUMBER8 0", "ARG", "PUSH", "NUMBER8 1", "ARG", "LESS"}) emit(text);
    emit_to("JUMP_FALSE", outside);
    for (const char* text : {"NUMBER8 0", "ARG", "PUSH", "NUMBER8 2", "ARG", "MUL"}) emit(text);
    emit_flow_end("RETURN");
    place(outside);
    // Seven values make up the message, as in "index 4 outside list (0 to 3)"; the highest index
    // is computed as the count less 1.
    emit("OPEN_BUILTIN_CALL " + quoted("pgm-abort"));
    emit("STRING_CONST " + quoted("index "));
    emit("PUSH_VALUE");
    for (const char* text : {"NUMBER8 0", "ARG", "PUSH_VALUE"}) emit(text);
    emit("STRING_CONST " + quoted(" outside "));
    emit("PUSH_VALUE");
    for (const char* text : {"NUMBER8 3", "ARG", "PUSH_VALUE"}) emit(text);
    emit("STRING_CONST " + quoted(" (0 to "));
    emit("PUSH_VALUE");
    for (const char* text : {"NUMBER8 1", "ARG", "PUSH", "NUMBER8 1", "SUB", "PUSH_VALUE"})
        emit(text);
    emit("STRING_CONST " + quoted(")"));
    emit("PUSH_VALUE");
    emit("CALL");
    emit_flow_end("RETURN");
}

// Starts a fresh frame: parameters, scopes and the size of the locals are reset, so nothing of the
// previous program is visible. Each body must be closed by end_code() before the next begins.
void Generator::begin_code(int label, const std::vector<Param>& params, Position where) {
    place(label);
    at_ = where;
    params_ = params;
    scopes_.clear();
    scopes_.emplace_back();
    locals_size_ = 0;
    // Taken after the label is placed and before the parameter checks, so that the space for
    // locals is reserved first whenever the code is entered.
    alloc_at_ = lines_.size();
    for (size_t i = 0; i < params.size(); ++i) {
        if (params[i].type.kind == TypeKind::ANY) continue;
        if (is_record(params[i].type.kind) || params[i].type.count > 0) {
            error(params[i], std::string("a parameter cannot be ") +
                                 (params[i].type.count > 0 ? "an array" : "a record"));
            continue;
        }
        // Loads argument i and checks its type as the program starts. This catches values whose
        // type was unknown at the call, and calls that were not checked against these parameters.
        emit_number(static_cast<int32_t>(i));
        emit("ARG");
        emit(std::string("TYPE_CHECK ") + type_mask(params[i].type.kind));
    }
}

void Generator::end_code(const Program* program) {
    // Code that reaches its end without a return gives void.
    emit("VOID_CONST");
    // Falling off the end of a program that promises a value is caught when it runs.
    if (result_type_ != TypeKind::ANY && result_type_ != TypeKind::VOID)
        emit(std::string("TYPE_CHECK ") + type_mask(result_type_));
    emit_flow_end("RETURN");
    // The size is known only now that the whole body is written, so the instruction is inserted
    // back at alloc_at_. Jumps are not disturbed, as they name labels.
    if (locals_size_ > 0) {
        AsmLine alloc = instruction("ALLOC_LOCALS " + std::to_string(locals_size_));
        lines_.insert(lines_.begin() + static_cast<long>(alloc_at_), std::move(alloc));
    }
    // The start-up code has no Program, so its error is reported at the top of the file.
    if (locals_size_ > VAR_STACK_SIZE) {
        const std::string what = program ? "program '" + program->name + "'" : "start-up code";
        error_at(program ? program->line : 1, program ? program->column : 1,
                 "the locals of " + what + " take " + std::to_string(locals_size_) +
                     " bytes; the variable stack holds " + std::to_string(VAR_STACK_SIZE));
    }
}

}  // namespace ko::tarnc
