// Variables: declaring and storing them, the elements of arrays and the fields of the
// statistics records.
#include <algorithm>
#include <optional>

#include "lang/compiler/generator.h"

namespace ko::tarnc {
namespace {

// A field of a statistics record: its storage kind, its offset, and what is added to the
// stored value (the buffer record counts one line more than the buffer has).
struct Field {
    // Part of the search key together with the name, since names repeat: lines is a field of both
    // the buffer and the region record.
    TypeKind record;
    const char* name;
    uint8_t kind;
    // Counted in bytes from the start of the record; field adds the variable's own offset.
    int offset;
    int adjust;
};

// The fields are packed without padding: in the region record a byte at 0 is followed by words at
// 1, 3 and 5 and a long at 7. The offsets must match the layout that the record is filled with.
// The order here is also the order of the names in the error for an unknown field.
constexpr Field fields[] = {
    {TypeKind::BUFFER_STATS, "chars", KIND_LONG, 0, 0},
    {TypeKind::BUFFER_STATS, "chars-before-dot", KIND_LONG, 4, 0},
    {TypeKind::BUFFER_STATS, "lines", KIND_LONG, 8, -1},
    {TypeKind::BUFFER_STATS, "line", KIND_LONG, 12, 0},
    {TypeKind::BUFFER_STATS, "unused-bytes", KIND_LONG, 16, 0},
    {TypeKind::BUFFER_STATS, "char", KIND_LONG, 20, 0},
    {TypeKind::REGION_STATS, "order", KIND_BYTE, 0, 0},
    {TypeKind::REGION_STATS, "column", KIND_WORD, 1, 0},
    {TypeKind::REGION_STATS, "width", KIND_WORD, 3, 0},
    {TypeKind::REGION_STATS, "lines", KIND_WORD, 5, 0},
    {TypeKind::REGION_STATS, "chars", KIND_LONG, 7, 0},
    {TypeKind::REGISTER_STATS, "rectangle", KIND_BOOLEAN, 0, 0},
    {TypeKind::REGISTER_STATS, "row-bytes", KIND_WORD, 1, 0},
    {TypeKind::REGISTER_STATS, "rows", KIND_WORD, 3, 0},
    {TypeKind::REGISTER_STATS, "bytes", KIND_LONG, 5, 0},
};

// A variable whose declaration failed stays known, of no type, so that its uses do not
// each report it again.
void declare_failed(std::vector<Variable>& scope, Variable v) {
    v.type.kind = TypeKind::ANY;
    scope.push_back(std::move(v));
}

Variable element_of(const Variable& array) {
    Variable element = array;
    // With a count of 0 the copy passes as a plain variable, so stored_value can check and cut an
    // element's value like any other. The name and the capacity stay those of the array.
    element.type.count = 0;
    return element;
}

}  // namespace

// Settles the type, then the size, then the place, and adds the name last. Once the type, size or
// place is refused, the name still goes into the scope without a type; a name that is already
// taken is not added again.
void Generator::declare(const Stmt& s, bool file_level) {
    auto& scope = file_level ? globals_ : scopes_.back();
    // Just the scope at hand is searched, so a block may reuse a name of an outer block.
    // Parameters and programs cannot be hidden in this way.
    if (std::ranges::any_of(scope, [&](const Variable& v) { return v.name == s.name; })) {
        error(s, "'" + s.name + "' is declared twice");
        if (s.value) check_value(*s.value);
        return;
    }
    if (find_program(s.name) >= 0 || find_param(s.name) >= 0) {
        error(s, "'" + s.name + "' is already a " +
                     (find_param(s.name) >= 0 ? "parameter" : "program"));
        if (s.value) check_value(*s.value);
        return;
    }
    Variable v{s.name, s.type, file_level, 0};
    // The value is still checked, for its own errors. The variable is moved into the scope here,
    // so the caller must return at once and not use v again.
    auto failed = [&](const std::string& message) {
        if (!message.empty()) error(s, message);
        if (s.value) check_value(*s.value);
        declare_failed(scope, std::move(v));
    };
    if (s.failed) return failed({});  // the parser has said why
    if (!s.type.given) {
        if (!s.value)
            return failed("'" + s.name + "' needs a type or a value: var " + s.name + ": number");
        // A call that fills a record is recognised by its name, because such a result cannot be an
        // ordinary value. Other values have their type found by static_value.
        v.type.kind = record_filled_by(*s.value);
        if (v.type.kind == TypeKind::ANY) {
            const std::optional<Value> value = static_value(*s.value);
            if (!value || value->failed) return failed({});  // the value's errors say why
            v.type.kind = value->type;
        }
        if (v.type.kind == TypeKind::ANY || v.type.kind == TypeKind::VOID)
            return failed("give '" + s.name + "' a type: its value's type is " +
                          (v.type.kind == TypeKind::VOID ? "void" : "known only when it runs") +
                          " (var " + s.name + ": number = ...)");
    }
    if (v.type.kind == TypeKind::ANY)
        return failed("a variable cannot be of type any: its storage needs a type");
    // A capacity is one more than the longest text it holds. A type taken from the value gets the
    // default as well, however long that value is.
    if (v.type.kind == TypeKind::STRING && v.type.capacity == 0)
        v.type.capacity = STRING_DEFAULT_LENGTH + 1;
    const int element = v.type.kind == TypeKind::STRING ? v.type.capacity
                        : v.type.kind == TypeKind::BOOL ? 1
                        : is_record(v.type.kind)        ? record_size(v.type.kind)
                                                        : 4;
    // A plain variable has a count of 0 and takes the room of one element. Ten strings of capacity
    // 21 take 210 bytes.
    const int size = element * std::max(1, v.type.count);
    // Its elements are reached by offsets of 16 bits from its start.
    if (v.type.count > 0 && size > 65535)
        return failed("the array '" + s.name + "' takes " + std::to_string(size) +
                      " bytes; an array holds at most 65535");
    if (v.type.count > 0 && s.value)
        return failed("an array starts with every element 0 (or \"\"): assign its elements");
    int& area = file_level ? globals_size_ : locals_size_;
    v.offset = area;
    // The room is taken before the offset is checked, so after one variable has failed for lack of
    // room the following ones fail too.
    area += size;
    if (v.offset > 65535) return failed("no room for '" + s.name + "': offsets end at 65535");
    // The value is stored before the name is added, so in var x = x the x on the right is an outer
    // one.
    if (s.value) store(v, *s.value, s);
    scope.push_back(std::move(v));
}

// Computes a value and puts it in a variable. A record has no store instruction: the built-in that
// produces it writes into the variable directly. A variable without a type has no storage to write
// to, so its value is just checked.
void Generator::store(const Variable& v, const Expr& e, const Stmt& at) {
    const std::string kind_and_offset = [&] {
        switch (v.type.kind) {
            case TypeKind::NUMBER: return std::string("LONG, ");
            case TypeKind::BOOL: return std::string("BOOLEAN, ");
            default: return std::string("STRING, ");
        }
    }() + std::to_string(v.offset);
    const std::string op = v.global ? "STORE_GLOBAL " : "STORE_LOCAL ";
    if (is_record(v.type.kind)) {
        record_call(v, e, at);
        return;
    }
    if (v.type.kind == TypeKind::ANY) {
        check_value(e);
        return;
    }
    stored_value(v, e, at);
    emit(op + kind_and_offset);
}

// Leaves the checked value as the current one but does not store it, because store and
// element_store end with different instructions. A text that may be too long is wrapped in a call
// that cuts it.
void Generator::stored_value(const Variable& v, const Expr& e, const Stmt& at) {
    if (v.type.kind == TypeKind::STRING && !fits_storage(e, v.type.capacity)) {
        // The loss is certain only for a constant, so only then is there a warning; other texts
        // are cut silently when it runs.
        if (const std::optional<Constant> c = fold(e); c && c->type == TypeKind::STRING)
            warnings_.push_back({at.line, at.column,
                                 "warning: the text has " + std::to_string(c->text.size()) +
                                     " characters and '" + v.name + "' holds " +
                                     std::to_string(v.type.capacity - 1) + ": it is cut"});
        // Open the cut before the value is computed.
        emit("OPEN_INTRINSIC_CALL SUBSTRING");
        opened(e);
        const Value value = expr(e);
        check_assignable(v, value, at);
        if (value.type == TypeKind::ANY) emit("TYPE_CHECK STRING");
        emit("PUSH_VALUE");
        // The arguments are the text, the start 0 and the longest length: for a capacity of 21 the
        // first 20 characters are kept.
        emit("NUMBER8 0");
        emit("PUSH");
        emit_number(v.type.capacity - 1);
        emit("PUSH");
        pushed(e, 3);
        finish_call(3);
        return;
    }
    const Value value = expr(e);
    check_assignable(v, value, at);
    if (value.type == TypeKind::ANY) emit(std::string("TYPE_CHECK ") + type_mask(v.type.kind));
}

// Finds the array that is indexed, or gives null. Null does not always mean a new error: an array
// whose declaration failed was reported there, and the callers stay quiet as well.
const Variable* Generator::indexed_array(const Expr& e) {
    const Expr& name = *e.operands[0];
    const Variable* v = find_variable(name.text);
    if (v && v->type.kind == TypeKind::ANY) return nullptr;  // its declaration failed
    if (v && v->type.count > 0) return v;
    if (v || find_param(name.text) >= 0) {
        error(e, "'" + name.text + "' is not an array");
    } else {
        unknown_name(name, name.text, false);
    }
    return nullptr;
}

// Leaves an address in two parts: the routine's result on the stack and the array's base as the
// current value. The routine gets the index, the number of elements, the bytes of one element and
// the array's name, in this order. Pushed_ stays one higher, and the caller has to lower it once
// the address is used.
void Generator::element_address(const Expr& e, const Variable& v) {
    emit_to("OPEN_CODE_CALL", helper("element"));
    opened(e);
    const Value index = expr(*e.operands[1]);
    if (expect_number(*e.operands[1], index, "an array's index") && index.type == TypeKind::ANY)
        emit("TYPE_CHECK NUMBER");
    emit("PUSH_VALUE");
    emit_number(v.type.count);
    emit("PUSH_VALUE");
    emit_number(v.type.kind == TypeKind::STRING ? v.type.capacity : 4);
    emit("PUSH_VALUE");
    emit("STRING_CONST " + quoted(v.name));
    emit("PUSH_VALUE");
    pushed(e, 4);
    finish_call(4);
    emit("PUSH");
    pushed(e);
    emit(std::string(v.global ? "GLOBAL_ADDRESS " : "LOCAL_ADDRESS ") + std::to_string(v.offset));
}

Value Generator::element_value(const Expr& e) {
    const Variable* v = indexed_array(e);
    if (!v) {
        check_value(*e.operands[1]);
        emit("VOID_CONST");
        return FAILED;
    }
    element_address(e, *v);
    // LOAD_INDIRECT uses up the part of the address that was on the stack.
    --pushed_;
    if (v->type.kind == TypeKind::STRING) {
        emit("LOAD_INDIRECT STRING");
        return {TypeKind::STRING, false, v->type.capacity};
    }
    emit("LOAD_INDIRECT LONG");
    return {TypeKind::NUMBER};
}

void Generator::element_store(const Stmt& s) {
    const Expr& target = *s.element;
    const Variable* v = indexed_array(target);
    if (!v) {
        check_value(*target.operands[1]);
        check_value(*s.value);
        return;
    }
    element_address(target, *v);
    // Computing the value needs the current place, so the base is pushed as well. Two entries then
    // wait below the value until STORE_INDIRECT takes them. The index is thus computed before the
    // value.
    emit("PUSH");
    pushed(target);
    stored_value(element_of(*v), *s.value, s);
    pushed_ -= 2;
    emit(v->type.kind == TypeKind::STRING ? "STORE_INDIRECT STRING" : "STORE_INDIRECT LONG");
}

// Tells whether the value can be stored without a cut. A constant of 20 characters fits a capacity
// of 21 and one of 21 does not.
bool Generator::fits_storage(const Expr& e, int capacity) {
    if (const std::optional<Constant> c = fold(e))
        return c->type != TypeKind::STRING || static_cast<int>(c->text.size()) < capacity;
    const std::optional<Value> value = static_value(e);
    // A value with errors or of another type needs no cut, and the plain path in stored_value
    // reports it.
    if (!value || (value->type != TypeKind::STRING && value->type != TypeKind::ANY)) return true;
    // A text fits if the most it can hold is known and small enough: a variable of capacity 21
    // into one of 21. With nothing known of its size, as for ANY, the answer is no and the text is
    // cut to be sure.
    return (value->in_text_buffer && capacity >= TEXT_BUFFER_SIZE) ||
           (value->capacity > 0 && value->capacity <= capacity);
}

void Generator::check_assignable(const Variable& v, const Value& value, const Stmt& at) {
    // ANY is accepted because stored_value follows it with a TYPE_CHECK for the variable's type.
    if (value.type == v.type.kind || value.type == TypeKind::ANY) return;
    error(at, std::string("cannot store a ") + type_text(value.type) + " in " +
                  type_text(v.type.kind) + " variable '" + v.name + "'");
}

// Generates a value that will not be stored, for the sake of its errors. A call that fills a
// record goes to builtin_call without a record, since expr is meant for ordinary values.
void Generator::check_value(const Expr& e) {
    if (record_filled_by(e) == TypeKind::ANY) {
        expr(e);
    } else {
        builtin_call(e, find_builtin(e.text), nullptr);
    }
}

// Gives the kind of record that a call fills, or ANY if it fills none. A variable, parameter or
// program of the same name comes before the built-in.
TypeKind Generator::record_filled_by(const Expr& e) const {
    if (e.kind != ExprKind::CALL || find_variable(e.text) || find_param(e.text) >= 0 ||
        find_program(e.text) >= 0)
        return TypeKind::ANY;
    const int b = find_builtin(e.text);
    return b >= 0 && is_record(signatures[b].result) ? signatures[b].result : TypeKind::ANY;
}

void Generator::record_call(const Variable& v, const Expr& e, const Stmt& at) {
    // The kinds must be the same: a region record cannot be filled by the call for a buffer
    // record.
    if (record_filled_by(e) != v.type.kind) {
        error(at, std::string("a ") + type_text(v.type.kind) + " record is filled by " +
                      type_text(v.type.kind) + "(...)");
        return;
    }
    builtin_call(e, find_builtin(e.text), &v);
}

Value Generator::field(const Expr& e) {
    const Expr& record = *e.operands[0];
    const Variable* v = record.kind == ExprKind::NAME ? find_variable(record.text) : nullptr;
    if (v && v->type.kind == TypeKind::ANY) return FAILED;  // its declaration failed
    if (!v || !is_record(v->type.kind)) {
        error(e, "'." + e.text + "' reads a field of a statistics record variable");
        return {TypeKind::ANY};
    }
    for (const Field& f : fields) {
        if (f.record != v->type.kind || e.text != f.name) continue;
        const char* kind = f.kind == KIND_LONG   ? "LONG"
                           : f.kind == KIND_WORD ? "WORD"
                           : f.kind == KIND_BYTE ? "BYTE"
                                                 : "BOOLEAN";
        emit(std::string(v->global ? "LOAD_GLOBAL " : "LOAD_LOCAL ") + kind + ", " +
             std::to_string(v->offset + f.offset));
        if (f.adjust != 0) {
            emit("PUSH");
            pushed(e);
            // The correction is made by subtraction, hence the changed sign: for lines, adjust is
            // -1, and a stored 11 is read as 11 - 1 = 10.
            emit_number(-f.adjust);
            emit("SUB");
            --pushed_;
        }
        return {f.kind == KIND_BOOLEAN ? TypeKind::BOOL : TypeKind::NUMBER};
    }
    // No field matched: the names that belong to this kind of record are listed in the error.
    std::string known;
    for (const Field& f : fields)
        if (f.record == v->type.kind) known += std::string(known.empty() ? "" : ", ") + f.name;
    error(e, std::string("a ") + type_text(v->type.kind) + " record has no field '" + e.text +
                 "' (" + known + ")");
    return {TypeKind::ANY};
}

}  // namespace ko::tarnc
