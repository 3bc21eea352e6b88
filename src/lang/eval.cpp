// eval-tarn: a reply compiled as an expression, whose value is shown, or else as statements, and
// run as the start-up code of a file of its own, with every loaded program declared external.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/message_line.h"
#include "base/result.h"
#include "core/prompt.h"
#include "lang/compiler/compiler.h"
#include "lang/program.h"

namespace ko {

namespace {

constexpr int EVAL_REPLY_AREA = 1024;
// The block the code goes in: a name no code file's base name can be, so none is replaced.
constexpr char EVAL_BLOCK[] = "*eval*";
// The expression is the argument of message(), which shows its text form.
constexpr char SHOW_VALUE[] = "message(";

struct Attempt {
    std::string prefix;
    CompileOutput output;
    // The reply's column of the first error; past the reply for one after it.
    int error_column(int length) const {
        const CompileError& e = output.errors.front();
        const int column = e.column - static_cast<int>(prefix.size());
        return e.line == 1 ? std::clamp(column, 1, length + 1) : length + 1;
    }
};

Attempt attempt(const std::string& prefix, const std::string& reply, const std::string& suffix,
                const std::string& externals) {
    return {prefix, compile(prefix + reply + suffix + "\n" + externals)};
}

}  // namespace

int eval_tarn(int, int) {
    char reply[EVAL_REPLY_AREA];
    const int s = prompt_reply("Eval: ", reply, sizeof reply, 0, 0);
    if (s == FALSE) msg_puts("Nothing to evaluate");
    if (s != TRUE) return s;
    std::string externals;
    for (int i = 0; const char* name = pgm_name(i); ++i)
        externals += (i == 0 ? "external " : ", ") + std::string(name);
    const int length = static_cast<int>(std::strlen(reply));

    Attempt expression = attempt(SHOW_VALUE, reply, ")", externals);
    Attempt chosen = std::move(expression);
    if (!chosen.output.ok()) {
        Attempt statements = attempt("", reply, "", externals);
        // Of two failures, the one that read further into the reply says more.
        if (statements.output.ok() ||
            statements.error_column(length) >= chosen.error_column(length))
            chosen = std::move(statements);
    }
    if (!chosen.output.ok()) {
        const int column = chosen.error_column(length);
        msg_write("Column %d: %s", column, chosen.output.errors.front().message.c_str());
        return FALSE;
    }
    PositionMap map = compiled_position_map(chosen.output, "eval");
    for (SourcePosition& p : map.positions)
        if (p.line == 1)
            p.column = static_cast<uint16_t>(
                std::max(1, p.column - static_cast<int>(chosen.prefix.size())));
    msg_erase();  // the prompt: statements may show nothing
    return codefile_load_and_run(EVAL_BLOCK, chosen.output.file, &map);
}

}  // namespace ko
