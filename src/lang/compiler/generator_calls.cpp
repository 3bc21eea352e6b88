// Calls: of the file's programs, external ones, builtins, commands, system variables and
// the language's own functions.
#include "lang/compiler/generator.h"

namespace ko::tarnc {
namespace {

// The count substring() takes when none is given: past the end of any text the machine holds.
constexpr int32_t REST_OF_TEXT = 32767;
// If string constants could be longer than this count, a substring() call without a count might
// lose the end of its text; the build stops instead.
static_assert(REST_OF_TEXT >= STRING_CONSTANT_LIMIT);

// ANY passes because its type shows only when the code runs. The case of a letter makes no
// difference here: it tells required from optional, which builtin_call() counts. Other letters
// accept every type.
bool accepts(char param, TypeKind type) {
    if (type == TypeKind::ANY) return true;
    switch (param) {
        case 'n':
        case 'N': return type == TypeKind::NUMBER;
        case 's':
        case 'S': return type == TypeKind::STRING;
        case 'b':
        case 'B': return type == TypeKind::BOOL;
        default: return true;
    }
}

}  // namespace

// Writes the arguments from left to right and pushes each at once, since the next expression
// overwrites the accumulator. An error does not end the loop, so the result has one value per
// operand and values[i] can be checked against operands[i].
std::vector<Value> Generator::arguments(const Expr& e) {
    std::vector<Value> values;
    for (size_t i = 0; i < e.operands.size(); ++i) {
        values.push_back(expr(*e.operands[i]));
        if (values.back().type == TypeKind::VOID || is_record(values.back().type))
            error(*e.operands[i],
                  std::string("a ") + type_text(values.back().type) + " cannot be passed");
        emit("PUSH_VALUE");
        pushed(*e.operands[i]);
    }
    return values;
}

// Undoes the counting of one opened() and of the given number of pushed(). The number must include
// values pushed beyond the written arguments, such as a record's address, or the depth check would
// drift for the rest of the code.
void Generator::finish_call(size_t pushed_arguments) {
    emit("CALL");
    pushed_ -= static_cast<int>(pushed_arguments);
    --open_calls_;
}

// The order of the tests decides what a name means: a variable or parameter, a program of the
// file, a language function, an external, a builtin, a command, and last a system variable. Moving
// one changes the meaning of names that two kinds share.
Value Generator::call(const Expr& e) {
    const std::string& name = e.text;
    if (find_variable(name) || find_param(name) >= 0) {
        error(e, "'" + name + "' is a variable, not something to call");
        return {TypeKind::ANY};
    }
    if (const int p = find_program(name); p >= 0) {
        const Program& program = unit_.programs[p];
        // Only too few arguments are an error. Extra ones are still written and pushed, but have
        // no declared type to be checked against.
        if (e.operands.size() < program.params.size())
            error(e, "program '" + name + "' takes " + std::to_string(program.params.size()) +
                         " arguments, given " + std::to_string(e.operands.size()));
        emit_to("OPEN_CODE_CALL", program_labels_[p]);
        opened(e);
        const std::vector<Value> values = arguments(e);
        const TypeKind result = program.result.kind;
        // Bounded by both lengths, as either list may be the shorter. A clash is reported only
        // when both types are known: a string for a number parameter is an error here, while an
        // ANY value is left to the TYPE_CHECK that begin_code() writes at the start of the
        // program.
        for (size_t i = 0; i < values.size() && i < program.params.size(); ++i) {
            const TypeKind want = program.params[i].type.kind;
            if (want != TypeKind::ANY && values[i].type != TypeKind::ANY && values[i].type != want)
                error(*e.operands[i], "argument " + std::to_string(i + 1) + " of '" + name +
                                          "' must be a " + type_text(want));
        }
        finish_call(values.size());
        // An ANY result is marked as well, because it may turn out to be a text.
        return {result, result == TypeKind::STRING || result == TypeKind::ANY};
    }
    if (is_language_function(name)) return language_call(e);
    // Declared external: called by name, even where a builtin or command has the name.
    if (is_external(name)) {
        // Nothing is known of the program's parameters or result, so the arguments are not matched
        // with types and the result is ANY.
        emit("OPEN_NAME_CALL " + quoted(name));
        opened(e);
        finish_call(arguments(e).size());
        return {TypeKind::ANY, true};
    }
    if (const int b = find_builtin(name); b >= 0) {
        // As a plain value the record would have nowhere to go: the builtin fills a variable
        // through an address, which builtin_call() pushes only when it is given one.
        if (is_record(signatures[b].result)) {
            error(e, "'" + name + "' fills a record: assign it to a variable (var stats = " + name +
                         "(...))");
            return {TypeKind::ANY};
        }
        return builtin_call(e, b, nullptr);
    }
    if (const int c = find_command(name); c >= 0) {
        emit("OPEN_BUILTIN_CALL " + quoted(name));
        opened(e);
        finish_call(arguments(e).size());
        return {TypeKind::BOOL};
    }
    if (find_sysvar(name) >= 0) {
        // Past this error the first operand is still used as the value, so its own errors are
        // reported too.
        if (e.operands.size() > 1) error(e, "a system variable takes at most one value");
        return sysvar_call({e.line, e.column}, name,
                           e.operands.empty() ? nullptr : e.operands[0].get());
    }
    unknown_name(e, name, true);
    return {TypeKind::ANY};
}

// Each letter of the signature is one parameter: lower case must be given, upper case may be left
// out, '*' lets any number follow, and 'r' is the record's address, which the call in the source
// does not write. So "nS" takes 1 to 2 arguments, and "s*" at least 1.
Value Generator::builtin_call(const Expr& e, int index, const Variable* record) {
    const Signature& sig = signatures[index];
    const std::string_view params(sig.params);
    const bool rest = params.find('*') != std::string_view::npos;
    size_t required = 0;
    size_t most = 0;
    for (char p : params) {
        if (p == '*' || p == 'r') continue;
        ++most;
        if (p >= 'a' && p <= 'z') ++required;
    }
    const size_t given = e.operands.size();
    if (given < required || (!rest && given > most)) {
        const std::string count = required == most
                                      ? std::to_string(required)
                                      : std::to_string(required) + " to " + std::to_string(most);
        const std::string shown = rest ? "at least " + std::to_string(required) : count;
        error(e, "'" + std::string(sig.name) + "' takes " + shown + " argument" +
                     (shown == "1" ? "" : "s") + ", given " + std::to_string(given));
    }
    // The call is written even after a wrong count, so that errors inside the arguments are found
    // in the same run.
    emit("OPEN_BUILTIN_CALL " + quoted(sig.name));
    opened(e);
    const std::vector<Value> values = arguments(e);
    // Argument i is matched with letter i. From '*' on there are no letters to match, so the rest
    // go unchecked.
    for (size_t i = 0; i < values.size() && i < params.size(); ++i) {
        if (params[i] == '*') break;
        if (!accepts(params[i], values[i].type))
            error(*e.operands[i],
                  "argument " + std::to_string(i + 1) + " of '" + sig.name + "' must be a " +
                      type_text(params[i] == 'n' || params[i] == 'N'   ? TypeKind::NUMBER
                                : params[i] == 's' || params[i] == 'S' ? TypeKind::STRING
                                                                       : TypeKind::BOOL) +
                      ", not a " + type_text(values[i].type));
    }
    size_t count = values.size();
    // The address goes after the written arguments, as the last one. It is not in values, so count
    // is raised by hand for finish_call().
    if (record) {
        emit(std::string(record->global ? "GLOBAL_ADDRESS " : "LOCAL_ADDRESS ") +
             std::to_string(record->offset));
        emit("PUSH_VALUE");
        pushed(e);
        ++count;
    }
    finish_call(count);
    return {sig.result, sig.in_text_buffer};
}

// Reads and assignments both become a call of the builtin "sysvar" with the name as a string: one
// argument reads, a second one assigns. A null value means a read. Either way the expression's
// type is a number.
Value Generator::sysvar_call(Position at, const std::string& name, const Expr* value) {
    emit("OPEN_BUILTIN_CALL " + quoted("sysvar"));
    opened(at);
    emit("STRING_CONST " + quoted(name));
    emit("PUSH_VALUE");
    pushed(at);
    size_t count = 1;
    if (value) {
        const Value v = expr(*value);
        if (v.type != TypeKind::NUMBER && v.type != TypeKind::ANY)
            error(*value,
                  "system variable '" + name + "' takes a number, not a " + type_text(v.type));
        emit("PUSH_VALUE");
        pushed(*value);
        ++count;
    }
    finish_call(count);
    return {TypeKind::NUMBER};
}

// Reports a wrong count and returns all the same, so callers must still test for an operand before
// using it. Limits 1 and 1 read "takes 1 argument", 2 and 3 "takes 2 to 3 arguments".
void Generator::arity(const Expr& e, size_t least, size_t most) {
    const size_t given = e.operands.size();
    if (given >= least && given <= most) return;
    const std::string count = least == most ? std::to_string(least)
                                            : std::to_string(least) + " to " + std::to_string(most);
    error(e, "'" + e.text + "' takes " + count + " argument" + (count == "1" ? "" : "s") +
                 ", given " + std::to_string(given));
}

// Expects a name that is_language_function() accepts. The last part has no test of its own: a name
// added to that list without a branch here would be compiled as substring.
Value Generator::language_call(const Expr& e) {
    const std::string& name = e.text;
    if (name == "arg") {
        arity(e, 1, 1);
        // The missing argument is already reported; without this return the next line would read
        // an operand that is not there.
        if (e.operands.empty()) return {TypeKind::ANY};
        // The number stays in the accumulator, where ARG finds it; no call is opened and nothing
        // is pushed.
        expect_number(*e.operands[0], expr(*e.operands[0]), "arg");
        emit("ARG");
        return {TypeKind::ANY};
    }
    if (name == "arg-count") {
        arity(e, 0, 0);
        emit("ARG_COUNT");
        return {TypeKind::NUMBER};
    }
    if (name == "ask") {
        arity(e, 1, 1);
        // With parameters, the arguments are the parameters: ask the user.
        if (!params_.empty()) emit("ASK_USER");
        if (!e.operands.empty()) expr(*e.operands[0]);
        emit("ASK");
        return {TypeKind::STRING, true};
    }
    if (name == "ask-user") {
        arity(e, 0, 0);
        emit("ASK_USER");
        return {TypeKind::VOID};
    }
    if (name == "halt") {
        arity(e, 0, 0);
        // Marked as the end of the flow, so that what follows up to the next label counts as
        // unreachable.
        emit_flow_end("HALT");
        return {TypeKind::VOID};
    }
    if (name == "number") {
        arity(e, 1, 1);
        if (e.operands.empty()) return {TypeKind::NUMBER};
        const Value v = expr(*e.operands[0]);
        if (v.type != TypeKind::STRING && v.type != TypeKind::ANY)
            error(e, std::string("'number' reads a string, not a ") + type_text(v.type));
        emit("TO_NUMBER");
        return {TypeKind::NUMBER};
    }
    if (name == "message") {
        // Takes as many arguments as are given, so there is no arity() here.
        emit("OPEN_INTRINSIC_CALL MSG");
        opened(e);
        finish_call(arguments(e).size());
        return {TypeKind::STRING, true};
    }
    // substring(s, start[, count])
    arity(e, 2, 3);
    emit("OPEN_INTRINSIC_CALL SUBSTRING");
    opened(e);
    const std::vector<Value> values = arguments(e);
    if (!values.empty() && values[0].type != TypeKind::STRING && values[0].type != TypeKind::ANY)
        error(e, std::string("'substring' takes a string, not a ") + type_text(values[0].type));
    // Covers both the start and, when given, the count.
    for (size_t i = 1; i < values.size(); ++i)
        expect_number(*e.operands[i], values[i], "'substring'");
    size_t count = values.size();
    // The intrinsic is given three values in either form: substring(s, 5) is written as if it were
    // substring(s, 5, 32767). Other counts were reported by arity() above.
    if (count == 2) {
        emit_number(REST_OF_TEXT);
        emit("PUSH");
        pushed(e);
        ++count;
    }
    finish_call(count);
    return {TypeKind::STRING, true};
}

}  // namespace ko::tarnc
