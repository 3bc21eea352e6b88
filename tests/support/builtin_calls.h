// Arbitrary bytes as a TARN program of builtin calls with arguments of every type and range,
// run in a fresh editor: the fuzz target and the seeded tests of the builtins share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ko {

class FakeHost;

// The assembler source of the calls the bytes stand for.
std::string builtin_calls_source(const uint8_t* bytes, size_t count);
// Starts a fresh editor on host (sandboxed) with a few lines of text and runs the calls one by
// one, each a program of its own, with a redisplay after each. Empty when the editor came through
// whole (the machine idle, the text model consistent), else what went wrong.
std::string run_builtin_calls(FakeHost& host, const uint8_t* bytes, size_t count);

}  // namespace ko
