/*
 * Turns code files into assembly text and back, and requires the bytes to come out unchanged. Two
 * tests compare the exact text for small programs, one does so for files that are cut short or
 * inconsistent, and the last two send generated, damaged and random files through
 * expect_round_trip(). The files come from assembled() or are written out as bytes, so the
 * assembler is tested along with the disassembler, and a failure may lie in either. The random
 * generators have fixed seeds, so a failing round comes back on the next run.
 */
#include "lang/disassembler.h"

#include <gtest/gtest.h>

#include <random>

#include "lang/assembler.h"
#include "lang/instruction.h"

namespace ko {
namespace {

// An error is recorded but does not stop the caller, which still gets output.file. The first
// message is read only when there is one, as the list is empty after a success.
std::vector<uint8_t> assembled(const std::string& source) {
    const AsmOutput output = assemble(source);
    EXPECT_TRUE(output.ok()) << source << "\n" << (output.ok() ? "" : output.errors[0].message);
    return output.file;
}

// Disassembling, then assembling, gives the same bytes; a file with a whole header is decoded
// rather than written as raw bytes.
void expect_round_trip(const std::vector<uint8_t>& file) {
    // The ASSERTs below return from this helper only, so a loop that calls it goes on with its
    // next file after a failure.
    const std::string text = disassemble(file);
    const AsmOutput again = assemble(text);
    ASSERT_TRUE(again.ok()) << text << "\nline " << again.errors[0].line << ": "
                            << again.errors[0].message;
    ASSERT_EQ(again.file, file) << text;
    // Only a file too short for a header may be written as raw bytes. Without this check a
    // disassembler that wrote each file that way would pass the comparison of bytes.
    if (file.size() >= static_cast<size_t>(CODE_HEADER_SIZE)) {
        ASSERT_EQ(text.find(".raw"), std::string::npos) << text;
    }
}

// Covers in a few lines what the text has to name again: two programs, a jump inside one, an entry
// that is not at offset 0, and two data bytes after the last RETURN that must not be read as an
// instruction.
const char SMALL_PROGRAM[] = R"(
    .globals 4
    .entry start
    .program "insert-42" insert
    .program "down" down
insert:
    OPEN_BUILTIN_CALL "insert-text"
    NUMBER8 42
    PUSH_VALUE
    CALL
    RETURN
down:
    OPEN_BUILTIN_CALL "next-line"
    CALL
    JUMP_TRUE moved
    OPEN_INTRINSIC_CALL MSG
    STRING_CONST "at the end"
    PUSH_VALUE
    CALL
moved:
    RETURN
start:
    LOAD_GLOBAL LONG, 0
    TYPE_CHECK NUMBER|BOOLEAN
    CALLABLE_CONST CODE_REF down
    RETURN
    .byte 1 2
)";

TEST(Disassembler, GoldenText) {
    // The source's own labels are not in the file, so new ones are made: the program's name with
    // its minus turned into an underscore, or L and the offset in hexadecimal (L0017 is offset
    // 23). The sizes add up: the code and its two data bytes end at 37, the names take 10 + 5
    // bytes and the string 11, each with its closing zero, which gives 63.
    EXPECT_EQ(disassemble(assembled(SMALL_PROGRAM)),
              "    ; entry 24, code_size 63, names_offset 37, pgm_total 2, globals_size 4\n"
              "    .globals 4\n"
              "    .entry start\n"
              "    .program \"insert-42\" insert_42\n"
              "    .program \"down\" down\n"
              "insert_42:\n"
              "    OPEN_BUILTIN_CALL \"insert-text\"\n"
              "    NUMBER8 42\n"
              "    PUSH_VALUE\n"
              "    CALL\n"
              "    RETURN\n"
              "down:\n"
              "    OPEN_BUILTIN_CALL \"next-line\"\n"
              "    CALL\n"
              "    JUMP_TRUE L0017\n"
              "    OPEN_INTRINSIC_CALL MSG\n"
              "    STRING_CONST \"at the end\"\n"
              "    PUSH_VALUE\n"
              "    CALL\n"
              "L0017:\n"
              "    RETURN\n"
              "start:\n"
              "    LOAD_GLOBAL LONG, 0\n"
              "    TYPE_CHECK NUMBER|BOOLEAN\n"
              "    CALLABLE_CONST CODE_REF down\n"
              "    RETURN\n"
              "    .byte 0x01, 0x02\n"
              "    .names\n"
              "    .strings\n");
}

TEST(Disassembler, GoldenListing) {
    // Operands are stored low byte first: -2 is FE FF. The jump's distance is counted from its own
    // opcode, so from offset 3 the bytes FD FF, which are -3, lead to 0. Without an .entry line
    // the entry is 0, where p stands.
    const std::vector<uint8_t> file = assembled(".program \"p\" p\np: NUMBER16 -2\nJUMP p\n");
    EXPECT_EQ(disassemble_listing(file),
              "                                    ; entry 0, code_size 8, names_offset 6, "
              "pgm_total 1, globals_size 0\n"
              "                                    .entry p\n"
              "                                    .program \"p\" p\n"
              "0000                            p:\n"
              "0000  2D FE FF                      NUMBER16 -2\n"
              "0003  01 FD FF                      JUMP p\n"
              "0006  70 00                         .names\n");
}

TEST(Disassembler, OddFilesKeepTheirBytes) {
    // In the last case the distances can be followed by hand: STRING_CONST at 0 with 32 points
    // past the 9 bytes of the image, and the jump at 3 with distance 4096 goes to 4099. Both are
    // written as numbers because no label can stand there. Three programs are claimed but the
    // bytes suffice for one offset, so the odd byte left over becomes the tail.
    const struct {
        std::vector<uint8_t> file;
        const char* text;
    } cases[] = {
        // Shorter than a header.
        {{0x01, 0x02, 0x03}, "    .raw\n    .byte 0x01, 0x02, 0x03\n"},
        {{}, "    .raw\n"},
        // The image cut short: the header's size is kept, the code decoded as far as it goes.
        {{0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0x0C},
         "    ; entry 0, code_size 9, names_offset 0, pgm_total 0, globals_size 0\n"
         "    .entry start\n    .code_size 9\n    .names\nstart:\n    RETURN\n"},
        // Offsets cut short, a jump out of the image, an invalid opcode, a string distance that
        // points past the image, names running off the end.
        {{0,    0, 9,    0,    6,    0,    3,    0,    0, 0, 0x0E,
          0x20, 0, 0x01, 0x00, 0x10, 0x0D, 0x41, 0x42, 0, 0, 0xAA},
         "    ; entry 0, code_size 9, names_offset 6, pgm_total 3, globals_size 0\n"
         "    .entry start\n    .pgm_total 3\n"
         "    .names_offset 6\n    .offset start\nstart:\n    STRING_CONST 32\n    JUMP 4099\n"
         "    .byte 0x0D, 0x41, 0x42\n    .tail\n    .byte 0xAA\n"},
    };
    for (const auto& c : cases) {
        // Both directions are checked against the written text, so the directives for odd files
        // are fixed as input to the assembler as well as output.
        EXPECT_EQ(disassemble(c.file), c.text);
        const AsmOutput again = assemble(c.text);
        EXPECT_EQ(again.file, c.file) << c.text;
    }
}

// Random assembly: every instruction with operands of every form, labels, strings, programs,
// data and a tail.
std::string random_source(std::mt19937& random) {
    // Gives 0 to n - 1, so n must not be 0. That is why label() below asks for count + 1: with no
    // instructions at all it still has i0 to name.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Both ends are included. The arithmetic is in 64 bits because the range of a 32-bit operand
    // has 4294967296 values, one more than 32 bits can hold.
    auto number = [&](int64_t min, int64_t max) {
        return std::to_string(min + static_cast<int64_t>(random() % (max - min + 1)));
    };
    std::vector<uint8_t> opcodes;
    for (int byte = 0; byte < 256; ++byte)
        if (op_valid(static_cast<uint8_t>(byte))) opcodes.push_back(static_cast<uint8_t>(byte));
    // The last two are no quoted texts: S is a label, which the source must then define, and 5 is
    // a plain number in the operand's place.
    const char* strings[] = {"\"a\"", "\"insert-text\"", "\"\"", "\"x\\ty\"", "S", "5"};
    const int count = pick(40);
    auto label = [&] { return "i" + std::to_string(pick(count + 1)); };
    auto target = [&] { return pick(8) == 0 ? number(0, 65535) : label(); };
    std::string source;
    // S may be defined only once but must be defined in the end, since an operand may already name
    // it. The flag serves both: it stops a second definition inside the loop and asks for one
    // after it if there was none.
    bool string_labelled = false;
    if (pick(2)) source += ".globals " + number(0, 65535) + "\n";
    if (pick(2)) source += ".entry " + label() + "\n";
    for (int k = pick(5); k > 0; --k)
        source += ".program \"p" + number(0, 9) + "\" " + target() + "\n";
    for (int i = 0; i < count; ++i) {
        source += "i" + std::to_string(i) + ": ";
        const uint8_t opcode = opcodes[pick(static_cast<int>(opcodes.size()))];
        const Op op = static_cast<Op>(opcode);
        const OpInfo& info = op_info[opcode];
        source += info.mnemonic;
        switch (info.format) {
            case OperandFormat::NONE: break;
            case OperandFormat::U8: source += " " + number(0, 255); break;
            case OperandFormat::U16:
                if (op == Op::STRING_CONST || op == Op::OPEN_NAME_CALL) {
                    source += std::string(" ") + strings[pick(6)];
                } else {
                    source += " " + number(0, 65535);
                }
                break;
            case OperandFormat::I16: source += " " + number(-32768, 32767); break;
            case OperandFormat::I32: source += " " + number(-2147483648LL, 2147483647); break;
            case OperandFormat::REL16: source += " " + target(); break;
            case OperandFormat::KIND: source += " " + number(0, 255); break;
            case OperandFormat::KIND_OFF:
                source += " " + number(0, 255) + " " + number(0, 65535);
                break;
            case OperandFormat::CALLABLE: {
                // Kinds 4 and 5 both give a bare number, so that form comes up twice as often as
                // each named one. It stays below TAG_CODE_REF.
                const int kind = pick(6);
                if (kind == 0) source += " CODE_REF " + target();
                if (kind == 1) source += " BUILTIN_REF " + number(-32768, 32767);
                if (kind == 2) source += " INTRINSIC_REF " + number(0, 3);
                if (kind == 3) source += " NAME_REF";
                if (kind >= 4) source += " " + number(0, TAG_CODE_REF - 1);
                break;
            }
        }
        source += "\n";
        if (pick(10) == 0) source += ".byte " + number(0, 255) + " " + number(0, 255) + "\n";
        if (pick(10) == 0) {
            if (!string_labelled && pick(2)) {
                source += "S: ";
                string_labelled = true;
            }
            source += ".string \"s\"\n";
        }
    }
    // label() can pick the number count, which no instruction carries, so the end of the code gets
    // that label.
    source += "i" + std::to_string(count) + ":\n";
    if (!string_labelled) source += "S: .string \"end\"\n";
    if (pick(3) == 0) source += ".tail\n.byte " + number(0, 255) + "\n";
    return source;
}

TEST(Disassembler, RoundTripOfGeneratedFiles) {
    std::mt19937 random(11);
    for (int round = 0; round < 1500; ++round) {
        const std::string source = random_source(random);
        const std::vector<uint8_t> file = assembled(source);
        // An empty file has to stop the test here, as the damage below takes remainders by the
        // file's size and would divide by zero.
        ASSERT_FALSE(file.empty()) << source;
        expect_round_trip(file);
        // The same file damaged: bytes changed, cut short, or with more after it.
        for (int damage = 0; damage < 3; ++damage) {
            std::vector<uint8_t> copy = file;
            switch (damage) {
                // Any byte may be hit, the header's too, so sizes and offsets can become wrong
                // while the file keeps its length. The cut in the next case leaves 0 to size - 1
                // bytes and may go through the header itself.
                case 0:
                    for (int n = 1 + random() % 4; n > 0; --n)
                        copy[random() % copy.size()] = static_cast<uint8_t>(random());
                    break;
                case 1: copy.resize(random() % copy.size()); break;
                case 2:
                    for (int n = 1 + random() % 6; n > 0; --n)
                        copy.push_back(static_cast<uint8_t>(random()));
                    break;
            }
            expect_round_trip(copy);
        }
    }
}

TEST(Disassembler, RoundTripOfRandomBytes) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        // Sizes run from 0 to 79, so some files are shorter than a header. Of the others about
        // half get small fields: clearing the high byte and keeping the low one under 40 puts each
        // of the five values in the range 0 to 39.
        std::vector<uint8_t> file(random() % 80);
        for (uint8_t& b : file) b = static_cast<uint8_t>(random());
        // Small header fields make the image, names and offsets land inside the file.
        if (file.size() >= 10 && round % 2 == 0)
            for (int field = 0; field < 5; ++field) file[2 * field + 1] = 0, file[2 * field] %= 40;
        expect_round_trip(file);
    }
}

}  // namespace
}  // namespace ko
