// A session of hooks and a program that runs commands, aborted at each point it reaches in
// turn: every abort unwinds to the outermost run, puts back what the code it left had changed,
// and leaves the editor consistent, usable and with every typed character in place.
#include <string>

#include "base/result.h"
#include "core/macro.h"
#include "lang/program.h"
#include "support/invariants.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using AbortSessionTest = TarnTest;

// Every entry point counts a tick; the tick numbered limit halts everything that runs.
std::string session_source(int limit) {
    std::string call_tick = "OPEN_CODE_CALL tick\nCALL\n";
    auto command = [](const std::string& name, const std::string& args) {
        std::string code = "OPEN_BUILTIN_CALL \"" + name + "\"\n";
        for (char c : args) code += std::string("STRING_CONST \"") + c + "\"\nPUSH\n";
        return code + "CALL\n";
    };
    return R"(
        .globals 4
        .program "key-pressed-hook" tick_only
        .program "buffer-created-hook" tick_only
        .program "work" work
        .program "ticks" ticks
        OPEN_BUILTIN_CALL "bind-to-key"
        STRING_CONST "work"
        PUSH
        STRING_CONST "C-T"
        PUSH
        CALL
        RETURN
        tick: LOAD_GLOBAL LONG 0
        PUSH
        NUMBER8 1
        ADD
        STORE_GLOBAL LONG 0
        PUSH
        NUMBER16 )" +
           std::to_string(limit) + R"(
        EQUAL
        JUMP_FALSE go_on
        HALT
        go_on: RETURN
        ticks: LOAD_GLOBAL LONG 0
        RETURN
        tick_only: OPEN_CODE_CALL tick
        CALL
        RETURN
        work: )" +
           call_tick + command("visit-file", "f") + call_tick + command("execute-macro", "") +
           call_tick + command("split-window", "") + call_tick + command("query-replace", "qQ") +
           call_tick + command("newline", "") + call_tick + command("switch-to-buffer", "g") +
           call_tick + "RETURN\n";
}

TEST_F(AbortSessionTest, EveryPointOfTheSessionCanBeAborted) {
    const std::string session = "h e l l o C-X ( x y z C-X ) C-T m o r e C-X 1 C-T e n d";
    for (int limit = 1;; ++limit) {
        restart();
        host.write_file("f", "in f\n");
        write_code("session", session_source(limit));
        ASSERT_EQ(load("session"), TRUE) << message();
        run(session);
        const std::string at = "abort at tick " + std::to_string(limit);
        ASSERT_EQ(editor_invariant_violation(), "") << at;
        EXPECT_EQ(macro.mode, MACRO_STOPPED) << at;
        EXPECT_EQ(current_buffer(), current_window()->buffer) << at;
        expect_idle();
        const BUFFER* scratch = buffer_find("*scratch*", false, 0);
        ASSERT_NE(scratch, nullptr) << at;
        const std::string typed_first =
            scratch->header->next->used >= 8
                ? std::string(reinterpret_cast<const char*>(scratch->header->next->text), 8)
                : "";
        EXPECT_EQ(typed_first, "helloxyz") << at;
        EXPECT_NE(text().find("end"), std::string::npos) << at << ": " << text();
        run("o k");
        EXPECT_NE(text().find("ok"), std::string::npos) << at;
        if (std::stoi(run_named("ticks")) < limit) break;  // the session ran without an abort
        ASSERT_LT(limit, 100) << "the session never ran through";
    }
}

}  // namespace
}  // namespace ko
