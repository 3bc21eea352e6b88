// TARN source compiled and run in the machine: each construct and operator, calls of every kind,
// globals across runs, the statistics records, and the errors with their positions.
#include "lang/compiler/compiler.h"

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "base/key_codes.h"
#include "base/result.h"
#include "commands/files.h"
#include "commands/movement.h"
#include "lang/assembler.h"
#include "lang/builtin_names.h"
#include "lang/code_file.h"
#include "lang/opcodes.h"
#include "lang/program.h"
#include "support/invariants.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

// Compiles TARN source and compares either what its start-up code leaves in the accumulator or the
// errors and their positions. result() is the path for running: write_source compiles, checks the
// bytes and writes a .tnb file, load reads it and runs its start-up code, and acc_outcome renders
// the value. first_error and all_errors stop after compiling and touch neither files nor machine.
// Within a test the loaded programs, the buffers and the message persist from one source to the
// next, so later checks may rest on earlier ones.
class CompilerTest : public TarnTest {
protected:
    // Compiles source into name.tnb (the test fails on any error); also checks that the file
    // is one the loader takes and that its assembly text gives the same bytes.
    bool write_source(const std::string& name, const std::string& source) {
        const CompileOutput output = compile(source);
        std::string errors;
        for (const CompileError& e : output.errors) errors += format_compile_error("t", source, e);
        EXPECT_TRUE(output.ok()) << source << "\n" << errors;
        // The ASSERT_ macros return without a value and so cannot be used in a function that
        // returns bool. The failure is recorded by EXPECT_ above, and the caller learns of it from
        // false.
        if (!output.ok()) return false;
        EXPECT_EQ(assemble(output.assembly).file, output.file);
        expect_loadable(output.file);
        // Built from a range, the string keeps the zero bytes in the code, where a C string would
        // end at the first.
        host.write_file(name + ".tnb", std::string(output.file.begin(), output.file.end()));
        return true;
    }
    static void expect_loadable(const std::vector<uint8_t>& file) {
        // The header is read from the start of the data, so a file shorter than one must end the
        // check here.
        ASSERT_GE(file.size(), static_cast<size_t>(CODE_HEADER_SIZE));
        const CodeHeader header = code_header_read(file.data());
        // What follows the header is split at the code size the header gives. The min keeps both
        // pieces inside the span: first and subspan are undefined beyond its end, and a wrong size
        // should reach code_file_valid as a failed check, not as a bad read.
        const std::span<const uint8_t> rest(file.data() + CODE_HEADER_SIZE,
                                            file.size() - CODE_HEADER_SIZE);
        EXPECT_TRUE(code_file_valid(header,
                                    rest.first(std::min<size_t>(header.code_size, rest.size())),
                                    rest.subspan(std::min<size_t>(header.code_size, rest.size()))));
    }
    // Compiles and loads source as the file "snippet"; what its start-up code left, as
    // TarnTest::outcome gives it.
    std::string result(const std::string& source) {
        if (!write_source("snippet", source)) return "<no file>";
        // Start-up code runs as part of load, so an abort or a halt in it shows here as a load
        // that is not TRUE, with its reason in the message.
        if (load("snippet") != TRUE) return "aborted: " + message();
        return acc_outcome();
    }
    static std::string position(const CompileError& e) {
        return std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
    }
    // The first error as "LINE:COLUMN: message".
    static std::string first_error(const std::string& source) {
        const CompileOutput output = compile(source);
        // Relies on a failed compile having at least one error. "compiles" cannot be mistaken for
        // an error, as those begin with a line number.
        return output.ok() ? "compiles" : position(output.errors[0]);
    }
    // Every error, a line each.
    static std::string all_errors(const std::string& source) {
        std::string errors;
        // The range is a member of the temporary that compile returns, and binding to it keeps the
        // whole temporary alive through the loop. A function returning the errors by reference
        // would not do so.
        for (const CompileError& e : compile(source).errors) errors += position(e) + "\n";
        return errors;
    }
};

// One row of a table: the source, and the text that result or first_error must give for it.
struct Case {
    const char* source;
    const char* outcome;
};

TEST_F(CompilerTest, ExpressionsAndOperators) {
    // Literals are computed by the compiler and variables by the machine, and both must follow the
    // same arithmetic. Division goes towards zero (-7 / 2 is -3), a remainder takes the sign of
    // its left side (-17 % 5 is -2), division by 0 gives 0, and sums wrap at 32 bits. "or" gives
    // its right operand itself, so false or 5 is 5. With a = 6 and b = 4 the first row of
    // variables is 24 - 1 + 2 = 25.
    const Case cases[] = {
        {"return 1 + 2 * 3", "7"},
        {"return (1 + 2) * 3", "9"},
        {"return 7 / 2 - -3", "6"},
        {"return -7 / 2", "-3"},
        {"return 7 / 0", "0"},
        {"return 17 % 5", "2"},
        {"return -17 % 5", "-2"},
        {"return 0x7FFFFFFF + 1", "-2147483648"},
        {"return 4294967295", "-1"},
        {"return 'a'", "97"},
        {"return '\\n'", "10"},
        {"return key \"C-X C-F\"", "1350"},
        {"return key \"M-X\"", "600"},
        {"return 1 < 2", "TRUE"},
        {"return 2 <= 1", "FALSE"},
        {"return 2 > 1", "TRUE"},
        {"return 1 >= 2", "FALSE"},
        {"return 3 == 3", "TRUE"},
        {"return 3 != 3", "FALSE"},
        {"return \"ab\" == \"ab\"", "TRUE"},
        {"return \"ab\" != \"ac\"", "TRUE"},
        {"return not true", "FALSE"},
        {"return true and false", "FALSE"},
        {"return false or 5", "5"},
        {"return \"a\" .. 1 .. true .. \"\\t\"", "\"a1TRUE\t\""},
        {"return #\"hello\"", "5"},
        {"return substring(\"hello\", 1, 3)", "\"ell\""},
        {"return substring(\"hello\", -3)", "\"llo\""},
        {"return number(\" 42x\")", "42"},
        {"return void", "VOID"},
        {"return", "VOID"},
        // Not folded: the same operators on variables.
        {"var a = 6\nvar b = 4\nreturn a * b - a / b + a % b", "25"},
        {"var a = 6\nvar b = -4\nreturn (a < b) .. (a <= b) .. (a > b) .. (a >= b)",
         "\"FALSEFALSETRUETRUE\""},
        {"var a = 6\nreturn -a", "-6"},
        {"var s = \"abc\"\nreturn #s .. substring(s, 1) .. (s == \"abc\")", "\"3bcTRUE\""},
        // Short circuits: the right side does not run.
        {"var n = 0\nvar t = false and (message(\"ran\") == \"\")\nreturn t .. n", "\"FALSE0\""},
        {"var a = true\nvar b = false\nreturn (a or b) .. (a and b) .. not b", "\"TRUEFALSETRUE\""},
        // Any true payload equals true.
        {"insert-text(\" \")\nbeginning-of-line()\nreturn isspace() == true", "TRUE"},
        // A text made by a call stays whole while the right side calls again.
        {"return getenv(\"NOPE\") == buffer-name(0)", "FALSE"},
        {"return buffer-name(-1) == buffer-name(0) .. \"\"", "TRUE"},
    };
    // The rows run in one editor, so text that one inserts is still there for the next. The source
    // is added to a failure because the line number is the same for every row.
    for (const Case& c : cases) EXPECT_EQ(result(c.source), c.outcome) << c.source;
}

TEST_F(CompilerTest, Statements) {
    // In the first row even values are skipped and 9 breaks the loop, leaving 1 + 3 + 5 + 7 = 16.
    // In the nested one, three outer rounds make two inner ones each, 6 in all; a break that left
    // both loops would give 2.
    const Case cases[] = {
        {"var s = 0\nvar i = 0\nwhile i < 10 do\n i = i + 1\n if i % 2 == 0 then continue end\n"
         " if i > 7 then break end\n s = s + i\nend\nreturn s",
         "16"},
        {"var x = 5\nif x < 3 then return 1 elseif x < 6 then return 2 else return 3 end", "2"},
        {"var x = 9\nif x < 3 then return 1 elseif x < 6 then return 2 else return 3 end", "3"},
        {"var x = 1\nif x < 3 then return 1 elseif x < 6 then return 2 end\nreturn 4", "1"},
        {"if false then return 1 end\nwhile false do return 2 end\nreturn 3", "3"},
        {"var n = 0\nwhile true do n = n + 1 if n == 3 then break end end\nreturn n", "3"},
        // Nested loops: break leaves the inner one.
        {"var i = 0\nvar n = 0\nwhile i < 3 do\n i = i + 1\n var j = 0\n while true do\n"
         "  j = j + 1\n  n = n + 1\n  if j == 2 then break end\n end\nend\nreturn n",
         "6"},
        // Block scopes: an inner var hides an outer one until its end.
        {"var x = 1\nif true then var x = 2 end\nreturn x", "1"},
        {"var flag = true\nflag = not flag\nreturn flag", "FALSE"},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.source), c.outcome) << c.source;
}

TEST_F(CompilerTest, StringsAreCutToTheirCapacity) {
    // A string declared without a capacity holds 80, so 30 times "abc" stops there and not at 90.
    // The string(300) ends at 299 because the joined text is itself limited before it is stored.
    // HOME may have any length, but "xyzw" makes the text at least 4 characters, enough to be cut
    // to 3. In the last row a is exactly full, and joining it must read its two characters and no
    // more.
    const Case cases[] = {
        {"var s: string(3) = \"abcdef\"\nreturn s", "\"abc\""},
        {"var s: string(3)\ns = getenv(\"HOME\") .. \"xyzw\"\nreturn #s", "3"},
        {"var s = \"\"\nvar i = 0\nwhile i < 30 do s = s .. \"abc\" i = i + 1 end\nreturn #s",
         "80"},
        {"var s: string(300)\nvar i = 0\nwhile i < 40 do s = s .. \"abcdefghij\" i = i + 1 end\n"
         "return #s",
         "299"},
        {"var a: string(2) = \"ab\"\nvar b: string(5) = a .. \"c\"\nreturn b", "\"abc\""},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.source), c.outcome) << c.source;
}

TEST_F(CompilerTest, CallsOfEveryKind) {
    // A program of another file that takes a builtin's and a command's names hides them only
    // for calls by name; compiled calls go by id and index.
    write_source("other",
                 "program shout(s: string)\n return s .. \"!\"\nend\n"
                 "program buffers()\n return 99\nend\nprogram end-of-line()\n return 98\nend\n");
    // The file stays loaded for all the rows, so each of them could reach its programs by name.
    ASSERT_EQ(load("other"), TRUE);
    // arg counts from 0: count(1, "x", 3) sees three arguments, and arg(1) is "x". Inside a
    // program called with arguments, ask takes them in turn instead of prompting, which gives
    // "a2". The two rows with buffers() differ only in the external line: without it the editor's
    // command runs and returns 1, with it the program in the other file returns 99.
    const Case cases[] = {
        // A program of the same file, with parameters and with extra arguments.
        {"program add(a: number, b: number)\n return a + b\nend\nreturn add(2, 3)", "5"},
        {"program count()\n return arg-count() .. arg(1)\nend\nreturn count(1, \"x\", 3)",
         "\"3x\""},
        {"program fact(n: number)\n if n <= 1 then return 1 end\n return n * fact(n - 1)\n"
         "end\nreturn fact(10)",
         "3628800"},
        {"program copy(s: string)\n var t = s\n return t\nend\nreturn copy(\"local\")",
         "\"local\""},
        // A program of another file, by name at run time.
        {"external shout\nreturn shout(\"hey\")", "\"hey!\""},
        // Builtins by id, editor commands by index.
        {"insert-text(\"one\", 2)\nbeginning-of-line()\nforward-line(0)\nreturn buffer-name(-1)",
         "\"*scratch*\""},
        {"return end-of-line()", "TRUE"},
        {"return buffers()", "1"},
        {"external buffers\nreturn buffers()", "99"},
        // System variables read and assigned.
        {"word-wrap = 60\nreturn word-wrap", "60"},
        {"tab-stops(4)\nreturn tab-stops()", "4"},
        // The language's own functions.
        {"return message(\"shown \", 1)", "\"shown 1\""},
        {"program p()\n return ask(\"Q: \") .. ask(\"R: \")\nend\nreturn p(\"a\", 2)", "\"a2\""},
        // halt ends every run without a message.
        {"message(\"before\")\nhalt()\nreturn 1", "aborted: before"},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.source), c.outcome) << c.source;
    // One row of the table inserts text, and the rows share a buffer. More or less than "one2"
    // would mean that some call reached the wrong insert-text or end-of-line.
    EXPECT_EQ(text(), "one2");
}

TEST_F(CompilerTest, AProgramCalledByNameIsNotHiddenForCallsInItsFile) {
    // The file's own insert-text wins inside the file; outside it hides the builtin by name.
    write_source("own",
                 "program insert-text(s: string)\n return \"mine \" .. s\nend\n"
                 "return insert-text(\"x\")");
    ASSERT_EQ(load("own"), TRUE);
    // acc_text gives the string without the quotes that result puts around it.
    EXPECT_EQ(acc_text(), "mine x");
    // The builtin would have inserted the x, so an empty buffer shows that it did not run.
    EXPECT_EQ(text(), "");
}

TEST_F(CompilerTest, CompiledHooksSeeEachKeyAndEachNewBuffer) {
    // The hooks are ordinary programs, found by their names once the file is loaded. The globals
    // carry the count and the last key from one run to the next, and counted reads them out at the
    // end.
    ASSERT_TRUE(write_source("hooks",
                             "var keys = 0\nvar last = 0\n"
                             "program key-pressed-hook(key: number)\n keys = keys + 1\n"
                             " last = key\nend\n"
                             "program buffer-created-hook()\n"
                             " if buffer-name(-1) == \"wide\" then word-wrap = 66 end\nend\n"
                             "program counted(): string\n return keys .. \" \" .. last\nend\n"));
    ASSERT_EQ(load("hooks"), TRUE);
    run("a b C-X B wide RET");
    // The command loop's keys: a, b and C-X B; the prompt reads its own.
    EXPECT_EQ(run_named("counted"), "3 " + std::to_string(key_code("C-X B")));
    // The assignment goes to the current buffer, so 66 here shows that the new buffer was already
    // current, under its name, when the hook ran.
    EXPECT_EQ(current_buffer()->word_wrap, 66);
    expect_idle();
}

TEST_F(CompilerTest, GlobalsKeepTheirValuesBetweenRunsAndAreZeroedAtEachLoad) {
    // The last line is start-up code: it runs at load, after the initial values are set, and
    // leaves runs at 10. The first tick therefore gives 11 and the second 12. Loading again starts
    // over from 10, and without that the last tick would give 13.
    write_source("counter",
                 "var runs = 0\nvar last: string(10)\nvar seen: bool\n"
                 "program tick()\n runs = runs + 1\n last = \"run \" .. runs\n seen = true\n"
                 " return last\nend\nruns = 10\n");
    ASSERT_EQ(load("counter"), TRUE);
    EXPECT_EQ(run_named("tick"), "run 11");
    EXPECT_EQ(run_named("tick"), "run 12");
    ASSERT_EQ(load("counter"), TRUE);
    EXPECT_EQ(run_named("tick"), "run 11");
    expect_idle();
}

TEST_F(CompilerTest, StatisticsRecordsAreReadByField) {
    fill({"one", "two words", ""});
    put_dot(1, 4);
    EXPECT_EQ(result("var b = buffer-stats(-1)\n"
                     "return b.chars .. \" \" .. b.chars-before-dot .. \" \" .. b.lines .. \" \" "
                     ".. b.line .. \" \" .. b.char"),
              "\"15 8 3 2 119\"");
    // The mark is set where dot stands, before "words", and end-of-line moves dot over these 5
    // characters. Order 1 means that both are on the same line. The record is declared first and
    // filled by a later assignment.
    EXPECT_EQ(result("set-mark()\nend-of-line()\nvar r: region-stats\nr = region-stats()\n"
                     "return r.order .. \" \" .. r.lines .. \" \" .. r.chars"),
              "\"1 1 5\"");
    // Here the record is a local of a program, not a global as in the two sources above.
    EXPECT_EQ(result("program stats()\n append-to-register(2, \"abcd\")\n"
                     " var g = register-stats(2)\n return g.rectangle .. \" \" .. g.bytes\nend\n"
                     "return stats()"),
              "\"FALSE 4\"");
}

TEST_F(CompilerTest, AnUntypedValueIsCheckedWhenStoredAndAFailingRunAborts) {
    // The type of arg(0) is not known to the compiler, so all three sources compile. The check is
    // made when the value is stored in a typed variable, passed to a typed parameter or given to a
    // builtin, and the builtin aborts with a message of its own.
    EXPECT_EQ(result("program p()\n var n: number = arg(0)\n return n\nend\nreturn p(\"x\")"),
              "aborted: PGM ABORT: Type mismatch");
    EXPECT_EQ(result("program p(n: number)\n return n\nend\nprogram q()\n return p(arg(0))\nend\n"
                     "return q(\"x\")"),
              "aborted: PGM ABORT: Type mismatch");
    EXPECT_EQ(result("program q()\n return buffer-name(arg(0))\nend\nreturn q(\"x\")"),
              "aborted: PGM ABORT: buffer-name: Bad arg");
    expect_idle();
}

TEST_F(CompilerTest, ErrorsWithTheirPositions) {
    // Lines and columns count from 1. An error at the end of the file is placed just past its last
    // character: "return 1 +" has ten, so it is at 1:11. Operands that do not go together are
    // reported at their operator, one wrong operand at the operand, and a bad escape at its
    // backslash, not at the opening quote. A '-' inside a word belongs to the name, which is why
    // x-1 is looked up as a single name.
    const Case cases[] = {
        {"", "1:1: nothing to compile: no program and no start-up code"},
        {"return 1 +", "1:11: expected an expression before the end of the file"},
        {"nxt-line()", "1:1: unknown name 'nxt-line'; did you mean 'next-line'?"},
        {"var x = 1\nreturn x-1",
         "2:8: unknown name 'x-1' (a minus that subtracts has spaces "
         "around it: x - 1)"},
        {"frobnicate()",
         "1:1: unknown name 'frobnicate' (a program of another file is declared "
         "with: external frobnicate)"},
        {"buffer-name()", "1:1: 'buffer-name' takes 1 argument, given 0"},
        {"move-cursor(1)", "1:1: 'move-cursor' takes 2 arguments, given 1"},
        {"arg-prefix(1, 2)", "1:1: 'arg-prefix' takes 0 to 1 arguments, given 2"},
        {"buffer-name(\"x\")", "1:13: argument 1 of 'buffer-name' must be a number, not a string"},
        {"return 1 + \"a\"", "1:10: strings are joined with '..', not '+'"},
        {"return 1 * \"a\"", "1:12: '*' takes numbers, not a string"},
        {"return 1 == \"a\"", "1:10: cannot compare a number with a string"},
        {"var s = \"a\"\nvar n = 1\nn = s", "3:1: cannot store a string in number variable 'n'"},
        {"word-wrap = true", "1:13: system variable 'word-wrap' takes a number, not a bool"},
        {"if \"a\" then end", "1:4: a condition must be a bool or a number, not a string"},
        {"var x = arg(0)",
         "1:5: give 'x' a type: its value's type is known only when it runs "
         "(var x: number = ...)"},
        {"break", "1:1: break outside a loop"},
        {"x = 1", "1:1: unknown name 'x'"},
        {"var x = 1\nvar x = 2", "2:5: 'x' is declared twice"},
        {"program p()\nend\nprogram p()\nend", "3:9: program 'p' is defined twice"},
        {"program p(a)\n a = 1\nend", "2:2: parameter 'a' cannot be assigned; copy it into a var"},
        {"program p(a, b)\nend\np(1)", "3:1: program 'p' takes 2 arguments, given 1"},
        {"buffer-stats(0)",
         "1:1: 'buffer-stats' fills a record: assign it to a variable (var "
         "stats = buffer-stats(...))"},
        {"var b = buffer-stats(0)\nreturn b.size",
         "2:9: a buffer-stats record has no field "
         "'size' (chars, chars-before-dot, lines, line, "
         "unused-bytes, char)"},
        {"return \"abc", "1:8: string not closed on its line"},
        {"return \"a\\qb\"", "1:10: unknown escape \\q"},
        {"return \"a\\0\"", "1:10: a string cannot hold a NUL"},
        {"return 99999999999", "1:8: number out of range (32 bits)"},
        {"return 1 < 2 < 3", "1:14: comparisons do not chain: write (a < b) and (b < c)"},
        {"if 1 then\nreturn 1", "2:9: expected 'end' of the if before the end of the file"},
        {"next-line", "1:1: 'next-line' is called: next-line()"},
        {"1 + 2", "1:1: this expression does nothing: a statement is a call or an assignment"},
        {"var s: string(0)", "1:15: a string's capacity is 1 to 65534 characters"},
        {"return @", "1:8: unexpected character '@'"},
    };
    for (const Case& c : cases) EXPECT_EQ(first_error(c.source), c.outcome) << c.source;
}

// Each error once at its place, and none that only follows from another: a name whose
// declaration failed, a value already wrong, the blocks around a statement that did not parse.
TEST_F(CompilerTest, AllTheErrorsOfAFileInOneRunAndNoneThatIsNotThere) {
    // The whole list is compared, so a surplus error fails a row just as a missing one does. In
    // the first source n has no type once nxt-line is unknown, and "if n" must then say nothing.
    // In the last, b's failed declaration must not make b.lines an error, nor u's the use of u.
    const struct {
        // A std::string, since one row is built when the test runs. There "  var x = " puts the
        // first parenthesis in column 11 and the 201st, the first beyond the limit, in column 211.
        std::string source;
        const char* errors;
    } cases[] = {
        {"program a()\n"
         "  var n = nxt-line()\n"
         "  if n then\n"
         "    message(\"x\" + 1)\n"
         "  end\n"
         "  y = 3\n"
         "end\n"
         "var g = = 2\n"
         "program b(p)\n"
         "  p = 1\n"
         "  return 1 +\n"
         "end\n"
         "break\n",
         "2:11: unknown name 'nxt-line'; did you mean 'next-line'?\n"
         "4:17: strings are joined with '..', not '+'\n"
         "6:3: unknown name 'y'; did you mean 'a'?\n"
         "8:9: expected an expression, found '='\n"
         "10:3: parameter 'p' cannot be assigned; copy it into a var\n"
         "12:1: expected an expression, found 'end'\n"
         "13:1: break outside a loop\n"},
        {"program a()\n  var x = " + std::string(201, '(') + "1" + std::string(201, ')') +
             "\n  return x\nend\n",
         "2:211: nested too deeply (more than 200 levels)\n"},
        // A missing end: the program after it is read as one.
        {"program a()\n  if true then\n    nxt()\nend\nprogram b()\n  return nothing\nend\n",
         "3:5: unknown name 'nxt'; did you mean 'exit'?\n"
         "5:1: expected 'end' of the program, found 'program'\n"
         "6:10: unknown name 'nothing'\n"},
        // What the lexer could not read adds no error of the parser's.
        {"program a()\n  message(\"a\" @ \"b\")\n  var s = \"abc\n  return s .. nope\nend\n",
         "2:15: unexpected character '@'\n"
         "3:11: string not closed on its line\n"
         "4:15: unknown name 'nope'\n"},
        // A condition that fails still has its block read, to its own end.
        {"program a()\n  if x + then\n    bad-name()\n  elseif 1 then\n  end\n  while (1 do\n"
         "    break\n  end\nend\n",
         "2:10: expected an expression, found 'then'\n"
         "3:5: unknown name 'bad-name' (a program of another file is declared with: "
         "external bad-name)\n"
         "6:12: expected ')', found 'do'\n"},
        {"program a(x y)\n  var end = x + y\n  if x then\n    while y do\n      x()\n    else\n"
         "      nxt()\n  end\nend\n",
         "1:13: expected ',' between the parameters, found 'y'\n"
         "2:7: 'end' is a keyword, not a name\n"
         "5:7: 'x' is a variable, not something to call\n"
         "6:5: expected 'end' of the while, found 'else'\n"
         "7:7: unknown name 'nxt'; did you mean 'exit'?\n"},
        // Code that never runs is checked all the same.
        {"if false then\n  nxt()\nelseif true then\n  return 1\nelse\n  return \"a\" + 1\nend\n"
         "while false do\n  brake()\nend\n",
         "2:3: unknown name 'nxt'; did you mean 'exit'?\n"
         "6:14: strings are joined with '..', not '+'\n"
         "9:3: unknown name 'brake' (a program of another file is declared with: external "
         "brake)\n"},
        {"var s: string = \"a\" + 1\nvar b: buffer-stat = buffer-stats(-1)\nvar t = s .. b.lines\n"
         "var u = 1 +\nvar v = u\nend\nelse\n",
         "1:21: strings are joined with '..', not '+'\n"
         "2:8: unknown type 'buffer-stat' (number, string, bool, any, buffer-stats, "
         "region-stats or register-stats)\n"
         "5:1: expected an expression, found 'var'\n"
         "6:1: 'end' without a block to end\n"
         "7:1: 'else' without an if\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(all_errors(c.source), c.errors) << c.source;

    const std::string source = "program a()\n  nxt-line()\nend\n";
    // The source line is shown with four spaces before it. Its own indent of two stays, so the
    // caret for column 3 has six spaces in front of it.
    EXPECT_EQ(format_compile_error("init.tarn", source, compile(source).errors.at(0)),
              "init.tarn:2:3: unknown name 'nxt-line'; did you mean 'next-line'?\n"
              "      nxt-line()\n"
              "      ^\n");
    // A failed compile gives no bytes at all, not a partial file that could be written and loaded.
    EXPECT_TRUE(compile(source).file.empty());
}

TEST_F(CompilerTest, TheLimitsOfTheFormatAreCompileErrors) {
    std::string programs;
    for (int i = 0; i <= PROGRAM_LIMIT; ++i)
        programs += "program p" + std::to_string(i) + "()\nend\n";
    EXPECT_EQ(first_error(programs), "301:9: a code file holds at most 150 programs");
    // Cuts off the last program. What remains is exactly at the limit, and it must not only
    // compile but load.
    programs.resize(programs.rfind("program"));
    write_source("many", programs);
    ASSERT_EQ(load("many"), TRUE);

    EXPECT_EQ(first_error("return \"" + std::string(300, 'x') + "\""),
              "1:8: a string constant is at most 299 characters");
    // Each text is within the limit, but joined they have 400 characters. Folding them into one
    // constant would break the limit, so the compiler has to leave the joining to the machine.
    EXPECT_EQ(first_error("return \"" + std::string(200, 'x') + "\" .. \"" + std::string(200, 'x') +
                          "\""),
              "compiles");
    // A string takes one byte more than its capacity, so 1500 characters need 1501 bytes, one too
    // many. The two globals below need 40001 each.
    EXPECT_EQ(first_error("program p()\n var s: string(1500)\nend"),
              "1:9: the locals of program 'p' take 1501 bytes; the variable stack holds 1500");
    EXPECT_EQ(first_error("var a: string(40000)\nvar b: string(40000)"),
              "1:1: the globals take 80002 bytes; a code file holds at most 65535");
    std::string big;
    // The number makes every text different, so none can stand for another and the file keeps
    // growing. Only the start of the message is compared, which leaves open the limit that is
    // reached first.
    for (int i = 0; i < 5000; ++i) big += "insert-text(\"" + std::to_string(i) + " of many\")\n";
    EXPECT_NE(first_error(big).find("the code file cannot be made: "), std::string::npos);
}

// The arguments of one call, or the parts of one concatenation, are on the machine's argument
// stack together: as many as it holds run, and one more is an error.
TEST_F(CompilerTest, ACallOrAConcatenationTakesWhatTheArgumentStackHolds) {
    // Gives n uses of the variable n with the separator between them: for 3 and " .. " that is "n
    // .. n .. n".
    auto repeated = [](int n, const char* separator) {
        std::string parts = "n";
        for (int i = 1; i < n; ++i) parts += std::string(separator) + "n";
        return parts;
    };
    const struct {
        const char* shape;  // @ is where the parts go
        const char* separator;
        const char* error;
    } cases[] = {
        {"return @", " .. ", "too many parts in one concatenation"},
        {"return message(@)", ", ", "too many arguments in one call"},
    };
    for (const auto& c : cases) {
        auto source = [&](int n) {
            std::string text = c.shape;
            // The parts are a variable and not literals, so the compiler cannot fold them into one
            // constant and each has to go through the argument stack.
            return "var n = 7\n" + text.replace(text.find('@'), 1, repeated(n, c.separator));
        };
        // Both shapes give the same text, one 7 for each part, because message returns its joined
        // arguments. A lost or doubled part would change the length.
        EXPECT_EQ(result(source(ARG_STACK_SIZE)), "\"" + std::string(ARG_STACK_SIZE, '7') + "\"")
            << c.shape;
        const std::string error = first_error(source(ARG_STACK_SIZE + 1));
        EXPECT_NE(error.find(c.error), std::string::npos) << c.shape << ": " << error;
    }
}

// The machine's open calls bound an expression wherever it stands: what the compiler takes
// runs, and one call more is an error. Calls it adds count too: the one that assigns a system
// variable, the message around its arguments.
TEST_F(CompilerTest, EveryPlaceOfAnExpressionHasTheMachinesLimitOfOpenCalls) {
    const struct {
        const char* source;  // @ is where the calls go
        // The deepest nesting that still runs. It is 30, or 29 where the place itself needs one of
        // the open calls.
        int deepest;
        const char* outcome;
    } cases[] = {
        {"var x = @\nreturn x", 30, "1"},
        {"var x: number = @\nreturn x", 30, "1"},
        {"program p(): number\n var x = @\n return x\nend\nreturn p()", 30, "1"},
        {"var x = 0\nx = @\nreturn x", 30, "1"},
        {"return @", 30, "1"},
        {"program p(): number\n return @\nend\nreturn p()", 30, "1"},
        {"if @ == 1 then return 2 end", 30, "2"},
        {"while @ != 0 do return 2 end", 30, "2"},
        {"return (@) + 1", 30, "2"},
        {"return message(@)", 29, "\"1\""},
        {"word-wrap = @\nreturn word-wrap", 29, "1"},
    };
    // Puts depth calls of f around a 1: depth 2 gives f(f(1)). f returns its argument, so the
    // value is 1 at every depth and the outcomes need no change when a limit does. The definition
    // of f goes in front and moves the source down by three lines.
    auto nested = [](std::string source, int depth) {
        std::string calls;
        for (int i = 0; i < depth; ++i) calls += "f(";
        source.replace(source.find('@'), 1, calls + "1" + std::string(depth, ')'));
        return "program f(n: number): number\n return n\nend\n" + source;
    };
    for (const auto& c : cases) {
        // Both sides of the limit are tried: the deepest nesting has to run, not just compile, and
        // one more call must already be refused by the compiler.
        EXPECT_EQ(result(nested(c.source, c.deepest)), c.outcome) << c.source;
        EXPECT_NE(first_error(nested(c.source, c.deepest + 1))
                      .find(": calls nested too deeply: the machine holds 30 open calls"),
                  std::string::npos)
            << c.source;
    }
    // At the call that goes past.
    EXPECT_EQ(first_error(nested("var x = @", 31)),
              "4:69: calls nested too deeply: the machine holds 30 open calls");
}

TEST_F(CompilerTest, AProgramsParametersComeBeforeTheGlobalsWhereverTheseAreDeclared) {
    // The global x shares the parameter's name and gets its value from a call of f. f must return
    // the 7 it was given, not the global, which has no value yet.
    EXPECT_EQ(result("program f(x: number): number\n return x\nend\nvar x: number = f(7)\n"
                     "return x"),
              "7");
    // 7 + 5: the parameter is seen inside f and the global outside. Using one of them for both
    // would give 14 or 10.
    EXPECT_EQ(result("var x = 5\nprogram f(x: number): number\n return x\nend\nreturn f(7) + x"),
              "12");
    // The global declared further down could be assigned, but inside the program the name means
    // the parameter.
    EXPECT_EQ(first_error("program f(x: number)\n x = 1\nend\nvar x = 0"),
              "2:2: parameter 'x' cannot be assigned; copy it into a var");
}

TEST_F(CompilerTest, DeepNestingIsAnErrorNotACrash) {
    // An unlimited recursive parser would use up the C++ stack on 100000 levels, and the crash
    // would end the whole test run. Each source here reaches the depth in a different way, and
    // only the message is looked for, not its place.
    const std::string parens = "return " + std::string(100000, '(') + "1";
    EXPECT_NE(first_error(parens).find("nested too deeply"), std::string::npos);
    // This chain opens no brackets, but every + takes all that stands before it as its left side,
    // so the expression grows as deep as the chain is long.
    std::string chain = "return 1";
    for (int i = 0; i < 100000; ++i) chain += " + 1";
    EXPECT_NE(first_error(chain).find("nested too deeply"), std::string::npos);
    std::string blocks;
    for (int i = 0; i < 100000; ++i) blocks += "if true then ";
    EXPECT_NE(first_error(blocks).find("nested too deeply"), std::string::npos);
    // r is not declared, yet the first error must be the one about nesting.
    std::string fields = "return r";
    for (int i = 0; i < 100000; ++i) fields += ".x";
    EXPECT_NE(first_error(fields).find("nested too deeply"), std::string::npos);
    std::string nots = "return ";
    for (int i = 0; i < 100000; ++i) nots += "not ";
    EXPECT_NE(first_error(nots + "1").find("nested too deeply"), std::string::npos);
}

TEST_F(CompilerTest, RandomBytesGiveErrorsOrAFileTheMachineTakes) {
    // The fixed seed makes every run try the same sources. The standard fixes the numbers mt19937
    // gives, and % is used because the results of its distribution classes may differ between
    // libraries.
    std::mt19937 random(13);
    const std::string alphabet =
        "program end var if then while do return and or not ( ) , . "
        "+ - * / % .. # == != < > = \" ' x y next-line 1 0x ";
    for (int round = 0; round < 300; ++round) {
        std::string source;
        const int length = static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i)
            source += round % 2 ? static_cast<char>(random() % 256)
                                : alphabet[random() % alphabet.size()];
        const CompileOutput output = compile(source);
        if (output.ok()) {
            // The file is checked but not run, since a source made at random may loop without end.
            expect_loadable(output.file);
        } else {
            for (const CompileError& e : output.errors) {
                // Positions count from 1, so a 0 would mean an error that was given no place.
                EXPECT_GE(e.line, 1);
                EXPECT_GE(e.column, 1);
            }
        }
    }
}

TEST_F(CompilerTest, TheExampleStartUpFileCountsDuplicatesAndComments) {
    std::ifstream in(KO_SOURCE_DIR "/examples/init.tarn");
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Sent through write_source like the small sources, so the example is also assembled again and
    // checked as a file. Its programs and key bindings are used below.
    ASSERT_TRUE(write_source("init", source));
    ASSERT_EQ(load("init"), TRUE);
    fill({"one two three", "four five", ""});
    set_mark(FALSE, 1);
    run("M->");
    // count-words has to leave dot where it was, so its place is kept for comparison.
    const auto end = dot();
    EXPECT_EQ(run_named("count-words"), "5");
    EXPECT_EQ(dot(), end);
    // The mark goes after the f of four and dot back to the top: the region is the first line and
    // one letter.
    run("M-< C-N C-F");
    set_mark(FALSE, 1);
    run("M-<");
    EXPECT_EQ(run_named("count-words"), "3");  // the f of four ends no word inside
    EXPECT_EQ(message(), "Words in region: 3");
    run("M-< C-X D");
    EXPECT_EQ(text(), "one two three\none two three\nfour five\n");
    run("M-<");
    set_mark(FALSE, 1);
    // Dot ends at the start of the third line with the mark at the top. Only the two lines in
    // between get the %, not the one dot stands on.
    run("C-N C-N C-X ; % RET");
    EXPECT_EQ(text(), "%one two three\n%one two three\nfour five\n");
    expect_idle();
}

TEST_F(CompilerTest, TheDocumentationsExamplesCompile) {
    std::ifstream in(KO_SOURCE_DIR "/docs/tarn.md");
    const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int examples = 0;
    // The search for the closing fence may begin at the opening one, because "~~~tarn" does not
    // contain "~~~" followed by a line end. The 8 is the length of the opening fence with its line
    // end. A block that is never closed fails the test instead of being cut at a wrong place.
    for (size_t start = doc.find("~~~tarn\n"); start != std::string::npos;) {
        const size_t end = doc.find("~~~\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string block = doc.substr(start + 8, end - start - 8);
        start = doc.find("~~~tarn\n", end);
        ++examples;
        // Each block is compiled by itself, so an example cannot use names declared in an earlier
        // one.
        EXPECT_EQ(first_error(block), "compiles") << block;
    }
    // If the file could not be read or its fences were written differently, the loop would find
    // nothing and the test would pass. The lower bound prevents that.
    EXPECT_GE(examples, 8);
}

TEST_F(CompilerTest, EveryBuiltinIsKnownByItsName) {
    for (const BuiltinName& builtin : builtin_names) {
        // Many builtins need arguments, so the call often fails for their number. Such an error
        // also shows that the name was found, so only an unknown name counts as a failure.
        const std::string error = first_error(std::string(builtin.name) + "()");
        EXPECT_EQ(error.find("unknown name"), std::string::npos) << builtin.name << ": " << error;
    }
}

TEST_F(CompilerTest, TheOptimiserFoldsThreadsJumpsAndDropsDeadCode) {
    const CompileOutput folded = compile("return (2 + 3) * 4 .. \"\"");
    // The joining with a text folds too: the sum, the product and their conversion all become one
    // constant, "20".
    EXPECT_NE(folded.assembly.find("STRING_CONST \"20\""), std::string::npos) << folded.assembly;
    // Two kinds of dead code: a statement after the return, and a branch whose condition is the
    // constant false. Their texts must not be left in the listing either.
    const CompileOutput dead = compile(
        "var n = 0\nwhile n < 3 do\n if n == 1 then n = 5 else n = n + 1 end\nend\n"
        "return n\nmessage(\"never\")\nif false then message(\"no\") end");
    EXPECT_EQ(dead.assembly.find("never"), std::string::npos) << dead.assembly;
    EXPECT_EQ(dead.assembly.find("\"no\""), std::string::npos) << dead.assembly;
    // The jump after the then-branch goes straight to the loop's top, not to another jump.
    auto count = [&](const std::string& text) {
        int n = 0;
        // The next search starts one character after the last hit, so the loop ends and
        // overlapping hits would be counted too.
        for (size_t at = dead.assembly.find(text); at != std::string::npos;
             at = dead.assembly.find(text, at + 1))
            ++n;
        return n;
    };
    // Two jumps in all, one at the end of the then-branch and one at the end of the round. The
    // next check finds both at L1, and the line end in its text keeps a label such as L10 from
    // counting as L1.
    EXPECT_EQ(count("    JUMP L"), 2) << dead.assembly;
    EXPECT_EQ(count("    JUMP L1\n"), 2) << dead.assembly;
    // The same source must give the same listing each time, or two builds of one program could
    // differ.
    EXPECT_EQ(compile("return 1").assembly, compile("return 1").assembly);
}

TEST_F(CompilerTest, ForLoopsAndCompoundAssignments) {
    // The last value is included if a step lands on it: 10 to 1 by -3 gives 10, 7, 4, 1, while 0
    // to 9 by 4 ends at 8. In the nested loops i = 1 gives 11 and 13, i = 2 only 23, and i = 3
    // breaks before it adds anything. With i = 7 outside, "for i = i to 9" adds 7 + 8 + 9 = 24 and
    // leaves the outer i at 7.
    const Case cases[] = {
        {"var s = \"\"\nfor i = 1 to 4 do s += i end\nreturn s", "\"1234\""},
        {"var s = \"\"\nfor i = 10 to 1 step -3 do s = s .. i .. \",\" end\nreturn s",
         "\"10,7,4,1,\""},
        {"var s = \"\"\nfor i = 0 to 9 step 4 do s += i end\nreturn s", "\"048\""},
        // No round when the first value is already past the last, either way.
        {"var n = 0\nfor i = 5 to 4 do n += 1 end\nfor i = 1 to 2 step -1 do n += 1 end\nreturn n",
         "0"},
        {"var n = 0\nfor i = 3 to 3 do n += i end\nreturn n", "3"},
        // The last value and the step are computed once; the step's sign shows when it runs.
        {"var n = 0\nvar last = 3\nfor i = 1 to last do last += 1\n n += 1 end\nreturn n", "3"},
        {"var s = \"\"\nvar d = -2\nfor i = 4 to 0 step d do s += i end\nreturn s", "\"420\""},
        {"var s = \"\"\nvar d = 2\nfor i = 0 to 4 step d do s += i end\nreturn s", "\"024\""},
        // Nested, with break and continue of the inner loop.
        {"var s = \"\"\nfor i = 1 to 3 do\n for j = i to 3 do\n  if j == 2 then continue end\n"
         "  if i == 3 then break end\n  s += i .. j .. \" \"\n end\nend\nreturn s",
         "\"11 13 23 \""},
        // The loop variable is a new local of the loop: an outer name of the same name is kept,
        // and the range sees it.
        {"var i = 7\nvar n = 0\nfor i = i to 9 do n += i end\nreturn n .. \"/\" .. i", "\"24/7\""},
        {"program p(): number\n var n = 0\n for k = 1 to 3 do n += k * k end\n return n\nend\n"
         "return p()",
         "14"},
        {"var n = 10\nn -= 3\nn += 2 * 2\nreturn n", "11"},
        {"var s: string(4) = \"ab\"\ns += \"cdef\"\nreturn s", "\"abcd\""},
        {"var s = \"x\"\ns += 1 .. true\nreturn s", "\"x1TRUE\""},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.source), c.outcome) << c.source;
    // A step that is the constant 0 is refused when compiling. A compound assignment with the
    // wrong type is reported at the variable's name, not at the operator.
    const Case errors[] = {
        {"for i = 1 to 3 do end\nreturn i", "2:8: unknown name 'i'"},
        {"for i = \"a\" to 3 do end", "1:9: a for loop takes numbers, not a string"},
        {"for i = 1 to 3 step 0 do end", "1:21: a step of 0 never ends"},
        {"for i = 1 do end", "1:11: expected 'to' after the first value, found 'do'"},
        {"for 1 = 1 to 2 do end", "1:5: expected the loop variable's name, found a number"},
        {"var s = \"\"\ns -= \"a\"", "2:1: '-' takes numbers, not a string"},
        {"var b = true\nb += 1", "2:1: '+' takes numbers, not a bool"},
        {"f() += 1", "1:5: only a variable can be assigned"},
        {"x += 1", "1:1: unknown name 'x'"},
    };
    for (const Case& c : errors) EXPECT_EQ(first_error(c.source), c.outcome) << c.source;
    // A loop runs to its end and leaves nothing on the stacks, also when it breaks out.
    EXPECT_EQ(result("var n = 0\nfor i = 1 to 30000 do n += 1 end\nreturn n"), "30000");
    expect_idle();
}

// Arrays of numbers and of strings, global and local, from index 0; an index outside one ends
// the run with a message that names the array, and the editor goes on.
TEST_F(CompilerTest, ArraysOfNumbersAndStrings) {
    // The elements start at 0, so the second row gives 0, 5 - 2 = 3 and 0. A string element is cut
    // like a string variable: "xy" and then "zw" in three characters is "xyz". In the last row the
    // index is itself an element: a[0] is 0, so a[1] is read.
    const Case cases[] = {
        {"var a: number[5]\nfor i = 0 to 4 do a[i] = i * i end\nreturn a[0] + a[2] + a[4]", "20"},
        {"var a: number[3]\na[1] += 5\na[1] -= 2\nreturn a[0] .. a[1] .. a[2]", "\"030\""},
        {"var t: string(3)[2]\nt[0] = \"abcdef\"\nt[1] += \"xy\"\nt[1] += \"zw\"\n"
         "return t[0] .. \"/\" .. t[1]",
         "\"abc/xyz\""},
        // Neighbours are apart: a cut string does not run into the next element.
        {"var t: string(2)[3]\nt[1] = \"zz\"\nt[0] = \"abcd\"\nt[2] = t[0]\nreturn t[0] .. t[1] .. "
         "t[2]",
         "\"abzzab\""},
        {"program p(): string\n var w: string(10)[3]\n w[2] = buffer-name(-1)\n return w[2]\nend\n"
         "return p()",
         "\"*scratch*\""},
        {"var a: number[2]\nvar i = 1\na[i] = 7\nreturn a[a[0] + 1]", "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(result(c.source), c.outcome) << c.source;
    // Even a constant index is checked when the program runs, not by the compiler, as the first
    // row shows. 70000 has to be reported in full: cut to sixteen bits it would be 4464.
    const Case aborts[] = {
        {"var a: number[3]\nreturn a[3]", "aborted: PGM ABORT: index 3 outside a (0 to 2)"},
        {"var a: number[3]\nvar i = -1\na[i] = 1",
         "aborted: PGM ABORT: index -1 outside a (0 to 2)"},
        {"program p()\n var s: string[2]\n s[2] = \"x\"\nend\np()",
         "aborted: PGM ABORT: index 2 outside s (0 to 1)"},
        {"var a: number[1]\nreturn a[number(\"70000\")]",
         "aborted: PGM ABORT: index 70000 outside a (0 to 0)"},
    };
    for (const Case& c : aborts) {
        EXPECT_EQ(result(c.source), c.outcome) << c.source;
        // Checked after each abort and not once at the end, so that what one run leaves behind
        // cannot be blamed on another.
        expect_idle();
    }
    // Each element of a string(100) takes 101 bytes, so 700 of them take 70700. The limit on
    // elements and the limit on bytes are separate errors.
    const Case errors[] = {
        {"var a: bool[2]", "1:8: an array holds numbers or strings"},
        {"var a: number[0]", "1:15: an array has 1 to 65535 elements"},
        {"var a: number[3] = 1",
         "1:5: an array starts with every element 0 (or \"\"): assign its elements"},
        {"var a: string(100)[700]",
         "1:5: the array 'a' takes 70700 bytes; an array holds at most 65535"},
        {"var a: number[3]\nreturn a", "2:8: an array is read by element: a[0]"},
        {"var a: number[3]\na = 1", "2:1: an array is assigned by element: a[0] = ..."},
        {"var n = 1\nreturn n[0]", "2:9: 'n' is not an array"},
        {"var a: number[3]\na[\"x\"] = 1", "2:3: an array's index takes numbers, not a string"},
        {"var a: number[3]\na[0] = \"x\"", "2:1: cannot store a string in number variable 'a'"},
        {"program p(a: number[2])\nend", "1:11: a parameter cannot be an array"},
        {"return bb[1]", "1:8: unknown name 'bb'; did you mean 'tab'?"},
    };
    for (const Case& c : errors) EXPECT_EQ(first_error(c.source), c.outcome) << c.source;
}

// A constant text longer than the string it is stored in is a warning, with its place: the
// file is still made, and the text cut when it runs.
TEST_F(CompilerTest, AConstantTextCutToItsStorageIsAWarning) {
    // t gets a text of exactly its capacity, so there is no warning for it. "ab" .. "cd" is folded
    // to four characters before it is stored, so it counts as a constant. The length of
    // buffer-name(-1) is known only when it runs, and nothing is said about it.
    const char* source =
        "var s: string(3) = \"abcdef\"\nvar t: string(6) = \"abcdef\"\n"
        "program p()\n  s = \"ab\" .. \"cd\"\n  t = buffer-name(-1)\nend\nreturn s";
    const CompileOutput output = compile(source);
    EXPECT_TRUE(output.ok());
    std::string shown;
    for (const CompileError& w : output.warnings) shown += position(w) + "\n";
    EXPECT_EQ(shown,
              "1:5: warning: the text has 6 characters and 's' holds 3: it is cut\n"
              "4:3: warning: the text has 4 characters and 's' holds 3: it is cut\n");
    // p is never called, so s still has its first value, cut to three characters.
    EXPECT_EQ(result(source), "\"abc\"");
}

// file-read-hook runs after each file read into a buffer, that buffer current and shown in the
// current window, dot at the start of its text; the window shows what it showed before again.
TEST_F(CompilerTest, FileReadHookRunsOnTheBufferJustRead) {
    host.write_file("script", "#!/bin/sh\necho\n");
    host.write_file("plain.txt", "words\nmore\n");
    // Every run of the hook adds "name=line;" to seen, so the final text shows how often it ran,
    // in what order, and which buffer and line were current. The tab stops and the move by a line
    // leave traces in the buffer itself.
    ASSERT_TRUE(write_source("hook", R"(
        var seen: string(200)
        program file-read-hook()
            seen = seen .. buffer-name(-1) .. "=" .. current-line() .. ";"
            if looking-at("#!") then tab-stops = 4 end
            forward-line(1)
        end
        program seen-so-far(): string
            return seen
        end
    )"));
    ASSERT_EQ(load("hook"), TRUE);
    fill({"kept", "text"});
    // Dot is put away from the start of the text, so that a hook which moved it in this buffer, or
    // a window given back wrongly, would show.
    put_dot(1, 2);
    BUFFER* const kept = current_buffer();
    // Read into a buffer that no window shows yet: lent the current window for the run.
    int read;
    // Called directly, without the command around it, so the file gets a buffer but no window of
    // its own. The current buffer, the window and dot must all be as before.
    ASSERT_NE(visit_file_buffer(host.path("script").c_str(), &read), nullptr);
    EXPECT_EQ(read, TRUE);
    EXPECT_EQ(current_buffer(), kept);
    EXPECT_EQ(current_window()->buffer, kept);
    EXPECT_EQ(dot(), std::make_pair(1, 2));
    EXPECT_EQ(editor_invariant_violation(), "");
    // Read into the buffer the window shows, and a file that is not there: no read, no hook.
    run("C-X C-R plain.txt RET");
    EXPECT_EQ(current_buffer(), kept);
    EXPECT_EQ(dot(), std::make_pair(1, 0));  // where the hook left it
    // This file does not exist, so seen-so-far must list two reads and not three.
    run("C-X C-V missing RET");
    EXPECT_EQ(run_named("seen-so-far"), "script=#!/bin/sh;*scratch*=words;");
    run("C-X B script RET");
    EXPECT_EQ(current_buffer()->name.text, std::string("script"));
    // The hook's assignment went to the buffer just read. kept was current before and after that
    // run, and its own setting is still 0.
    EXPECT_EQ(current_buffer()->tab_stops, 4);
    EXPECT_EQ(kept->tab_stops, 0);
    // No window showed this buffer when the hook moved dot to the second line, so the buffer
    // itself has kept the place.
    EXPECT_EQ(dot(), std::make_pair(1, 0));
    // A hook that aborts inside a program's run gives the window back all the same.
    host.write_file("other", "x\n");
    // This hook takes the place of the one loaded before. It is reached from inside a running
    // program, through visit-file, so its abort has to end both runs.
    ASSERT_TRUE(write_source("bad",
                             "program file-read-hook()\n pgm-abort(\"no\")\nend\n"
                             "program open-other()\n visit-file(\"other\")\nend\n"));
    ASSERT_EQ(load("bad"), TRUE);
    BUFFER* const shown = current_buffer();
    // run_named tells only that the run was aborted, so the reason is read from the message.
    EXPECT_EQ(run_named("open-other"), "aborted");
    EXPECT_EQ(message(), "PGM ABORT: no");
    EXPECT_EQ(current_window()->buffer, shown);
    EXPECT_EQ(current_buffer(), shown);
    run("");
    EXPECT_EQ(editor_invariant_violation(), "");
    expect_idle();
}

}  // namespace
}  // namespace ko
