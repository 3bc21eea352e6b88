// Inside the code generator: the checker and code generator in one walk over the syntax tree,
// each name resolved and each expression typed as its code is written, so that the two can
// never disagree. Constants are folded on the way; the optimiser (optimiser.cpp) then threads
// jumps and drops dead code. The walk is one Generator, its phases defined in the files named
// below. Not part of the compiler's interface (that is compiler.h; generate() is in syntax.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/builtin_list.h"
#include "lang/compiler/syntax.h"
#include "lang/vm.h"

namespace ko::tarnc {

// What a builtin takes and gives (the parameter letters as the builtin list has them), and
// whether a text it gives lives in the machine's text buffer, which the next call overwrites.
struct Signature {
    const char* name;
    const char* params;
    TypeKind result;
    bool in_text_buffer;
};

constexpr TypeKind result_type(BuiltinResult result) {
    switch (result) {
        case BuiltinResult::VOID: return TypeKind::VOID;
        case BuiltinResult::BOOL: return TypeKind::BOOL;
        case BuiltinResult::NUMBER: return TypeKind::NUMBER;
        case BuiltinResult::STRING:
        case BuiltinResult::ARGUMENT_STRING: return TypeKind::STRING;
        case BuiltinResult::ANY: return TypeKind::ANY;
        case BuiltinResult::BUFFER_STATS: return TypeKind::BUFFER_STATS;
        case BuiltinResult::REGION_STATS: return TypeKind::REGION_STATS;
        case BuiltinResult::REGISTER_STATS: return TypeKind::REGISTER_STATS;
    }
    return TypeKind::ANY;
}

inline constexpr Signature signatures[] = {
#define BUILTIN_SIGNATURE(id, name, function, parameters, result) \
    {name, parameters, result_type(BuiltinResult::result),        \
     BuiltinResult::result == BuiltinResult::STRING ||            \
         BuiltinResult::result == BuiltinResult::ANY},
    BUILTIN_LIST(BUILTIN_SIGNATURE)
#undef BUILTIN_SIGNATURE
};

// A statistics record's bytes; 0 for a type that is no record.
int record_size(TypeKind kind);
bool is_record(TypeKind kind);
const char* type_text(TypeKind kind);
// The types a TYPE_CHECK of kind takes.
const char* type_mask(TypeKind kind);

struct Variable {
    std::string name;
    TypeName type;
    bool global = false;
    int offset = 0;
};

// What an expression left in the accumulator.
struct Value {
    TypeKind type = TypeKind::ANY;
    bool in_text_buffer = false;  // a text the next builtin or intrinsic may overwrite
    int capacity = 0;             // a string variable's storage, with the NUL
    bool failed = false;          // of no type because what it comes from did not parse or declare
};

inline constexpr Value FAILED{TypeKind::ANY, false, 0, true};

struct Constant {
    TypeKind type;
    int32_t number = 0;
    std::string text;
};

inline std::string number_text(int32_t n) { return std::to_string(n); }

class Generator {
public:
    Generator(const Unit& unit, std::vector<CompileError>& errors,
              std::vector<CompileError>& warnings)
        : unit_(unit), errors_(errors), warnings_(warnings) {}
    // The assembly text, or empty after errors (generate() of syntax.h).
    std::string run();

private:
    struct Position {
        int line = 0;
        int column = 0;
    };

    // Sets the position of what is written while it lives, and restores the outer one.
    class At {
    public:
        template <typename Node>
        At(Generator& g, const Node& node) : g_(g), saved_(g.at_) {
            g.at_ = {node.line, node.column};
        }
        ~At() { g_.at_ = saved_; }
        At(const At&) = delete;
        At& operator=(const At&) = delete;

    private:
        Generator& g_;
        Position saved_;
    };

    struct Loop {
        int top;
        int done;
    };

    // A number the loop keeps: a constant, or a local the value is stored in once.
    struct LoopNumber {
        std::optional<int32_t> constant;
        int offset = 0;
    };

    // ---- generator.cpp: errors, names and scopes

    template <typename Node>
    void error(const Node& at, std::string message) {
        error_at(at.line, at.column, std::move(message));
    }
    void error_at(int line, int column, std::string message);
    int find_program(const std::string& name) const;
    // The builtin's signature.
    static int find_builtin(std::string_view name);
    static int find_command(std::string_view name);
    static int find_sysvar(std::string_view name);
    static bool is_language_function(std::string_view name);
    bool is_external(const std::string& name) const;
    // The variable a name stands for where the code is: a local, the innermost first; else,
    // unless it is a parameter's, a global. A program's own names come first wherever in the
    // file the global is declared.
    const Variable* find_variable(const std::string& name) const;
    int find_param(const std::string& name) const;
    // The known name nearest to name, for "did you mean".
    std::string nearest_name(const std::string& name) const;
    void unknown_name(const Expr& at, const std::string& name, bool called);
    void declare_programs();

    // ---- generator_emit.cpp: instructions, labels, the helper routines, the bounds of code

    int new_label() { return next_label_++; }
    // Each instruction carries the source position of the node it was written for, for the
    // position map: the innermost statement or expression being written.
    AsmLine instruction(std::string text) const;
    void emit(std::string text);
    void emit_flow_end(std::string text);
    void emit_to(const char* op, int label);
    void place(int label);
    void emit_number(int32_t n);
    void emit_constant(const Constant& c);
    int helper(const char* name);
    // Routines the code calls for what one instruction cannot do; each argument is released
    // by the call's return, so a text copied for it does not stay on the variable stack.
    void emit_helpers();
    // element(index, count, size, name): the element's offset, index * size; an index outside
    // 0 .. count - 1 ends the run.
    void element_helper();
    void begin_code(int label, const std::vector<Param>& params, Position where);
    void end_code(const Program* program);
    // The calls and arguments the code holds at once, which the machine's fixed stacks bound:
    // reported at the call or value that goes past, once a statement.
    template <typename Node>
    void opened(const Node& at) {
        if (++open_calls_ > OPSTACK_SIZE && !stack_reported_) {
            stack_reported_ = true;
            error(at, "calls nested too deeply: the machine holds " + std::to_string(OPSTACK_SIZE) +
                          " open calls");
        }
    }
    template <typename Node>
    void pushed(const Node& at, int n = 1) {
        pushed_ += n;
        if (pushed_ > ARG_STACK_SIZE && !stack_reported_) {
            stack_reported_ = true;
            error(at, "too many values at once: the machine's argument stack holds " +
                          std::to_string(ARG_STACK_SIZE));
        }
    }

    // ---- generator_statements.cpp: blocks, assignments, branches, loops, return

    void block(const Block& body);
    void statement(const Stmt& s, bool file_level);
    void assign(const Stmt& s);
    void expression_statement(const Stmt& s);
    // A branch that is never taken, or never reached after one that always is, is only checked.
    void if_statement(const Stmt& s);
    // A loop that never runs is only checked.
    void while_statement(const Stmt& s);
    LoopNumber loop_number(const Expr* e, int32_t otherwise, const char* what);
    void load_loop_number(const LoopNumber& n);
    // Jumps to done when the loop variable at offset has passed the limit: counting up when
    // up, else down.
    void loop_test(const Stmt& s, int offset, const LoopNumber& limit, bool up, int done);
    // The first value, the limit and the step are computed once, before the loop variable is
    // declared, so that they see the names around the loop.
    void for_statement(const Stmt& s);
    // Jumps to target when the condition is `when`.
    void branch(const Expr& condition, bool when, int target);
    void check_condition(const Expr& at, const Value& v);
    void return_statement(const Stmt& s);
    bool returns_local_text(const Expr& e) const;

    // ---- generator_variables.cpp: declaring and storing, arrays' elements, records' fields

    void declare(const Stmt& s, bool file_level);
    // Stores the value of e in v, checking what the compiler can and leaving the rest to the
    // machine: a TYPE_CHECK where the type shows only when it runs, and a string cut to fit
    // its storage.
    void store(const Variable& v, const Expr& e, const Stmt& at);
    // The value of e as v stores it, in the accumulator: its type checked, a string cut to fit.
    void stored_value(const Variable& v, const Expr& e, const Stmt& at);
    // The array an INDEX expression reads, or null after an error.
    const Variable* indexed_array(const Expr& e);
    // Leaves the element's address in the accumulator's place: its offset pushed, then its
    // array's address in the accumulator. An index outside the array ends the run.
    void element_address(const Expr& e, const Variable& v);
    Value element_value(const Expr& e);
    void element_store(const Stmt& s);
    // Whether the text of e always fits capacity bytes with its NUL (a value of another type,
    // or one with errors, is reported when it is stored).
    bool fits_storage(const Expr& e, int capacity);
    void check_assignable(const Variable& v, const Value& value, const Stmt& at);
    // The value's own errors only, for a variable whose declaration failed: it may be any value
    // a variable can take, a record's too.
    void check_value(const Expr& e);
    // The record a call of a statistics builtin fills, or ANY.
    TypeKind record_filled_by(const Expr& e) const;
    // st = buffer-stats(-1): the builtin fills the variable through its address.
    void record_call(const Variable& v, const Expr& e, const Stmt& at);
    Value field(const Expr& e);

    // ---- generator_expressions.cpp: folding and typing expressions

    // The value of a constant expression, folded as the machine would compute it.
    std::optional<Constant> fold(const Expr& e) const;
    std::optional<Constant> fold_binary(const Expr& e) const;
    // What an expression gives, without writing its code (for a var's inferred type and a
    // string's storage); none when it has errors, which its code reports when it is written.
    // Only statements call it, so no expression is walked more than twice.
    std::optional<Value> static_value(const Expr& e);
    Value expr(const Expr& e);
    // Whether v can be a number; an error when it cannot.
    bool expect_number(const Expr& at, const Value& v, const char* what);
    Value name_value(const Expr& e);
    bool has_call(const Expr& e) const;
    // The variable a compound assignment's + adds to is a string: the + joins.
    bool joins_string(const Expr& e) const;
    Value binary(const Expr& e);
    void normalise_bool();
    bool produces_text(const Expr& e) const;
    Value helper_call(const char* name, const Expr& e);
    // Runs write, and drops the code it wrote: for code that is only checked.
    template <typename Write>
    void unwritten(Write write) {
        const size_t lines = lines_.size();
        const auto helpers = helper_names_;
        const int locals = locals_size_;
        const bool reported = stack_reported_;
        write();
        lines_.resize(lines);
        helper_names_ = helpers;
        locals_size_ = locals;
        stack_reported_ = reported;
    }

    // ---- generator_calls.cpp: calls of programs, builtins, commands and the language's own

    // Pushes each argument; the call is already open.
    std::vector<Value> arguments(const Expr& e);
    void finish_call(size_t pushed_arguments);
    Value call(const Expr& e);
    // A builtin by its id. record: the variable a statistics builtin fills.
    Value builtin_call(const Expr& e, int index, const Variable* record);
    // A system variable read, or assigned value; at is the name.
    Value sysvar_call(Position at, const std::string& name, const Expr* value);
    void arity(const Expr& e, size_t least, size_t most);
    Value language_call(const Expr& e);

    const Unit& unit_;
    std::vector<CompileError>& errors_;
    std::vector<CompileError>& warnings_;
    std::vector<AsmLine> lines_;
    std::map<std::string, int> program_index_;
    std::vector<int> program_labels_;
    std::map<std::string, int> helper_names_;
    std::vector<Variable> globals_;
    std::vector<std::vector<Variable>> scopes_;
    std::vector<Param> params_;
    std::vector<Loop> loops_;
    TypeKind result_type_ = TypeKind::ANY;  // of the program being generated
    int globals_size_ = 0;
    int locals_size_ = 0;
    size_t alloc_at_ = 0;
    int next_label_ = 0;
    int open_calls_ = 0;
    int pushed_ = 0;
    bool stack_reported_ = false;  // in the statement being written
    Position at_;
};

}  // namespace ko::tarnc
