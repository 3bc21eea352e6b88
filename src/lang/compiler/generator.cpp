// The checker and code generator in one walk over the syntax tree: each name is resolved and
// each expression typed as its code is written, so the two can never disagree. Constants are
// folded on the way; the optimiser (optimiser.cpp) then threads jumps and drops dead code.
#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "base/key_codes.h"
#include "base/name_lookup.h"
#include "core/command_table.h"
#include "lang/builtin_list.h"
#include "lang/builtin_names.h"
#include "lang/compiler/syntax.h"
#include "lang/sysvar_names.h"
#include "lang/vm.h"
#include "platform/pc_keys.h"

namespace ko::tarnc {
namespace {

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

constexpr Signature signatures[] = {
#define BUILTIN_SIGNATURE(id, name, function, parameters, result) \
    {name, parameters, result_type(BuiltinResult::result),        \
     BuiltinResult::result == BuiltinResult::STRING ||            \
         BuiltinResult::result == BuiltinResult::ANY},
    BUILTIN_LIST(BUILTIN_SIGNATURE)
#undef BUILTIN_SIGNATURE
};
// A field of a statistics record: its storage kind, its offset, and what is added to the
// stored value (the buffer record counts one line more than the buffer has).
struct Field {
    TypeKind record;
    const char* name;
    uint8_t kind;
    int offset;
    int adjust;
};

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

int record_size(TypeKind kind) {
    switch (kind) {
        case TypeKind::BUFFER_STATS: return 24;
        case TypeKind::REGION_STATS: return 11;
        case TypeKind::REGISTER_STATS: return 9;
        default: return 0;
    }
}

bool is_record(TypeKind kind) { return record_size(kind) > 0; }

const char* type_text(TypeKind kind) {
    switch (kind) {
        case TypeKind::ANY: return "any";
        case TypeKind::NUMBER: return "number";
        case TypeKind::STRING: return "string";
        case TypeKind::BOOL: return "bool";
        case TypeKind::VOID: return "void";
        case TypeKind::BUFFER_STATS: return "buffer-stats";
        case TypeKind::REGION_STATS: return "region-stats";
        case TypeKind::REGISTER_STATS: return "register-stats";
    }
    return "?";
}

// The names the language itself gives meaning to, called like builtins.
constexpr const char* language_functions[] = {
    "arg", "arg-count", "ask", "ask-user", "halt", "message", "number", "substring",
};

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

constexpr Value FAILED{TypeKind::ANY, false, 0, true};

struct Constant {
    TypeKind type;
    int32_t number = 0;
    std::string text;
};

// The count substring() takes when none is given: past the end of any text the machine holds.
constexpr int32_t REST_OF_TEXT = 32767;
static_assert(REST_OF_TEXT >= STRING_CONSTANT_LIMIT);

std::string number_text(int32_t n) { return std::to_string(n); }

int edit_distance(std::string_view a, std::string_view b) {
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

class Generator {
public:
    Generator(const Unit& unit, std::vector<CompileError>& errors,
              std::vector<CompileError>& warnings)
        : unit_(unit), errors_(errors), warnings_(warnings) {}

    std::string run() {
        if (unit_.programs.empty() && unit_.startup.empty() && errors_.empty())
            error_at(1, 1, "nothing to compile: no program and no start-up code");
        declare_programs();
        const int entry = new_label();
        begin_code(entry, {}, Position{});
        for (const auto& s : unit_.startup) statement(*s, true);
        end_code(nullptr);
        for (size_t i = 0; i < unit_.programs.size(); ++i) {
            const Program& p = unit_.programs[i];
            begin_code(program_labels_[i], p.params, p);
            result_type_ = p.result.kind;
            if (is_record(result_type_)) error(p, "a program cannot return a record");
            if (p.result.count > 0) error(p, "a program cannot return an array");
            for (const auto& s : p.body) statement(*s, false);
            end_code(&p);
            result_type_ = TypeKind::ANY;
        }
        at_ = {};  // the helpers are no source's
        emit_helpers();
        if (globals_size_ > 65535)
            error_at(1, 1,
                     "the globals take " + std::to_string(globals_size_) +
                         " bytes; a code file holds at most 65535");
        std::string header = ".entry L" + std::to_string(entry) + "\n";
        if (globals_size_ > 0) header += ".globals " + std::to_string(globals_size_) + "\n";
        std::vector<int> roots{entry};
        for (size_t i = 0; i < unit_.programs.size(); ++i) {
            header += ".program " + quoted(unit_.programs[i].name) + " L" +
                      std::to_string(program_labels_[i]) + "\n";
            roots.push_back(program_labels_[i]);
        }
        for (const auto& [name, label] : helper_names_) roots.push_back(label);
        if (!errors_.empty()) return {};
        return optimise_and_print(header, std::move(lines_), roots);
    }

private:
    // ---- errors and names

    void error_at(int line, int column, std::string message) {
        errors_.push_back({line, column, std::move(message)});
    }
    template <typename Node>
    void error(const Node& at, std::string message) {
        error_at(at.line, at.column, std::move(message));
    }

    int find_program(const std::string& name) const {
        const auto it = program_index_.find(name);
        return it == program_index_.end() ? -1 : it->second;
    }
    // The builtin's signature.
    static int find_builtin(std::string_view name) {
        return name_lookup(std::span<const Signature>(signatures), name);
    }
    static int find_command(std::string_view name) {
        for (int i = 0; i < COMMAND_COUNT; ++i)
            if (command_names[i] == name) return i;
        return -1;
    }
    static int find_sysvar(std::string_view name) {
        return name_lookup(std::span<const SysvarName>(sysvar_names), name);
    }
    static bool is_language_function(std::string_view name) {
        return std::ranges::any_of(language_functions, [&](const char* f) { return name == f; });
    }
    bool is_external(const std::string& name) const {
        return std::ranges::any_of(unit_.externals,
                                   [&](const External& e) { return e.name == name; });
    }
    // The variable a name stands for where the code is: a local, the innermost first; else,
    // unless it is a parameter's, a global. A program's own names come first wherever in the
    // file the global is declared.
    const Variable* find_variable(const std::string& name) const {
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
            for (const Variable& v : *scope)
                if (v.name == name) return &v;
        if (find_param(name) >= 0) return nullptr;
        for (const Variable& v : globals_)
            if (v.name == name) return &v;
        return nullptr;
    }
    int find_param(const std::string& name) const {
        for (size_t i = 0; i < params_.size(); ++i)
            if (params_[i].name == name) return static_cast<int>(i);
        return -1;
    }

    // The known name nearest to name, for "did you mean".
    std::string nearest_name(const std::string& name) const {
        std::string best;
        int best_distance = std::max(2, static_cast<int>(name.size()) / 3) + 1;
        auto consider = [&](std::string_view candidate) {
            const int d = edit_distance(name, candidate);
            if (d < best_distance) {
                best_distance = d;
                best = candidate;
            }
        };
        for (const Signature& b : signatures) consider(b.name);
        for (std::string_view c : command_names) consider(c);
        for (const SysvarName& s : sysvar_names) consider(s.name);
        for (const char* f : language_functions) consider(f);
        for (const Program& p : unit_.programs) consider(p.name);
        for (const auto& scope : scopes_)
            for (const Variable& v : scope) consider(v.name);
        for (const Variable& v : globals_) consider(v.name);
        for (const Param& p : params_) consider(p.name);
        return best;
    }

    void unknown_name(const Expr& at, const std::string& name, bool called) {
        std::string message = "unknown name '" + name + "'";
        const std::string near = nearest_name(name);
        const size_t hyphen = name.find('-');
        if (hyphen != std::string::npos && !called &&
            (find_variable(name.substr(0, hyphen)) || find_param(name.substr(0, hyphen)) >= 0)) {
            message += " (a minus that subtracts has spaces around it: " + name.substr(0, hyphen) +
                       " - " + name.substr(hyphen + 1) + ")";
        } else if (!near.empty()) {
            message += "; did you mean '" + near + "'?";
        } else if (called) {
            message += " (a program of another file is declared with: external " + name + ")";
        }
        error(at, message);
    }

    void declare_programs() {
        for (size_t i = 0; i < unit_.programs.size(); ++i) {
            const Program& p = unit_.programs[i];
            program_labels_.push_back(new_label());
            for (size_t a = 0; a < p.params.size(); ++a)
                for (size_t b = 0; b < a; ++b)
                    if (p.params[a].name == p.params[b].name)
                        error(p.params[a], "parameter '" + p.params[a].name + "' named twice");
            // Without a name its header did not parse (reported): only its body is checked.
            if (p.name.empty()) continue;
            if (program_index_.count(p.name)) {
                error(p, "program '" + p.name + "' is defined twice");
            } else if (static_cast<int>(program_index_.size()) == PROGRAM_LIMIT) {
                error(p,
                      "a code file holds at most " + std::to_string(PROGRAM_LIMIT) + " programs");
            } else {
                program_index_[p.name] = static_cast<int>(i);
            }
        }
        for (const External& e : unit_.externals)
            if (program_index_.count(e.name))
                error(e, "'" + e.name + "' is a program of this file, not external");
    }

    // ---- emitting

    int new_label() { return next_label_++; }
    // Each instruction carries the source position of the node it was written for, for the
    // position map: the innermost statement or expression being written.
    AsmLine instruction(std::string text) const {
        AsmLine line{std::move(text)};
        line.line = at_.line;
        line.column = at_.column;
        return line;
    }
    void emit(std::string text) { lines_.push_back(instruction(std::move(text))); }
    void emit_flow_end(std::string text) {
        AsmLine line = instruction(std::move(text));
        line.ends_flow = true;
        lines_.push_back(std::move(line));
    }
    void emit_to(const char* op, int label) {
        AsmLine line = instruction(op);
        line.target = label;
        line.jump = std::string_view(op) == "JUMP";
        line.ends_flow = line.jump;
        lines_.push_back(std::move(line));
    }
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
    void place(int label) {
        AsmLine line;
        line.label = label;
        lines_.push_back(std::move(line));
    }
    void emit_number(int32_t n) {
        if (n >= 0 && n <= 255) {
            emit("NUMBER8 " + number_text(n));
        } else if (n >= -32768 && n <= 32767) {
            emit("NUMBER16 " + number_text(n));
        } else {
            emit("NUMBER32 " + number_text(n));
        }
    }
    void emit_constant(const Constant& c) {
        switch (c.type) {
            case TypeKind::NUMBER: emit_number(c.number); break;
            case TypeKind::BOOL: emit("BOOL_CONST " + number_text(c.number)); break;
            case TypeKind::STRING: emit("STRING_CONST " + quoted(c.text)); break;
            default: emit("VOID_CONST"); break;
        }
    }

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

    int helper(const char* name) {
        auto [it, added] = helper_names_.try_emplace(name, 0);
        if (added) it->second = new_label();
        return it->second;
    }

    // Routines the code calls for what one instruction cannot do; each argument is released
    // by the call's return, so a text copied for it does not stay on the variable stack.
    void emit_helpers() {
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
                     {"NUMBER8 0", "ARG", "PUSH", "NUMBER8 0", "ARG", "PUSH", "NUMBER8 1", "ARG",
                      "DIV", "PUSH", "NUMBER8 1", "ARG", "MUL", "SUB"})
                    emit(text);
            }
            emit_flow_end("RETURN");
        }
    }

    // element(index, count, size, name): the element's offset, index * size; an index outside
    // 0 .. count - 1 ends the run.
    void element_helper() {
        const int outside = new_label();
        for (const char* text : {"NUMBER8 0", "ARG", "PUSH", "NUMBER8 0", "LESS"}) emit(text);
        emit_to("JUMP_TRUE", outside);
        for (const char* text : {"NUMBER8 0", "ARG", "PUSH", "NUMBER8 1", "ARG", "LESS"})
            emit(text);
        emit_to("JUMP_FALSE", outside);
        for (const char* text : {"NUMBER8 0", "ARG", "PUSH", "NUMBER8 2", "ARG", "MUL"}) emit(text);
        emit_flow_end("RETURN");
        place(outside);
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

    // ---- programs and blocks

    template <typename Node>
    void begin_code(int label, const std::vector<Param>& params, const Node& where) {
        place(label);
        at_ = {where.line, where.column};
        params_ = params;
        scopes_.clear();
        scopes_.emplace_back();
        locals_size_ = 0;
        alloc_at_ = lines_.size();
        for (size_t i = 0; i < params.size(); ++i) {
            if (params[i].type.kind == TypeKind::ANY) continue;
            if (is_record(params[i].type.kind) || params[i].type.count > 0) {
                error(params[i], std::string("a parameter cannot be ") +
                                     (params[i].type.count > 0 ? "an array" : "a record"));
                continue;
            }
            emit_number(static_cast<int32_t>(i));
            emit("ARG");
            emit(std::string("TYPE_CHECK ") + type_mask(params[i].type.kind));
        }
    }

    void end_code(const Program* program) {
        emit("VOID_CONST");
        // Falling off the end of a program that promises a value is caught when it runs.
        if (result_type_ != TypeKind::ANY && result_type_ != TypeKind::VOID)
            emit(std::string("TYPE_CHECK ") + type_mask(result_type_));
        emit_flow_end("RETURN");
        if (locals_size_ > 0) {
            AsmLine alloc = instruction("ALLOC_LOCALS " + std::to_string(locals_size_));
            lines_.insert(lines_.begin() + static_cast<long>(alloc_at_), std::move(alloc));
        }
        if (locals_size_ > VAR_STACK_SIZE) {
            const std::string what = program ? "program '" + program->name + "'" : "start-up code";
            error_at(program ? program->line : 1, program ? program->column : 1,
                     "the locals of " + what + " take " + std::to_string(locals_size_) +
                         " bytes; the variable stack holds " + std::to_string(VAR_STACK_SIZE));
        }
    }

    static const char* type_mask(TypeKind kind) {
        switch (kind) {
            case TypeKind::NUMBER: return "NUMBER";
            case TypeKind::STRING: return "STRING";
            case TypeKind::BOOL: return "BOOLEAN";
            default: return "VOID|STRING|NUMBER|BOOLEAN|BLOB";
        }
    }

    void block(const Block& body) {
        scopes_.emplace_back();
        for (const auto& s : body) statement(*s, false);
        scopes_.pop_back();
    }

    struct Loop {
        int top;
        int done;
    };

    void statement(const Stmt& s, bool file_level) {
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
                    emit_to("JUMP",
                            s.kind == StmtKind::BREAK ? loops_.back().done : loops_.back().top);
                }
                break;
            case StmtKind::RETURN: return_statement(s); break;
        }
    }

    void declare(const Stmt& s, bool file_level) {
        auto& scope = file_level ? globals_ : scopes_.back();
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
        auto failed = [&](const std::string& message) {
            if (!message.empty()) error(s, message);
            if (s.value) check_value(*s.value);
            declare_failed(scope, std::move(v));
        };
        if (s.failed) return failed({});  // the parser has said why
        if (!s.type.given) {
            if (!s.value)
                return failed("'" + s.name + "' needs a type or a value: var " + s.name +
                              ": number");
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
        if (v.type.kind == TypeKind::STRING && v.type.capacity == 0)
            v.type.capacity = STRING_DEFAULT_LENGTH + 1;
        const int element = v.type.kind == TypeKind::STRING ? v.type.capacity
                            : v.type.kind == TypeKind::BOOL ? 1
                            : is_record(v.type.kind)        ? record_size(v.type.kind)
                                                            : 4;
        const int size = element * std::max(1, v.type.count);
        // Its elements are reached by offsets of 16 bits from its start.
        if (v.type.count > 0 && size > 65535)
            return failed("the array '" + s.name + "' takes " + std::to_string(size) +
                          " bytes; an array holds at most 65535");
        if (v.type.count > 0 && s.value)
            return failed("an array starts with every element 0 (or \"\"): assign its elements");
        int& area = file_level ? globals_size_ : locals_size_;
        v.offset = area;
        area += size;
        if (v.offset > 65535) return failed("no room for '" + s.name + "': offsets end at 65535");
        if (s.value) store(v, *s.value, s);
        scope.push_back(std::move(v));
    }

    // A variable whose declaration failed stays known, of no type, so that its uses do not
    // each report it again.
    static void declare_failed(std::vector<Variable>& scope, Variable v) {
        v.type.kind = TypeKind::ANY;
        scope.push_back(std::move(v));
    }

    void assign(const Stmt& s) {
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
        if (!param && find_sysvar(s.name) >= 0) {
            sysvar_call(s, s.name, s.value.get());
            return;
        }
        if (param) {
            error(s, "parameter '" + s.name + "' cannot be assigned; copy it into a var");
        } else {
            Expr at;
            at.line = s.line;
            at.column = s.column;
            unknown_name(at, s.name, false);
        }
        check_value(*s.value);
    }

    // Stores the value of e in v, checking what the compiler can and leaving the rest to the
    // machine: a TYPE_CHECK where the type shows only when it runs, and a string cut to fit
    // its storage.
    void store(const Variable& v, const Expr& e, const Stmt& at) {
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

    // The value of e as v stores it, in the accumulator: its type checked, a string cut to fit.
    void stored_value(const Variable& v, const Expr& e, const Stmt& at) {
        if (v.type.kind == TypeKind::STRING && !fits_storage(e, v.type.capacity)) {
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

    // The array an INDEX expression reads, or null after an error.
    const Variable* indexed_array(const Expr& e) {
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

    // Leaves the element's address in the accumulator's place: its offset pushed, then its
    // array's address in the accumulator. An index outside the array ends the run.
    void element_address(const Expr& e, const Variable& v) {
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
        emit(std::string(v.global ? "GLOBAL_ADDRESS " : "LOCAL_ADDRESS ") +
             std::to_string(v.offset));
    }

    static Variable element_of(const Variable& array) {
        Variable element = array;
        element.type.count = 0;
        return element;
    }

    Value element_value(const Expr& e) {
        const Variable* v = indexed_array(e);
        if (!v) {
            check_value(*e.operands[1]);
            emit("VOID_CONST");
            return FAILED;
        }
        element_address(e, *v);
        --pushed_;
        if (v->type.kind == TypeKind::STRING) {
            emit("LOAD_INDIRECT STRING");
            return {TypeKind::STRING, false, v->type.capacity};
        }
        emit("LOAD_INDIRECT LONG");
        return {TypeKind::NUMBER};
    }

    void element_store(const Stmt& s) {
        const Expr& target = *s.element;
        const Variable* v = indexed_array(target);
        if (!v) {
            check_value(*target.operands[1]);
            check_value(*s.value);
            return;
        }
        element_address(target, *v);
        emit("PUSH");
        pushed(target);
        stored_value(element_of(*v), *s.value, s);
        pushed_ -= 2;
        emit(v->type.kind == TypeKind::STRING ? "STORE_INDIRECT STRING" : "STORE_INDIRECT LONG");
    }

    // Whether the text of e always fits capacity bytes with its NUL (a value of another type,
    // or one with errors, is reported when it is stored).
    bool fits_storage(const Expr& e, int capacity) {
        if (const std::optional<Constant> c = fold(e))
            return c->type != TypeKind::STRING || static_cast<int>(c->text.size()) < capacity;
        const std::optional<Value> value = static_value(e);
        if (!value || (value->type != TypeKind::STRING && value->type != TypeKind::ANY))
            return true;
        return (value->in_text_buffer && capacity >= TEXT_BUFFER_SIZE) ||
               (value->capacity > 0 && value->capacity <= capacity);
    }

    void check_assignable(const Variable& v, const Value& value, const Stmt& at) {
        if (value.type == v.type.kind || value.type == TypeKind::ANY) return;
        error(at, std::string("cannot store a ") + type_text(value.type) + " in " +
                      type_text(v.type.kind) + " variable '" + v.name + "'");
    }

    // The value's own errors only, for a variable whose declaration failed: it may be any value
    // a variable can take, a record's too.
    void check_value(const Expr& e) {
        if (record_filled_by(e) == TypeKind::ANY) {
            expr(e);
        } else {
            builtin_call(e, find_builtin(e.text), nullptr);
        }
    }

    // The record a call of a statistics builtin fills, or ANY.
    TypeKind record_filled_by(const Expr& e) const {
        if (e.kind != ExprKind::CALL || find_variable(e.text) || find_param(e.text) >= 0 ||
            find_program(e.text) >= 0)
            return TypeKind::ANY;
        const int b = find_builtin(e.text);
        return b >= 0 && is_record(signatures[b].result) ? signatures[b].result : TypeKind::ANY;
    }

    // st = buffer-stats(-1): the builtin fills the variable through its address.
    void record_call(const Variable& v, const Expr& e, const Stmt& at) {
        if (record_filled_by(e) != v.type.kind) {
            error(at, std::string("a ") + type_text(v.type.kind) + " record is filled by " +
                          type_text(v.type.kind) + "(...)");
            return;
        }
        builtin_call(e, find_builtin(e.text), &v);
    }

    void expression_statement(const Stmt& s) {
        const Expr& e = *s.value;
        const bool value_name =
            e.kind == ExprKind::NAME &&
            (find_variable(e.text) || find_param(e.text) >= 0 || find_sysvar(e.text) >= 0);
        if (e.kind == ExprKind::CALL || (e.kind == ExprKind::NAME && !value_name)) {
            expr(e);  // a call, or a name that is not a value: its own error
            return;
        }
        error(s, "this expression does nothing: a statement is a call or an assignment");
    }

    // A branch that is never taken, or never reached after one that always is, is only checked.
    void if_statement(const Stmt& s) {
        const int done = new_label();
        bool reached = true;
        for (size_t i = 0; i < s.blocks.size(); ++i) {
            const Expr* condition = s.conditions[i].get();
            const std::optional<Constant> c =
                condition ? fold(*condition) : Constant{TypeKind::BOOL, 1, {}};
            const bool known = c && c->type != TypeKind::STRING;
            if (!reached || (known && c->number == 0)) {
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
                if (i + 1 < s.blocks.size()) emit_to("JUMP", done);
                place(next);
            }
        }
        place(done);
    }

    // A loop that never runs is only checked.
    void while_statement(const Stmt& s) {
        const Loop loop{new_label(), new_label()};
        auto body = [&] {
            loops_.push_back(loop);
            block(s.blocks[0]);
            loops_.pop_back();
        };
        const std::optional<Constant> c = fold(*s.value);
        const bool known = c && c->type != TypeKind::STRING;
        if (known && c->number == 0) {
            unwritten(body);
            return;
        }
        place(loop.top);
        if (!known) branch(*s.value, false, loop.done);
        body();
        emit_to("JUMP", loop.top);
        place(loop.done);
    }

    // A number the loop keeps: a constant, or a local the value is stored in once.
    struct LoopNumber {
        std::optional<int32_t> constant;
        int offset = 0;
    };

    LoopNumber loop_number(const Expr* e, int32_t otherwise, const char* what) {
        if (!e) return {otherwise};
        if (const std::optional<Constant> c = fold(*e); c && c->type == TypeKind::NUMBER)
            return {c->number};
        const Value v = expr(*e);
        if (expect_number(*e, v, what) && v.type == TypeKind::ANY) emit("TYPE_CHECK NUMBER");
        const LoopNumber n{std::nullopt, locals_size_};
        locals_size_ += 4;
        emit("STORE_LOCAL LONG, " + std::to_string(n.offset));
        return n;
    }

    void load_loop_number(const LoopNumber& n) {
        if (n.constant) {
            emit_number(*n.constant);
        } else {
            emit("LOAD_LOCAL LONG, " + std::to_string(n.offset));
        }
    }

    // Jumps to done when the loop variable at offset has passed the limit: counting up when
    // up, else down.
    void loop_test(const Stmt& s, int offset, const LoopNumber& limit, bool up, int done) {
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

    // The first value, the limit and the step are computed once, before the loop variable is
    // declared, so that they see the names around the loop.
    void for_statement(const Stmt& s) {
        scopes_.emplace_back();
        const int offset = locals_size_;
        locals_size_ += 4;
        if (s.failed) {
            scopes_.back().push_back({s.name, {TypeKind::ANY}, false, offset});
            block(s.blocks[0]);
            scopes_.pop_back();
            return;
        }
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
            loop_test(s, offset, limit, *step.constant > 0, loop.done);
        } else {
            // The step's sign is known only when it runs.
            const int down = new_label();
            const int body = new_label();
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

    // Jumps to target when the condition is `when`.
    void branch(const Expr& condition, bool when, int target) {
        if (condition.kind == ExprKind::NOT) {
            branch(*condition.operands[0], !when, target);
            return;
        }
        const Value v = expr(condition);
        check_condition(condition, v);
        emit_to(when ? "JUMP_TRUE" : "JUMP_FALSE", target);
    }

    void check_condition(const Expr& at, const Value& v) {
        if (v.type == TypeKind::STRING || v.type == TypeKind::VOID || is_record(v.type))
            error(at, std::string("a condition must be a bool or a number, not a ") +
                          type_text(v.type));
    }

    void return_statement(const Stmt& s) {
        const TypeKind want = result_type_;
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
                emit(std::string("TYPE_CHECK ") + type_mask(want));
            } else if (value.type != want) {
                error(*s.value, std::string("this program returns a ") + type_text(want) +
                                    ", not a " + type_text(value.type));
            }
        }
        emit_flow_end("RETURN");
    }

    bool returns_local_text(const Expr& e) const {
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

    // ---- expressions

    // The value of a constant expression, folded as the machine would compute it.
    std::optional<Constant> fold(const Expr& e) const {
        switch (e.kind) {
            case ExprKind::NUMBER:
                return Constant{TypeKind::NUMBER, static_cast<int32_t>(e.number), {}};
            case ExprKind::STRING: return Constant{TypeKind::STRING, 0, e.text};
            case ExprKind::BOOL:
                return Constant{TypeKind::BOOL, static_cast<int32_t>(e.number), {}};
            case ExprKind::CALL:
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
                if (e.kind == ExprKind::NOT) return Constant{c->type, c->number == 0, {}};
                if (c->type != TypeKind::NUMBER) return std::nullopt;
                c->number = static_cast<int32_t>(0u - static_cast<uint32_t>(c->number));
                return c;
            }
            case ExprKind::AND:
            case ExprKind::OR: {
                const std::optional<Constant> a = fold(*e.operands[0]);
                const std::optional<Constant> b = fold(*e.operands[1]);
                if (!a || !b || a->type == TypeKind::STRING || b->type == TypeKind::STRING)
                    return std::nullopt;
                const bool take_first = e.kind == ExprKind::AND ? a->number == 0 : a->number != 0;
                return take_first ? a : b;
            }
            case ExprKind::BINARY: return fold_binary(e);
            default: return std::nullopt;
        }
    }

    // Key text as the editor's bindings take it, with the default prefix keys: the keys of a
    // sequence may be apart by spaces, SPC is the space key and the PC's keys go by name.
    static std::optional<Constant> key_constant(std::string_view text) {
        std::string joined;
        join_key_words(text, [&joined](char c) { joined += c; });
        return Constant{TypeKind::NUMBER, parse_key_text(joined, DEFAULT_PREFIX_KEYS, true), {}};
    }

    std::optional<Constant> fold_binary(const Expr& e) const {
        if (e.op == Tok::CONCAT) {
            std::string text;
            for (const ExprPtr& part : e.operands) {
                const std::optional<Constant> c = fold(*part);
                if (!c || c->type == TypeKind::BOOL) return std::nullopt;
                text += c->type == TypeKind::STRING ? c->text : number_text(c->number);
            }
            if (text.size() > static_cast<size_t>(STRING_CONSTANT_LIMIT)) return std::nullopt;
            return Constant{TypeKind::STRING, 0, text};
        }
        const std::optional<Constant> a = fold(*e.operands[0]);
        const std::optional<Constant> b = fold(*e.operands[1]);
        if (!a || !b) return std::nullopt;
        if (a->type == TypeKind::STRING || b->type == TypeKind::STRING) {
            if (a->type != b->type || (e.op != Tok::EQ && e.op != Tok::NE)) return std::nullopt;
            return Constant{TypeKind::BOOL, (a->text == b->text) == (e.op == Tok::EQ), {}};
        }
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
                if (sy != 0) q = (sx == INT32_MIN && sy == -1) ? INT32_MIN : sx / sy;
                if (e.op == Tok::SLASH) return number(static_cast<uint32_t>(q));
                return number(x - static_cast<uint32_t>(q) * y);
            }
            case Tok::LT: return numbers ? std::optional(boolean(sx < sy)) : std::nullopt;
            case Tok::LE: return numbers ? std::optional(boolean(sx <= sy)) : std::nullopt;
            case Tok::GT: return numbers ? std::optional(boolean(sx > sy)) : std::nullopt;
            case Tok::GE: return numbers ? std::optional(boolean(sx >= sy)) : std::nullopt;
            case Tok::EQ:
            case Tok::NE:
                if (a->type != b->type) return std::nullopt;
                return boolean((a->type == TypeKind::BOOL ? (x != 0) == (y != 0) : x == y) ==
                               (e.op == Tok::EQ));
            default: return std::nullopt;
        }
    }

    // What an expression gives, without writing its code (for a var's inferred type and a
    // string's storage); none when it has errors, which its code reports when it is written.
    // Only statements call it, so no expression is walked more than twice.
    std::optional<Value> static_value(const Expr& e) {
        const size_t errors = errors_.size();
        Value v;
        unwritten([&] { v = expr(e); });
        if (errors_.size() == errors) return v;
        errors_.resize(errors);
        return std::nullopt;
    }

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

    Value expr(const Expr& e) {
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
                return {v.type == TypeKind::BOOL ? TypeKind::BOOL : TypeKind::ANY, false, 0,
                        v.failed};
            }
            case ExprKind::LENGTH: {
                const Value v = expr(*e.operands[0]);
                if (v.type != TypeKind::STRING && v.type != TypeKind::ANY)
                    error(e, std::string("'#' takes the length of a string, not a ") +
                                 type_text(v.type));
                emit("STRING_LENGTH");
                return {TypeKind::NUMBER};
            }
            case ExprKind::AND:
            case ExprKind::OR: {
                const int done = new_label();
                const Value a = expr(*e.operands[0]);
                check_condition(*e.operands[0], a);
                emit_to(e.kind == ExprKind::AND ? "JUMP_FALSE" : "JUMP_TRUE", done);
                const Value b = expr(*e.operands[1]);
                check_condition(*e.operands[1], b);
                place(done);
                return {a.type == b.type ? a.type : TypeKind::ANY, false, 0, a.failed || b.failed};
            }
            case ExprKind::BINARY: return binary(e);
            default: break;
        }
        return {TypeKind::ANY};
    }

    // Whether v can be a number; an error when it cannot.
    bool expect_number(const Expr& at, const Value& v, const char* what) {
        if (v.type == TypeKind::NUMBER || v.type == TypeKind::ANY) return true;
        error(at, std::string(what) + " takes numbers, not a " + type_text(v.type));
        return false;
    }

    Value name_value(const Expr& e) {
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
        if (find_sysvar(e.text) >= 0) return sysvar_call(e, e.text, nullptr);
        if (find_program(e.text) >= 0 || find_builtin(e.text) >= 0 || find_command(e.text) >= 0 ||
            is_language_function(e.text) || is_external(e.text)) {
            error(e, "'" + e.text + "' is called: " + e.text + "()");
            return {TypeKind::ANY};
        }
        unknown_name(e, e.text, false);
        return {TypeKind::ANY};
    }

    Value field(const Expr& e) {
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
                emit_number(-f.adjust);
                emit("SUB");
                --pushed_;
            }
            return {f.kind == KIND_BOOLEAN ? TypeKind::BOOL : TypeKind::NUMBER};
        }
        std::string known;
        for (const Field& f : fields)
            if (f.record == v->type.kind) known += std::string(known.empty() ? "" : ", ") + f.name;
        error(e, std::string("a ") + type_text(v->type.kind) + " record has no field '" + e.text +
                     "' (" + known + ")");
        return {TypeKind::ANY};
    }

    bool has_call(const Expr& e) const {
        if (e.kind == ExprKind::CALL && e.number != 1) return true;
        if (e.kind == ExprKind::NAME && !find_variable(e.text) && find_param(e.text) < 0)
            return true;  // a system variable is read by a call
        if (e.kind == ExprKind::BINARY && (e.op == Tok::CONCAT || joins_string(e))) return true;
        return std::ranges::any_of(e.operands, [&](const ExprPtr& o) { return has_call(*o); });
    }

    // The variable a compound assignment's + adds to is a string: the + joins.
    bool joins_string(const Expr& e) const {
        if (e.number != 1 || e.op != Tok::PLUS) return false;
        const Expr& target = *e.operands[0];
        const Variable* v =
            find_variable(target.kind == ExprKind::INDEX ? target.operands[0]->text : target.text);
        return v && v->type.kind == TypeKind::STRING;
    }

    Value binary(const Expr& e) {
        if (e.op == Tok::CONCAT || joins_string(e)) {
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
                if (e.op == Tok::PLUS &&
                    (a.type == TypeKind::STRING || b.type == TypeKind::STRING)) {
                    error(e, "strings are joined with '..', not '+'");
                } else {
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
                emit(e.op == Tok::LT || e.op == Tok::GE ? "LESS" : "LESS_EQUAL");
                if (e.op == Tok::GT || e.op == Tok::GE) emit("NOT");
                return {TypeKind::BOOL};
            default: break;
        }
        // == and !=
        const bool known = a.type != TypeKind::ANY && b.type != TypeKind::ANY;
        if (known && a.type != b.type)
            error(e, std::string("cannot compare a ") + type_text(a.type) + " with a " +
                         type_text(b.type));
        emit("EQUAL");
        if (e.op == Tok::NE) emit("NOT");
        return {TypeKind::BOOL};
    }

    void normalise_bool() {
        emit("NOT");
        emit("NOT");
    }

    bool produces_text(const Expr& e) const {
        return has_call(e) || e.kind == ExprKind::AND || e.kind == ExprKind::OR;
    }

    Value helper_call(const char* name, const Expr& e) {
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

    // Pushes each argument; the call is already open.
    std::vector<Value> arguments(const Expr& e, size_t from = 0) {
        std::vector<Value> values;
        for (size_t i = from; i < e.operands.size(); ++i) {
            values.push_back(expr(*e.operands[i]));
            if (values.back().type == TypeKind::VOID || is_record(values.back().type))
                error(*e.operands[i],
                      std::string("a ") + type_text(values.back().type) + " cannot be passed");
            emit("PUSH_VALUE");
            pushed(*e.operands[i]);
        }
        return values;
    }

    void finish_call(size_t pushed_arguments) {
        emit("CALL");
        pushed_ -= static_cast<int>(pushed_arguments);
        --open_calls_;
    }

    Value call(const Expr& e) {
        const std::string& name = e.text;
        if (find_variable(name) || find_param(name) >= 0) {
            error(e, "'" + name + "' is a variable, not something to call");
            return {TypeKind::ANY};
        }
        if (const int p = find_program(name); p >= 0) {
            const Program& program = unit_.programs[p];
            if (e.operands.size() < program.params.size())
                error(e, "program '" + name + "' takes " + std::to_string(program.params.size()) +
                             " arguments, given " + std::to_string(e.operands.size()));
            emit_to("OPEN_CODE_CALL", program_labels_[p]);
            opened(e);
            const std::vector<Value> values = arguments(e);
            const TypeKind result = program.result.kind;
            for (size_t i = 0; i < values.size() && i < program.params.size(); ++i) {
                const TypeKind want = program.params[i].type.kind;
                if (want != TypeKind::ANY && values[i].type != TypeKind::ANY &&
                    values[i].type != want)
                    error(*e.operands[i], "argument " + std::to_string(i + 1) + " of '" + name +
                                              "' must be a " + type_text(want));
            }
            finish_call(values.size());
            return {result, result == TypeKind::STRING || result == TypeKind::ANY};
        }
        if (is_language_function(name)) return language_call(e);
        // Declared external: called by name, even where a builtin or command has the name.
        if (is_external(name)) {
            emit("OPEN_NAME_CALL " + quoted(name));
            opened(e);
            finish_call(arguments(e).size());
            return {TypeKind::ANY, true};
        }
        if (const int b = find_builtin(name); b >= 0) {
            if (is_record(signatures[b].result)) {
                error(e, "'" + name + "' fills a record: assign it to a variable (var stats = " +
                             name + "(...))");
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
            if (e.operands.size() > 1) error(e, "a system variable takes at most one value");
            return sysvar_call(e, name, e.operands.empty() ? nullptr : e.operands[0].get());
        }
        unknown_name(e, name, true);
        return {TypeKind::ANY};
    }

    static bool accepts(char param, TypeKind type) {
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

    // A builtin by its id. record: the variable a statistics builtin fills.
    Value builtin_call(const Expr& e, int index, const Variable* record) {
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
            const std::string count =
                required == most ? std::to_string(required)
                                 : std::to_string(required) + " to " + std::to_string(most);
            const std::string shown = rest ? "at least " + std::to_string(required) : count;
            error(e, "'" + std::string(sig.name) + "' takes " + shown + " argument" +
                         (shown == "1" ? "" : "s") + ", given " + std::to_string(given));
        }
        emit("OPEN_BUILTIN_CALL " + quoted(sig.name));
        opened(e);
        const std::vector<Value> values = arguments(e);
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

    // A system variable read, or assigned value; at is the name.
    template <typename Node>
    Value sysvar_call(const Node& at, const std::string& name, const Expr* value) {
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

    void arity(const Expr& e, size_t least, size_t most) {
        const size_t given = e.operands.size();
        if (given >= least && given <= most) return;
        const std::string count = least == most
                                      ? std::to_string(least)
                                      : std::to_string(least) + " to " + std::to_string(most);
        error(e, "'" + e.text + "' takes " + count + " argument" + (count == "1" ? "" : "s") +
                     ", given " + std::to_string(given));
    }

    Value language_call(const Expr& e) {
        const std::string& name = e.text;
        if (name == "arg") {
            arity(e, 1, 1);
            if (e.operands.empty()) return {TypeKind::ANY};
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
        if (!values.empty() && values[0].type != TypeKind::STRING &&
            values[0].type != TypeKind::ANY)
            error(e, std::string("'substring' takes a string, not a ") + type_text(values[0].type));
        for (size_t i = 1; i < values.size(); ++i)
            expect_number(*e.operands[i], values[i], "'substring'");
        size_t count = values.size();
        if (count == 2) {
            emit_number(REST_OF_TEXT);
            emit("PUSH");
            pushed(e);
            ++count;
        }
        finish_call(count);
        return {TypeKind::STRING, true};
    }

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

}  // namespace

std::string generate(const Unit& unit, std::vector<CompileError>& errors,
                     std::vector<CompileError>& warnings) {
    return Generator(unit, errors, warnings).run();
}

}  // namespace ko::tarnc
