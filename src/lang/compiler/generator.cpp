// The walk from start to end, what it knows of names (the programs declared, the scopes, the
// builtins, commands and system variables, the nearest name for an unknown one) and the types'
// sizes and names.
#include "lang/compiler/generator.h"

#include <algorithm>
#include <span>

#include "base/name_lookup.h"
#include "core/command_table.h"
#include "lang/sysvar_names.h"

namespace ko::tarnc {
namespace {

// The names the language itself gives meaning to, called like builtins.
constexpr const char* language_functions[] = {
    "arg", "arg-count", "ask", "ask-user", "halt", "message", "number", "substring",
};

// Levenshtein distance kept in one row instead of a table. On entry to round i, row[j] is the
// distance from the first i - 1 letters of a to the first j of b; the round overwrites it from
// left to right. "asc" and "ask" give 1; two swapped letters count as 2.
int edit_distance(std::string_view a, std::string_view b) {
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] must be saved before it is overwritten, since it is the diagonal
            // neighbour of the next column.
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

// Walks the start-up code first, then each program, then the helpers they asked for. Errors are
// only collected on the way, so one run reports as many as it can; the check near the end turns
// any of them into an empty result.
std::string Generator::run() {
    // Says nothing when errors are already there: a unit left empty by what went wrong earlier
    // needs no second complaint.
    if (unit_.programs.empty() && unit_.startup.empty() && errors_.empty())
        error_at(1, 1, "nothing to compile: no program and no start-up code");
    // Every program needs its label and index entry before any body is walked, so that code can
    // call a program defined further down, or itself.
    declare_programs();
    const int entry = new_label();
    // The entry code is written even when there is no start-up statement, because the header's
    // .entry line names its label.
    begin_code(entry, {}, Position{});
    for (const auto& s : unit_.startup) statement(*s, true);
    end_code(nullptr);
    for (size_t i = 0; i < unit_.programs.size(); ++i) {
        const Program& p = unit_.programs[i];
        begin_code(program_labels_[i], p.params, {p.line, p.column});
        // Set for this body alone and put back to ANY after end_code(), which reads it to decide
        // on the closing type check.
        result_type_ = p.result.kind;
        if (is_record(result_type_)) error(p, "a program cannot return a record");
        if (p.result.count > 0) error(p, "a program cannot return an array");
        for (const auto& s : p.body) statement(*s, false);
        end_code(&p);
        result_type_ = TypeKind::ANY;
    }
    at_ = {};  // the helpers are no source's
    // Must follow all the bodies: helper_names_ is filled while they are written, and a helper
    // first asked for later would have a label but no routine.
    emit_helpers();
    if (globals_size_ > 65535)
        error_at(1, 1,
                 "the globals take " + std::to_string(globals_size_) +
                     " bytes; a code file holds at most 65535");
    std::string header = ".entry L" + std::to_string(entry) + "\n";
    if (globals_size_ > 0) header += ".globals " + std::to_string(globals_size_) + "\n";
    // The labels that must count as reachable for the optimiser: the entry, each program, which
    // can be called from outside this code, and the helpers.
    std::vector<int> roots{entry};
    for (size_t i = 0; i < unit_.programs.size(); ++i) {
        header += ".program " + quoted(unit_.programs[i].name) + " L" +
                  std::to_string(program_labels_[i]) + "\n";
        roots.push_back(program_labels_[i]);
    }
    for (const auto& [name, label] : helper_names_) roots.push_back(label);
    // Also stops on errors that were in the list before run() began. Only past this point is each
    // program known to have a usable name and label.
    if (!errors_.empty()) return {};
    return optimise_and_print(header, std::move(lines_), roots);
}

void Generator::error_at(int line, int column, std::string message) {
    errors_.push_back({line, column, std::move(message)});
}

// The index serves both unit_.programs and program_labels_, which run in parallel. A name defined
// twice gives its first definition, and a miss gives -1.
int Generator::find_program(const std::string& name) const {
    const auto it = program_index_.find(name);
    return it == program_index_.end() ? -1 : it->second;
}

// An index into signatures, which builtin_call() takes as it is; call() treats a negative result
// as no builtin.
int Generator::find_builtin(std::string_view name) {
    return name_lookup(std::span<const Signature>(signatures), name);
}

int Generator::find_command(std::string_view name) {
    for (int i = 0; i < COMMAND_COUNT; ++i)
        if (command_names[i] == name) return i;
    return -1;
}

int Generator::find_sysvar(std::string_view name) {
    return name_lookup(std::span<const SysvarName>(sysvar_names), name);
}

bool Generator::is_language_function(std::string_view name) {
    return std::ranges::any_of(language_functions, [&](const char* f) { return name == f; });
}

bool Generator::is_external(const std::string& name) const {
    return std::ranges::any_of(unit_.externals, [&](const External& e) { return e.name == name; });
}

// The pointer leads into a vector of scopes_ or globals_, so it must not be kept across a
// declaration or the end of a scope. Null has two meanings, an unknown name or a parameter, so
// callers that must tell them apart also ask find_param().
const Variable* Generator::find_variable(const std::string& name) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
        for (const Variable& v : *scope)
            if (v.name == name) return &v;
    // A parameter hides a global of the same name, so the search ends here before globals_ is
    // looked at.
    if (find_param(name) >= 0) return nullptr;
    for (const Variable& v : globals_)
        if (v.name == name) return &v;
    return nullptr;
}

// The position found is also the argument number that the ARG instruction reads.
int Generator::find_param(const std::string& name) const {
    for (size_t i = 0; i < params_.size(); ++i)
        if (params_[i].name == name) return static_cast<int>(i);
    return -1;
}

// Tries the names from each table and scope in turn and keeps the closest. On a tie the one tried
// first stays, since only a smaller distance replaces it. The result is empty when nothing is near
// enough.
std::string Generator::nearest_name(const std::string& name) const {
    std::string best;
    // One more than the largest distance accepted: a name of 5 letters allows 2 changes, max(2,
    // 1), and one of 12 allows 4.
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

// Gives at most one hint, the likeliest first. For total-1 where total is a variable, the hyphen
// splits the name and the message shows "total - 1"; otherwise the nearest name is offered, and
// only a call with no near name gets the hint about external.
void Generator::unknown_name(const Expr& at, const std::string& name, bool called) {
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

// Runs once, before any code is written. Errors leave the tables usable, so the walk can go on and
// find more.
void Generator::declare_programs() {
    for (size_t i = 0; i < unit_.programs.size(); ++i) {
        const Program& p = unit_.programs[i];
        // Pushed before anything can skip the program, so that program_labels_[i] belongs to
        // unit_.programs[i] even for one that is not entered in the index.
        program_labels_.push_back(new_label());
        for (size_t a = 0; a < p.params.size(); ++a)
            for (size_t b = 0; b < a; ++b)
                if (p.params[a].name == p.params[b].name)
                    error(p.params[a], "parameter '" + p.params[a].name + "' named twice");
        // Without a name its header did not parse (reported): only its body is checked.
        if (p.name.empty()) continue;
        // The first definition keeps the name; the body of a later one is still walked under its
        // own label, so its errors show too.
        if (program_index_.count(p.name)) {
            error(p, "program '" + p.name + "' is defined twice");
        } else if (static_cast<int>(program_index_.size()) == PROGRAM_LIMIT) {
            error(p, "a code file holds at most " + std::to_string(PROGRAM_LIMIT) + " programs");
        } else {
            program_index_[p.name] = static_cast<int>(i);
        }
    }
    // Checked last, when the index holds all the programs of the file, so the order of
    // declarations does not matter.
    for (const External& e : unit_.externals)
        if (program_index_.count(e.name))
            error(e, "'" + e.name + "' is a program of this file, not external");
}

// The switch is the one list of which types are records: is_record() follows from a size above 0,
// so a new record type needs its size here to be refused as an argument, a parameter or a result.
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

// Types without a case of their own, ANY and the records among them, get the mask that names all
// the machine's types.
const char* type_mask(TypeKind kind) {
    switch (kind) {
        case TypeKind::NUMBER: return "NUMBER";
        case TypeKind::STRING: return "STRING";
        case TypeKind::BOOL: return "BOOLEAN";
        default: return "VOID|STRING|NUMBER|BOOLEAN|BLOB";
    }
}

// The generator holds references to the unit and both lists and lives for this one call, so no
// state passes from one compilation to the next.
std::string generate(const Unit& unit, std::vector<CompileError>& errors,
                     std::vector<CompileError>& warnings) {
    return Generator(unit, errors, warnings).run();
}

}  // namespace ko::tarnc
