// The machine through assembled snippets run as start-up code: what each instruction leaves in
// the accumulator, every abort with its message, the stack limits, calls of every kind, asking,
// and an endless loop stopped by C-G.
#include "lang/vm.h"

#include <random>
#include <string>

#include "base/result.h"
#include "core/command_table.h"
#include "lang/program.h"
#include "support/invariants.h"
#include "support/tarn_test.h"
#include "text/buffer.h"
#include "text/window.h"

namespace ko {
namespace {

using VmTest = TarnTest;

// The type is checked apart from the text because texts are not unique: a value with the type byte
// 0x77 also prints as BLOB.
struct ValueCase {
    const char* source;
    uint8_t type;
    const char* text;
};

// Each copy ends in a line feed, so more source can follow directly, and one "line" may itself
// hold several instructions. Many callers add 20 NOTs after the code under test. Those are not
// reached; they keep the code away from the end of the image, where runs of instructions are a
// separate case.
std::string repeated(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line + "\n";
    return out;
}

// Numbers are 32 bits and wrap: 0x10000 * 0x10001 keeps 0x10000 = 65536, and the text "4294967297"
// becomes 1. Division truncates towards zero, gives 0 for a zero divisor, and leaves the lowest
// number divided by -1 unchanged. NUMBER8 is unsigned, while NUMBER16 extends its sign, so 0xFFFF
// is -1. Storing cuts to the kind's size: 300 as a BYTE reads back as 44, and 0x18000 as a WORD as
// -32768.
TEST_F(VmTest, EachInstructionLeavesItsValue) {
    // Some rows need a trace. In the recursion each level adds its number and its argument count
    // of 1, so 55 + 10 = 65. In the PUSH row both arguments point at the one text buffer, so the
    // later "y" shows twice. PUSH_ARGS_FROM 1 passes 6 and 7 of 5, 6, 7, and the callee counts
    // them from 0 again. In the code that rewrites itself, offset 6 from the label is the operand
    // of NUMBER8: the first round adds 1, the second 100, which makes 101.
    const ValueCase cases[] = {
        // Constants.
        {"NUMBER8 255\nRETURN", TAG_NUMBER, "255"},
        {"NUMBER16 0xFFFF\nRETURN", TAG_NUMBER, "-1"},
        {"NUMBER32 -2000000000\nRETURN", TAG_NUMBER, "-2000000000"},
        {"BOOL_CONST 2\nRETURN", TAG_BOOLEAN, "TRUE"},
        {"BOOL_CONST 0\nRETURN", TAG_BOOLEAN, "FALSE"},
        {"NUMBER8 1\nVOID_CONST\nRETURN", TAG_VOID, "VOID"},
        {"STRING_CONST \"hello\"\nRETURN", TAG_STRING, "hello"},
        // Jumps count from their own opcode: +3 is the next instruction, -3 goes back.
        {"NUMBER8 1\nJUMP +3\nNUMBER8 2\nRETURN", TAG_NUMBER, "2"},
        {"NUMBER8 1\nJUMP over\nNUMBER8 2\nover: RETURN", TAG_NUMBER, "1"},
        {"JUMP 6\nNUMBER8 7\nRETURN\nJUMP -3", TAG_NUMBER, "7"},
        {"NUMBER8 0\nJUMP_FALSE t\nNUMBER8 1\nRETURN\nt: NUMBER8 2\nRETURN", TAG_NUMBER, "2"},
        {"NUMBER8 5\nJUMP_FALSE t\nNUMBER8 1\nRETURN\nt: NUMBER8 2\nRETURN", TAG_NUMBER, "1"},
        {"NUMBER8 5\nJUMP_TRUE t\nNUMBER8 1\nRETURN\nt: NUMBER8 2\nRETURN", TAG_NUMBER, "2"},
        {"NUMBER8 0\nJUMP_TRUE t\nNUMBER8 1\nRETURN\nt: NUMBER8 2\nRETURN", TAG_NUMBER, "1"},
        // EQUAL compares texts for strings, payloads otherwise: BOOLEANs 1 and 2 differ.
        {"STRING_CONST a\nPUSH\nSTRING_CONST b\nEQUAL\nRETURN\na: .string \"ab\"\nb: .string "
         "\"ab\"",
         TAG_BOOLEAN, "TRUE"},
        {"STRING_CONST \"ab\"\nPUSH\nSTRING_CONST \"ac\"\nEQUAL\nRETURN", TAG_BOOLEAN, "FALSE"},
        {"BOOL_CONST 1\nPUSH\nBOOL_CONST 2\nEQUAL\nRETURN", TAG_BOOLEAN, "FALSE"},
        {"NUMBER8 7\nPUSH\nNUMBER16 7\nEQUAL\nRETURN", TAG_BOOLEAN, "TRUE"},
        {"NUMBER8 4\nPUSH\nDUP\nPOP\nNUMBER8 1\nADD\nRETURN", TAG_NUMBER, "5"},
        {"STRING_CONST \" \\t\\n-42x\"\nTO_NUMBER\nRETURN", TAG_NUMBER, "-42"},
        {"STRING_CONST \"+7\"\nTO_NUMBER\nRETURN", TAG_NUMBER, "7"},
        {"STRING_CONST \"abc\"\nTO_NUMBER\nRETURN", TAG_NUMBER, "0"},
        {"STRING_CONST \"4294967297\"\nTO_NUMBER\nRETURN", TAG_NUMBER, "1"},
        {"NUMBER8 3\nTYPE_CHECK STRING|NUMBER\nRETURN", TAG_NUMBER, "3"},
        // Arithmetic keeps the accumulator's type.
        {"NUMBER8 7\nPUSH\nNUMBER8 2\nSUB\nRETURN", TAG_NUMBER, "5"},
        {"NUMBER32 0x10000\nPUSH\nNUMBER32 0x10001\nMUL\nRETURN", TAG_NUMBER, "65536"},
        {"NUMBER16 -7\nPUSH\nNUMBER8 2\nDIV\nRETURN", TAG_NUMBER, "-3"},
        {"NUMBER8 7\nPUSH\nNUMBER8 0\nDIV\nRETURN", TAG_NUMBER, "0"},
        {"NUMBER32 0x80000000\nPUSH\nNUMBER16 -1\nDIV\nRETURN", TAG_NUMBER, "-2147483648"},
        {"NUMBER8 1\nPUSH\nBOOL_CONST 0\nADD\nRETURN", TAG_BOOLEAN, "TRUE"},
        {"NUMBER8 0\nNOT\nRETURN", TAG_NUMBER, "1"},
        {"BOOL_CONST 9\nNOT\nRETURN", TAG_BOOLEAN, "FALSE"},
        {"NUMBER16 -1\nPUSH\nNUMBER8 1\nLESS\nRETURN", TAG_BOOLEAN, "TRUE"},
        {"NUMBER8 2\nPUSH\nNUMBER8 2\nLESS\nRETURN", TAG_BOOLEAN, "FALSE"},
        {"NUMBER8 2\nPUSH\nNUMBER8 2\nLESS_EQUAL\nRETURN", TAG_BOOLEAN, "TRUE"},
        {"NUMBER8 3\nPUSH\nNUMBER8 2\nLESS_EQUAL\nRETURN", TAG_BOOLEAN, "FALSE"},
        // Storage kinds, through locals, globals and pointers. ALLOC_LOCALS clears.
        {"ALLOC_LOCALS 8\nNUMBER32 -70000\nSTORE_LOCAL LONG 4\nNUMBER8 0\nLOAD_LOCAL LONG 4\n"
         "RETURN",
         TAG_NUMBER, "-70000"},
        {"ALLOC_LOCALS 8\nLOAD_LOCAL LONG 4\nRETURN", TAG_NUMBER, "0"},
        {"ALLOC_LOCALS 2\nNUMBER32 0x18000\nSTORE_LOCAL WORD 0\nLOAD_LOCAL WORD 0\nRETURN",
         TAG_NUMBER, "-32768"},
        {"ALLOC_LOCALS 1\nNUMBER16 300\nSTORE_LOCAL BYTE 0\nLOAD_LOCAL BYTE 0\nRETURN", TAG_NUMBER,
         "44"},
        {"ALLOC_LOCALS 1\nBOOL_CONST 2\nSTORE_LOCAL BOOLEAN 0\nNUMBER8 0\nLOAD_LOCAL BOOLEAN "
         "0\nRETURN",
         TAG_BOOLEAN, "TRUE"},
        {"ALLOC_LOCALS 8\nSTRING_CONST \"abc\"\nSTORE_LOCAL STRING 2\nVOID_CONST\nLOAD_LOCAL "
         "STRING 2\nSTRING_LENGTH\nRETURN",
         TAG_NUMBER, "3"},
        {".globals 8\nSTRING_CONST \"abc\"\nSTORE_GLOBAL STRING 4\nVOID_CONST\nLOAD_GLOBAL "
         "STRING 4\nRETURN",
         TAG_STRING, "abc"},
        {".globals 8\nNUMBER8 4\nPUSH\nGLOBAL_ADDRESS 0\nPUSH\nNUMBER16 1234\nSTORE_INDIRECT "
         "WORD\nNUMBER8 4\nPUSH\nGLOBAL_ADDRESS 0\nLOAD_INDIRECT WORD\nRETURN",
         TAG_NUMBER, "1234"},
        {".globals 8\nGLOBAL_ADDRESS 4\nSTORE_GLOBAL BLOB 0\nNUMBER8 9\nSTORE_GLOBAL BYTE 4\n"
         "NUMBER8 0\nPUSH\nLOAD_GLOBAL BLOB 0\nLOAD_INDIRECT BYTE\nRETURN",
         TAG_NUMBER, "9"},
        {".globals 4\nGLOBAL_ADDRESS 0\nSTORE_GLOBAL BLOB 0\nLOAD_GLOBAL BLOB 0\nRETURN", TAG_BLOB,
         "BLOB"},
        {"ALLOC_LOCALS 4\nNUMBER8 0\nPUSH\nLOCAL_ADDRESS 2\nPUSH\nNUMBER8 77\nSTORE_INDIRECT "
         "BYTE\nLOAD_LOCAL BYTE 2\nRETURN",
         TAG_NUMBER, "77"},
        {".globals 4\nNUMBER8 5\nLOAD_GLOBAL 0x77 0\nRETURN", 0x77, "BLOB"},
        {"NUMBER16 -12\nSTRING_LENGTH\nRETURN", TAG_NUMBER, "3"},
        // Calls of code with arguments.
        {"OPEN_CODE_CALL f\nNUMBER8 3\nPUSH\nNUMBER8 4\nPUSH\nCALL\nRETURN\nf: ARG_COUNT\nRETURN",
         TAG_NUMBER, "2"},
        {"OPEN_CODE_CALL f\nNUMBER8 3\nPUSH\nNUMBER8 4\nPUSH\nCALL\nRETURN\nf: NUMBER8 1\nARG\n"
         "RETURN",
         TAG_NUMBER, "4"},
        {"OPEN_CODE_CALL f\nNUMBER8 5\nPUSH\nNUMBER8 6\nPUSH\nNUMBER8 7\nPUSH\nCALL\nRETURN\n"
         "f: OPEN_CODE_CALL g\nNUMBER8 1\nPUSH_ARGS_FROM\nCALL\nRETURN\ng: ARG_COUNT\nRETURN",
         TAG_NUMBER, "2"},
        {"OPEN_CODE_CALL f\nNUMBER8 5\nPUSH\nNUMBER8 6\nPUSH\nCALL\nRETURN\n"
         "f: OPEN_CODE_CALL g\nNUMBER8 1\nPUSH_ARGS_FROM\nCALL\nRETURN\ng: NUMBER8 0\nARG\nRETURN",
         TAG_NUMBER, "6"},
        {"CALLABLE_CONST CODE_REF f\nPUSH_VALUE\nNUMBER8 9\nPUSH\nCALL\nRETURN\nf: NUMBER8 0\n"
         "ARG\nRETURN",
         TAG_NUMBER, "9"},
        // Intrinsics and the text forms of every type.
        {".globals 4\nOPEN_INTRINSIC_CALL CONCAT\nSTRING_CONST \"a\"\nPUSH\nNUMBER16 -5\nPUSH\n"
         "BOOL_CONST 1\nPUSH\nVOID_CONST\nPUSH\nGLOBAL_ADDRESS 0\nPUSH\nCALL\nRETURN",
         TAG_STRING, "a-5TRUEVOIDBLOB"},
        {"CALLABLE_CONST INTRINSIC_REF CONCAT\nPUSH_VALUE\nNUMBER8 1\nPUSH\nNUMBER8 2\nPUSH\n"
         "CALL\nRETURN",
         TAG_STRING, "12"},
        // PUSH_VALUE keeps a copy of a text made in the text buffer; PUSH does not.
        {"OPEN_INTRINSIC_CALL CONCAT\nOPEN_INTRINSIC_CALL CONCAT\nSTRING_CONST \"x\"\nPUSH\nCALL\n"
         "PUSH_VALUE\nOPEN_INTRINSIC_CALL CONCAT\nSTRING_CONST \"y\"\nPUSH\nCALL\nPUSH_VALUE\n"
         "CALL\nRETURN",
         TAG_STRING, "xy"},
        {"OPEN_INTRINSIC_CALL CONCAT\nOPEN_INTRINSIC_CALL CONCAT\nSTRING_CONST \"x\"\nPUSH\nCALL\n"
         "PUSH\nOPEN_INTRINSIC_CALL CONCAT\nSTRING_CONST \"y\"\nPUSH\nCALL\nPUSH\nCALL\nRETURN",
         TAG_STRING, "yy"},
        // Editor commands by index, by name and as callables; system variables by name.
        {"OPEN_BUILTIN_CALL \"set-mark\"\nCALL\nRETURN", TAG_BOOLEAN, "TRUE"},
        {"OPEN_NAME_CALL \"set-mark\"\nCALL\nRETURN", TAG_BOOLEAN, "TRUE"},
        {"CALLABLE_CONST BUILTIN_REF \"set-mark\"\nPUSH_VALUE\nCALL\nRETURN", TAG_BOOLEAN, "TRUE"},
        {"STRING_CONST \"set-mark\"\nCALLABLE_CONST NAME_REF\nPUSH_VALUE\nCALL\nRETURN",
         TAG_BOOLEAN, "TRUE"},
        {"OPEN_NAME_CALL \"screen-width\"\nCALL\nRETURN", TAG_NUMBER, "80"},
        {"OPEN_NAME_CALL \"tab-stops\"\nNUMBER8 4\nPUSH\nCALL\nRETURN", TAG_NUMBER, "4"},
        // Calls opened and never made are dropped when their caller returns.
        {"OPEN_CODE_CALL f\nCALL\nNUMBER8 8\nRETURN\nf: OPEN_INTRINSIC_CALL CONCAT\nRETURN",
         TAG_NUMBER, "8"},
        // Recursion: each level's locals and arguments come back when its callee returns.
        {"OPEN_CODE_CALL f\nNUMBER8 10\nPUSH\nCALL\nRETURN\nf: ALLOC_LOCALS 4\nNUMBER8 0\nARG\n"
         "STORE_LOCAL LONG 0\nJUMP_FALSE zero\nOPEN_CODE_CALL f\nLOAD_LOCAL LONG 0\nPUSH\n"
         "NUMBER8 1\nSUB\nPUSH\nCALL\nPUSH\nLOAD_LOCAL LONG 0\nADD\nPUSH\nARG_COUNT\nADD\n"
         "RETURN\nzero: RETURN",
         TAG_NUMBER, "65"},
        // Runs of LONG-local arithmetic, far from the end of the code and near it: 0 + .. + 9,
        // then (7 / -2) * 100000 <= 7 is TRUE.
        {"ALLOC_LOCALS 8\nNUMBER8 0\nSTORE_LOCAL LONG 0\nSTORE_LOCAL LONG 4\ntop: LOAD_LOCAL LONG "
         "4\nPUSH\nNUMBER8 10\nLESS\nJUMP_FALSE done\nLOAD_LOCAL LONG 0\nPUSH\nLOAD_LOCAL LONG "
         "4\nADD\nSTORE_LOCAL LONG 0\nLOAD_LOCAL LONG 4\nPUSH\nNUMBER8 1\nADD\nSTORE_LOCAL LONG "
         "4\nJUMP top\ndone: LOAD_LOCAL LONG 0\nRETURN",
         TAG_NUMBER, "45"},
        {"ALLOC_LOCALS 8\nNUMBER8 7\nSTORE_LOCAL LONG 0\nLOAD_LOCAL LONG 0\nPUSH\nNUMBER16 -2\n"
         "DIV\nSTORE_LOCAL LONG 4\nLOAD_LOCAL LONG 4\nPUSH\nNUMBER32 100000\nMUL\nSTORE_LOCAL "
         "LONG 4\nLOAD_LOCAL LONG 4\nPUSH\nLOAD_LOCAL LONG 0\nLESS_EQUAL\nJUMP_FALSE no\n"
         "NOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\n"
         "RETURN\nno: NUMBER8 0\nRETURN",
         TAG_BOOLEAN, "TRUE"},
        // A run of them that loops past many looks for C-G.
        {"ALLOC_LOCALS 4\ntop: LOAD_LOCAL LONG 0\nPUSH\nNUMBER8 1\nADD\nSTORE_LOCAL LONG 0\n"
         "LOAD_LOCAL LONG 0\nPUSH\nNUMBER16 3000\nLESS\nJUMP_FALSE done\nJUMP top\n"
         "done: LOAD_LOCAL LONG 0\nRETURN\n"
         "NOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT"
         "\nNOT\nNOT\n",
         TAG_NUMBER, "3000"},
        // Code that rewrites the number it adds: the second round adds what it wrote.
        {"ALLOC_LOCALS 8\nagain: LOAD_LOCAL LONG 0\nPUSH\nNUMBER8 1\nADD\nSTORE_LOCAL LONG 0\n"
         "NUMBER8 6\nPUSH\nSTRING_CONST again\nPUSH\nNUMBER8 100\nSTORE_INDIRECT BYTE\n"
         "LOAD_LOCAL LONG 4\nPUSH\nNUMBER8 1\nADD\nSTORE_LOCAL LONG 4\nLOAD_LOCAL LONG 4\nPUSH\n"
         "NUMBER8 2\nLESS\nJUMP_FALSE done\nJUMP again\ndone: LOAD_LOCAL LONG 0\nRETURN\n"
         "NOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT\nNOT"
         "\nNOT\nNOT\n",
         TAG_NUMBER, "101"},
    };
    // The rows share one editor, so what a snippet changes there, such as the tab stops, is still
    // in place for the rows after it.
    for (const ValueCase& c : cases) {
        EXPECT_EQ(run_code(c.source), TRUE) << c.source << "\n" << message();
        EXPECT_EQ(vm.acc.type, c.type) << c.source;
        EXPECT_EQ(acc_text(), c.text) << c.source;
        // Checked after each row, so anything left on the machine is reported at the snippet that
        // left it, for example the row that returns with a call still open.
        expect_idle();
    }
}

TEST_F(VmTest, StringConstantsCountBackFromTheImageEnd) {
    // A 100-byte image: the text at offset 95 is 5 bytes from its end.
    const std::string source =
        "STRING_CONST 5\nRETURN\n" + repeated(".byte 0", 91) + ".byte \"hey\" 0 0\n";
    // STRING_CONST takes 3 bytes and RETURN 1, and 91 zero bytes bring the offset to 95. The text
    // and its two zeros fill 95 to 99, so an operand of 5 means 100 - 5 = 95.
    ASSERT_EQ(run_code(source), TRUE) << message();
    EXPECT_EQ(acc_text(), "hey");
}

// A negative start counts from the end, so -2 in a text of 6 starts at 4 and gives "ef"; -100
// stops at the beginning. A negative count takes all the rest, and a count that is too large is
// cut. A start equal to the length gives an empty text and no abort.
TEST_F(VmTest, Substring) {
    const struct {
        int start;
        int count;
        const char* result;
    } cases[] = {
        {1, 3, "bcd"},   {0, 100, "abcdef"}, {-2, 2, "ef"}, {2, -1, "cdef"},
        {-100, 2, "ab"}, {6, 1, ""},         {4, 0, ""},
    };
    for (const auto& c : cases) {
        // Both numbers go in as NUMBER32 because NUMBER8 could not hold the negative ones.
        const std::string source =
            "OPEN_INTRINSIC_CALL SUBSTRING\nSTRING_CONST \"abcdef\"\nPUSH\n"
            "NUMBER32 " +
            std::to_string(c.start) + "\nPUSH\nNUMBER32 " + std::to_string(c.count) +
            "\nPUSH\nCALL\nRETURN";
        ASSERT_EQ(run_code(source), TRUE) << message();
        EXPECT_EQ(acc_text(), c.result) << c.start << " " << c.count;
    }
}

TEST_F(VmTest, TextsAreCutToTheTextBuffer) {
    const std::string source = "OPEN_INTRINSIC_CALL MSG\n" +
                               repeated("STRING_CONST \"0123456789\"\nPUSH", 40) + "CALL\nRETURN";
    ASSERT_EQ(run_code(source), TRUE) << message();
    // Forty pieces of ten characters would make 400. The text is cut at 299 and the run still
    // succeeds, so a text that is too long is not an abort here.
    EXPECT_EQ(acc_text().size(), 299u);
    EXPECT_EQ(message().substr(0, 10), "0123456789");
}

// The source is a std::string because several rows are built at run time, and a bare pointer into
// such a temporary would dangle. A null message marks a row that must succeed, which puts the last
// allowed size beside the first refused one. An empty message is different: the run fails without
// saying anything, as HALT does.
struct AbortCase {
    std::string source;
    const char* message;
};

// The limits are tested from both sides: 200 pushed arguments pass and 201 abort, 30 open calls
// pass and 31 abort, 1500 bytes of locals pass and 1000 + 501 abort. Copies made by PUSH_VALUE
// share the space of the locals: 1400 bytes in use plus a text of 120 characters go past 1500.
// Argument numbers start at 0, so asking for argument 1 of a call with a single argument aborts.
TEST_F(VmTest, MalformedCodeEndsTheRunWithItsMessage) {
    // A call's arguments belong to it: POP in a called program cannot take the argument it was
    // given, nor one below an open call. Strings need room for their final zero. Two global bytes
    // holding 0x4141 have none, so reading them as a STRING runs out of the globals, and "longer"
    // needs 7 bytes where 4 exist. The rows with LONG locals repeat limits tested elsewhere
    // because such sequences may be carried out together, and they must still abort with the
    // message of the single instruction at fault.
    const AbortCase cases[] = {
        {"HALT", ""},
        {".byte 0x0D", "PGM ABORT: Invalid opcode"},
        {".byte 0x1B", "PGM ABORT: Invalid opcode"},
        {".byte 0x21", "PGM ABORT: Invalid opcode"},
        {".byte 0x31", "PGM ABORT: Invalid opcode"},
        {".byte 0xFF", "PGM ABORT: Invalid opcode"},
        {"NUMBER8 1\nTYPE_CHECK STRING|BOOLEAN", "PGM ABORT: Type mismatch"},
        {"NUMBER16 -1\nARG", "PGM ABORT: Not that many args"},
        {"OPEN_CODE_CALL f\nNUMBER8 1\nPUSH\nCALL\nf: NUMBER8 1\nARG",
         "PGM ABORT: Not that many args"},
        {"OPEN_INTRINSIC_CALL 3\nCALL", "PGM ABORT: phooie"},
        {"OPEN_NAME_CALL \"no-such\"\nCALL", "PGM ABORT: Can't find pgm: no-such"},
        // Builtins by id and by name; ids that name none.
        {"OPEN_BUILTIN_CALL \"buffer-name\"\nCALL", "PGM ABORT: buffer-name: Bad arg"},
        {"OPEN_BUILTIN_CALL 500\nCALL", "PGM ABORT: invalid TARN token"},
        {"OPEN_NAME_CALL \"buffer-name\"\nCALL", "PGM ABORT: buffer-name: Bad arg"},
        {"OPEN_BUILTIN_CALL " + std::to_string(COMMAND_COUNT) + "\nCALL",
         "PGM ABORT: No such command"},  // past the last
        {"POP", "PGM ABORT: Stack underflow"},
        {"NUMBER8 1\nADD", "PGM ABORT: Stack underflow"},
        {"OPEN_CODE_CALL f\nNUMBER8 1\nPUSH\nCALL\nRETURN\nf: POP", "PGM ABORT: Stack underflow"},
        {"OPEN_INTRINSIC_CALL CONCAT\nNUMBER8 1\nPUSH\nPOP\nPOP\nCALL",
         "PGM ABORT: Stack underflow"},
        {"CALL", "PGM ABORT: CALL without an open call"},
        {"OPEN_CODE_CALL f\nCALL\nRETURN\nf: CALL\nRETURN", "PGM ABORT: CALL without an open call"},
        {"NUMBER8 1", "PGM ABORT: Code outside the image"},
        {"JUMP +100", "PGM ABORT: Code outside the image"},
        {"JUMP -3", "PGM ABORT: Code outside the image"},
        {"OPEN_CODE_CALL +200\nCALL", "PGM ABORT: Code outside the image"},
        {".byte 0x2E 1 2", "PGM ABORT: Code outside the image"},
        {"LOAD_GLOBAL LONG 0", "PGM ABORT: Bad address"},
        {".globals 4\nLOAD_GLOBAL LONG 1", "PGM ABORT: Bad address"},
        {"STRING_CONST 500", "PGM ABORT: Bad address"},
        {"LOAD_LOCAL BYTE 0", "PGM ABORT: Bad address"},
        {"ALLOC_LOCALS 2\nSTORE_LOCAL WORD 1", "PGM ABORT: Bad address"},
        {"NUMBER8 0\nPUSH\nNUMBER32 0x7F000000\nLOAD_INDIRECT BYTE", "PGM ABORT: Bad address"},
        {".globals 4\nNUMBER32 0x7F000000\nLOAD_GLOBAL 0xC0 0\nPUSH_VALUE\nCALL",
         "PGM ABORT: Code outside the image"},
        {".globals 2\nNUMBER16 0x4141\nSTORE_GLOBAL WORD 0\nLOAD_GLOBAL STRING 0\nSTRING_LENGTH",
         "PGM ABORT: String runs past its memory"},
        {".globals 4\nSTRING_CONST \"longer\"\nSTORE_GLOBAL STRING 0",
         "PGM ABORT: String too long for its storage"},
        {"f: OPEN_CODE_CALL f\nCALL", "PGM ABORT: Programs nested too deeply"},
        // A call of a LONG local, made as it is opened, aborts as its instructions would alone.
        {"f: ALLOC_LOCALS 4\nOPEN_CODE_CALL f\nLOAD_LOCAL LONG 0\nPUSH\nCALL\n" +
             repeated("NOT", 20),
         "PGM ABORT: Programs nested too deeply"},
        {repeated("OPEN_INTRINSIC_CALL CONCAT", 30) + "OPEN_CODE_CALL f\nCALL\nf: RETURN\n" +
             repeated("NOT", 20),
         "PGM ABORT: opstack overflow"},
        {repeated("PUSH", 200) +
             "ALLOC_LOCALS 4\nOPEN_CODE_CALL f\nLOAD_LOCAL LONG 0\nPUSH\nCALL\nf: RETURN\n" +
             repeated("NOT", 20),
         "PGM ABORT: arg stack overflow"},
        {"OPEN_CODE_CALL f\nLOAD_LOCAL LONG 0\nPUSH\nCALL\nf: RETURN\n" + repeated("NOT", 20),
         "PGM ABORT: Bad address"},
        {"ALLOC_LOCALS 4\nOPEN_CODE_CALL f\nLOAD_LOCAL LONG 0\nPUSH_VALUE\nCALL\nRETURN\n"
         "f: NUMBER8 1\nARG\n" +
             repeated("NOT", 20),
         "PGM ABORT: Not that many args"},
        // Each instruction of a run of LONG-local arithmetic still aborts as it would alone.
        {"ALLOC_LOCALS 4\nLOAD_LOCAL LONG 0\nPUSH\nLOAD_LOCAL LONG 2\nADD\n" + repeated("NOT", 20),
         "PGM ABORT: Bad address"},
        {"ALLOC_LOCALS 4\nLOAD_LOCAL LONG 0\nPUSH\nNUMBER8 1\nADD\nSTORE_LOCAL LONG 1\n" +
             repeated("NOT", 20),
         "PGM ABORT: Bad address"},
        {repeated("PUSH", 200) + "ALLOC_LOCALS 4\nLOAD_LOCAL LONG 0\nPUSH_VALUE\n" +
             repeated("NOT", 20),
         "PGM ABORT: arg stack overflow"},
        {"OPEN_CODE_CALL f\nNUMBER8 1\nPUSH\nCALL\nRETURN\nf: NUMBER8 1\nARG\n" +
             repeated("NOT", 20),
         "PGM ABORT: Not that many args"},
        {repeated("PUSH", 200) + "ALLOC_LOCALS 4\nLOAD_LOCAL LONG 0\nPUSH\nNUMBER8 1\nADD\n" +
             repeated("NOT", 20),
         "PGM ABORT: arg stack overflow"},
        {"ALLOC_LOCALS 4\nLOAD_LOCAL LONG 0\nPUSH\nNUMBER8 0\nLESS\nJUMP_FALSE +30000\n" +
             repeated("NOT", 20),
         "PGM ABORT: Code outside the image"},
        {"OPEN_NAME_CALL \"screen-width\"\nBOOL_CONST 1\nPUSH\nCALL", "PGM ABORT: sysvar: Bad arg"},
        {repeated("PUSH", 200) + "RETURN", nullptr},
        {repeated("PUSH", 201), "PGM ABORT: arg stack overflow"},
        {repeated("OPEN_INTRINSIC_CALL CONCAT", 30) + "RETURN", nullptr},
        {repeated("OPEN_INTRINSIC_CALL CONCAT", 31), "PGM ABORT: opstack overflow"},
        {"ALLOC_LOCALS 1500\nRETURN", nullptr},
        {"ALLOC_LOCALS 1000\nALLOC_LOCALS 501", "PGM ABORT: var stack overflow"},
        {"ALLOC_LOCALS 1400\nOPEN_INTRINSIC_CALL CONCAT\n" +
             repeated("STRING_CONST \"0123456789\"\nPUSH", 12) + "CALL\nPUSH_VALUE",
         "PGM ABORT: var stack overflow"},
    };
    for (const AbortCase& c : cases) {
        // Without this a message left by the previous row could pass for this row's own, and the
        // row for HALT, which expects none, would fail.
        run("C-L");  // a clean message line
        const int result = run_code(c.source);
        // Only failing rows compare the message. For the others the result is enough, and the
        // message is printed to explain an unexpected abort.
        if (c.message) {
            EXPECT_EQ(result, FALSE) << c.source;
            EXPECT_EQ(message(), c.message) << c.source;
        } else {
            EXPECT_EQ(result, TRUE) << c.source << "\n" << message();
        }
        expect_idle();
    }
}

// Each round loads a small file of random bytes as a program. Whatever it does, the load must come
// back or throw one of the two exceptions caught below, and the editor must stay consistent. About
// half of the bytes are below 0x31, a quarter are 0x80 to 0x83 and a quarter are any value, so
// that runs get further than the first invalid opcode more often than with plain noise.
TEST_F(VmTest, RandomCodeNeverHurtsTheEditor) {
    host.sandboxed = true;
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failing round can be
    // repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        // Sizes run from 4 to 63 bytes. The size is not zero, which the remainder taken for the
        // first header word relies on.
        const int size = 4 + static_cast<int>(random() % 60);
        std::string file(CODE_HEADER_SIZE + size, '\0');
        const uint16_t header[] = {static_cast<uint16_t>(random() % size),
                                   static_cast<uint16_t>(size), 0, 0,
                                   static_cast<uint16_t>(random() % 16)};
        // The five header words are written low byte first whatever the host's own order: a size
        // of 60 becomes 3C 00.
        for (int i = 0; i < 5; ++i) {
            file[2 * i] = static_cast<char>(header[i] & 0xFF);
            file[2 * i + 1] = static_cast<char>(header[i] >> 8);
        }
        // Mostly opcodes, small operands and kinds.
        for (int i = 0; i < size; ++i)
            file[CODE_HEADER_SIZE + i] = static_cast<char>(random() % 4 == 0   ? random() % 256
                                                           : random() % 3 == 0 ? 0x80 + random() % 4
                                                                               : random() % 0x31);
        // This comes before the load, so the bytes are checked even in rounds whose program ends
        // in an exception.
        expect_round_trip({file.begin(), file.end()});
        host.write_file("random.tnb", file);
        // Keys left by the last round are dropped, and then 20 C-G are queued. They stop endless
        // loops and answer prompts, either of which would otherwise hold up the test.
        host.clear_keys();
        for (int i = 0; i < 20; ++i) host.keys("C-G");
        try {
            load("random");
        } catch (const ScriptExhausted&) {
            restart();  // it waited for more keys than the test gives
            continue;
        } catch (const FakeExit&) {
            // The program reached something that exits the editor. A new one is started, and the
            // checks below are skipped because they would only look at that new one.
            restart();
            continue;
        }
        expect_idle();
        run("");
        // An assertion, not an expectation: later rounds on a damaged editor would say nothing
        // useful.
        ASSERT_EQ(editor_invariant_violation(), "") << "round " << round;
    }
    // The C-G that were not used would otherwise be read before the typed keys.
    host.clear_keys();
    run("o k");
    // The text is searched and not compared whole, because the random programs may have left other
    // text in the buffer.
    EXPECT_NE(text().find("ok"), std::string::npos);
}

TEST_F(VmTest, ControlGStopsAnEndlessLoop) {
    // The key is queued before the run, since nothing else could stop the loop once it has
    // started. The machine has to look for it while it runs, and takes it from the queue when it
    // stops.
    host.keys("C-G");
    EXPECT_EQ(run_code("x: JUMP x"), FALSE);
    EXPECT_EQ(message(), "[Abort]");
    EXPECT_FALSE(host.keys_left());
    expect_idle();
    // Also a loop of calls; the editor goes on as before.
    host.keys("C-G");
    // Here g returns at once, so the calls do not nest and the depth limit cannot end the loop in
    // place of C-G.
    EXPECT_EQ(run_code("f: OPEN_CODE_CALL g\nCALL\nJUMP f\ng: RETURN"), FALSE);
    // And a loop of LONG-local arithmetic, which runs in one step.
    host.keys("C-G");
    // This loop changes only a local and would wrap round for ever, so even a run of instructions
    // carried out together has to look for the key.
    EXPECT_EQ(run_code("ALLOC_LOCALS 4\nx: LOAD_LOCAL LONG 0\nPUSH\nNUMBER8 1\nADD\n"
                       "STORE_LOCAL LONG 0\nJUMP x\n" +
                       repeated("NOT", 20)),
              FALSE);
    EXPECT_EQ(message(), "[Abort]");
    // After three stopped runs ordinary typing still reaches the buffer.
    run("a b");
    EXPECT_EQ(text(), "ab");
}

TEST_F(VmTest, CommandPromptsTakeTheCallsArguments) {
    host.write_file("notes.txt", "in the file\n");
    // The command would normally prompt for a file name. Called from a program, it takes the
    // pushed text as the reply, and no key is needed.
    ASSERT_EQ(run_code("OPEN_BUILTIN_CALL \"visit-file\"\nSTRING_CONST \"notes.txt\"\n"
                       "PUSH_VALUE\nCALL\nRETURN"),
              TRUE)
        << message();
    EXPECT_EQ(std::string(current_buffer()->name.text), "notes.txt");
    EXPECT_EQ(text(), "in the file");

    // With no argument left the prompt reports it and the command's ABORT ends the run.
    EXPECT_EQ(run_code("OPEN_BUILTIN_CALL \"visit-file\"\nCALL\nRETURN"), FALSE);
    // This message has no "PGM ABORT: " before it because it comes from the prompt; the ARG
    // instruction reports the same lack with that prefix.
    EXPECT_EQ(message(), "not that many args");
    expect_idle();
}

// ASK_USER holds for one prompt only. The first visit-file ignores its argument "x" and reads
// mine.txt from the keyboard, while the second takes theirs.txt from its argument again. That is
// why theirs.txt is the text shown at the end.
TEST_F(VmTest, AskUserSendsTheNextPromptToTheKeyboard) {
    host.write_file("mine.txt", "typed by hand\n");
    host.write_file("theirs.txt", "from the program\n");
    host.keys("mine.txt RET");
    ASSERT_EQ(run_code("ASK_USER\nOPEN_BUILTIN_CALL \"visit-file\"\nSTRING_CONST \"x\"\n"
                       "PUSH_VALUE\nCALL\nOPEN_BUILTIN_CALL \"visit-file\"\n"
                       "STRING_CONST \"theirs.txt\"\nPUSH_VALUE\nCALL\nRETURN"),
              TRUE)
        << message();
    // The typed name was consumed, so the first prompt did go to the keyboard.
    EXPECT_FALSE(host.keys_left());
    EXPECT_EQ(text(), "from the program");
    // The buffer for mine.txt shows that the first visit used the typed name and not "x".
    ASSERT_NE(buffer_find("mine.txt", false, 0), nullptr);
}

TEST_F(VmTest, ALongReplyCannotOverrunASmallVariable) {
    host.keys("abcdefghij RET");
    // The reply has ten characters and needs a final zero, but the local has 4 bytes. Storing it
    // aborts the run; the text is not cut to fit.
    EXPECT_EQ(run_code("ALLOC_LOCALS 4\nSTRING_CONST \"? \"\nASK\nSTORE_LOCAL STRING 0\nRETURN"),
              FALSE);
    EXPECT_EQ(message(), "PGM ABORT: String too long for its storage");
    expect_idle();
}

TEST_F(VmTest, AskTakesAnArgumentThenAsksTheUser) {
    // ASK uses up the program's arguments in order before it turns to the keyboard. The start-up
    // code only returns; the program begins at p, which the .program line registers under the name
    // looked up below.
    write_code("asker", R"(
        .program "ask-twice" p
        RETURN
        p: OPEN_INTRINSIC_CALL MSG
        STRING_CONST "first: "
        ASK
        PUSH_VALUE
        STRING_CONST "second: "
        ASK
        PUSH_VALUE
        CALL
        RETURN
    )");
    ASSERT_EQ(load("asker"), TRUE);
    host.keys("typed RET");
    // The number 65 answers the first ASK without a prompt. None is left for the second, which
    // reads "typed", and MSG joins the two.
    EXPECT_EQ(pgm_run_with_number(pgm_lookup("ask-twice"), 65), TRUE);
    EXPECT_EQ(message(), "65typed");
    expect_idle();

    // C-G at the program's prompt ends the run.
    host.keys("C-G");
    // Run without an argument, the program already asks the user at the first ASK, and that is
    // where the C-G is read.
    EXPECT_EQ(pgm_run(pgm_lookup("ask-twice")), FALSE);
    EXPECT_EQ(message(), "[Abort]");
    expect_idle();
}

TEST_F(VmTest, ProgramsHideOtherNamesOnlyForCallsByName) {
    // The program takes the name of an existing editor command, so the result tells which one was
    // called: 42 from the program, TRUE from the command.
    write_code("hider", ".program \"set-mark\" p\nRETURN\np: NUMBER8 42\nRETURN");
    ASSERT_EQ(load("hider"), TRUE);
    ASSERT_EQ(run_code("OPEN_NAME_CALL \"set-mark\"\nCALL\nRETURN"), TRUE);
    EXPECT_EQ(acc_text(), "42");
    // A builtin call is bound to the command's index, so no program can take its place.
    ASSERT_EQ(run_code("OPEN_BUILTIN_CALL \"set-mark\"\nCALL\nRETURN"), TRUE);
    EXPECT_EQ(acc_text(), "TRUE");
}

TEST_F(VmTest, ProgramsCallEachOtherWithTheirOwnGlobals) {
    // Loading runs the start-up code, which stores 100 in this file's own global. The program
    // "lib-add" then adds that global to its argument each time it is called.
    write_code("lib", R"(
        .globals 4
        .program "lib-add" add
        NUMBER8 100
        STORE_GLOBAL LONG 0
        RETURN
        add: NUMBER8 0
        ARG
        PUSH
        LOAD_GLOBAL LONG 0
        ADD
        RETURN
    )");
    ASSERT_EQ(load("lib"), TRUE);
    // Both files use global offset 0. The caller stores 5 in its own, lib-add returns 1 + 100 =
    // 101, and adding the 5 gives 106. With shared globals the 100 would be overwritten and the
    // result would be 11.
    ASSERT_EQ(run_code(".globals 4\nNUMBER8 5\nSTORE_GLOBAL LONG 0\nOPEN_NAME_CALL \"lib-add\"\n"
                       "NUMBER8 1\nPUSH\nCALL\nPUSH\nLOAD_GLOBAL LONG 0\nADD\nRETURN"),
              TRUE)
        << message();
    EXPECT_EQ(acc_text(), "106");
}

// f(n) = 2n + f(n - 1), f(0) = 0, reading its argument and its local after its own call; g
// leaves a call open that its return drops, so the caller's CONCAT is the one made.
TEST_F(VmTest, CallsLeaveTheCallersArgumentsLocalsAndOpenCallsAsTheyWere) {
    // The caller holds 7 and 3 in its locals and has CONCAT open while it calls g and f. Each
    // level of f keeps its number in local 0 and the number less one in local 4, so any mixing of
    // the levels' storage would change the sum.
    ASSERT_EQ(run_code(R"(
        ALLOC_LOCALS 8
        NUMBER8 7
        STORE_LOCAL LONG 0
        NUMBER8 3
        STORE_LOCAL LONG 4
        OPEN_INTRINSIC_CALL CONCAT
        OPEN_CODE_CALL g
        CALL
        OPEN_CODE_CALL f
        LOAD_LOCAL LONG 4
        PUSH
        CALL
        PUSH
        LOAD_LOCAL LONG 0
        ADD
        PUSH_VALUE
        CALL
        RETURN
        g: OPEN_INTRINSIC_CALL SUBSTRING
        RETURN
        f: ALLOC_LOCALS 8
        NUMBER8 0
        ARG
        STORE_LOCAL LONG 0
        LOAD_LOCAL LONG 0
        JUMP_FALSE zero
        LOAD_LOCAL LONG 0
        PUSH
        NUMBER8 1
        SUB
        STORE_LOCAL LONG 4
        OPEN_CODE_CALL f
        LOAD_LOCAL LONG 4
        PUSH_VALUE
        CALL
        PUSH
        LOAD_LOCAL LONG 0
        ADD
        PUSH
        NUMBER8 0
        ARG
        ADD
        zero: RETURN
    )" + repeated("NOT", 20)),
              TRUE)
        << message();
    // f(1) = 2, f(2) = 4 + 2 = 6 and f(3) = 6 + 6 = 12, and the caller's own 7 makes 19. If the
    // SUBSTRING opened by g had stayed open, the last CALL would have made that one and not
    // CONCAT.
    EXPECT_EQ(acc_text(), "19");
    expect_idle();
}

TEST_F(VmTest, AnAbortInANestedRunEndsTheOuterOnes) {
    // The hook runs inside the command that creates the buffer, which is itself called from a
    // program, so its HALT happens in a nested run.
    write_code("hooks", R"(
        .program "buffer-created-hook" hook
        RETURN
        hook: HALT
    )");
    ASSERT_EQ(load("hooks"), TRUE);
    // HALT gives no message, so the line is emptied first to show that this run adds none.
    run("C-L");
    // The buffer does not exist yet, so switching to it creates it and sets off the hook. The
    // abort must end the outer program too: if it went on, it would return and the result would be
    // TRUE.
    EXPECT_EQ(run_code("OPEN_BUILTIN_CALL \"switch-to-buffer\"\nSTRING_CONST \"new\"\nPUSH_VALUE\n"
                       "CALL\nNUMBER8 1\nRETURN"),
              FALSE);
    EXPECT_EQ(message(), "");
    expect_idle();
    // The hook ran with the new buffer current; the window's buffer is current again.
    EXPECT_EQ(current_buffer(), current_window()->buffer);
    // The abort does not undo the command's work: the new buffer stays, although the window did
    // not change to it.
    EXPECT_NE(buffer_find("new", false, 0), nullptr);
}

}  // namespace
}  // namespace ko
