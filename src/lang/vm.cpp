#include "lang/vm.h"

#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <string>

#include "base/message_line.h"
#include "base/name_lookup.h"
#include "base/result.h"
#include "base/text_helpers.h"
#include "core/command_table.h"
#include "core/prompt.h"
#include "display/keyboard.h"
#include "lang/builtin_names.h"
#include "lang/builtins.h"
#include "lang/instruction.h"
#include "lang/program.h"
#include "lang/sysvar_names.h"
#include "lang/sysvars.h"

namespace ko {

VmState vm;

namespace {

constexpr Addr TEXT_BUFFER_ADDR = make_addr(SEGMENT_TEXT_BUFFER, 0);
constexpr uint32_t MAX_INSTRUCTION_LENGTH = 5;
// How far past its start a fused sequence of instructions looks (see run_fused).
constexpr ptrdiff_t FUSED_REACH = 16;
// Command indexes lie below this in a BUILTIN_REF; builtin ids from it on.
constexpr uint32_t FIRST_BUILTIN_TARGET = 500;

// The target of a rel16 whose operand bytes follow the byte at `from`.
inline uint32_t relative_target(uint32_t from, const uint8_t* operand) {
    // The sum wraps at 16 bits, which is how jumps go backwards: from offset 10 an operand of
    // 0xFFFB gives 5.
    return (from + read_u16(operand)) & 0xFFFF;
}

[[noreturn]] void outside_code() { pgm_abort("Code outside the image"); }

// The instruction at pc must lie inside the code; only checked near its end.
void check_fetch(const uint8_t* image, uint32_t code_size, uint32_t pc) {
    // Tested first, so that code_size - pc below cannot wrap and the opcode byte can be read.
    if (pc >= code_size) outside_code();
    const int length = instruction_length(image + pc, code_size - pc);
    if (static_cast<uint32_t>(length) > code_size - pc) outside_code();
}

// The variable stack's segment is a data segment that is never pinned, retired or freed: its
// size is all that a change of the top has to set (the outermost run sets its base).
void set_var_top(int top) {
    vm.var_top = top;
    memory.segments[SEGMENT_VAR_STACK].size = static_cast<uint32_t>(top);
}

void push(VALUE value) {
    if (vm.arg_top >= ARG_STACK_SIZE) pgm_abort("arg stack overflow");
    vm.arg_stack[vm.arg_top++] = value;
}

// The marks are taken before any argument is pushed. CALL treats the values above arg_mark as the
// arguments, and frame_leave cuts both stacks back to the marks.
void open_call(uint8_t kind, uint32_t target) {
    if (vm.opstack_top >= OPSTACK_SIZE) pgm_abort("opstack overflow");
    vm.opstack[vm.opstack_top++] = {kind, target, vm.arg_top, vm.var_top};
}

VALUE number(int32_t n) { return {TAG_NUMBER, static_cast<uint32_t>(n)}; }
VALUE boolean(bool b) { return {TAG_BOOLEAN, b ? 1u : 0u}; }

// Strings and names of the running block lie at distances back from its globals base.
Addr string_constant(uint16_t distance) {
    // The distance may reach the start of the segment but not pass it: with globals at offset 40,
    // a distance of 40 is accepted and 41 aborts.
    if (distance > addr_offset(vm.globals)) pgm_abort("Bad address");
    return vm.globals - distance;
}

// Other kinds only retype the accumulator.
VALUE load(uint8_t kind, Addr a, VALUE acc) {
    switch (kind) {
        case KIND_BYTE: return number(*mem_bytes(a, 1));
        case KIND_WORD: return number(read_i16(mem_bytes(a, 2)));
        case KIND_LONG: return number(read_i32(mem_bytes(a, 4)));
        case KIND_BOOLEAN: return {TAG_BOOLEAN, *mem_bytes(a, 1)};
        // A string value is just its address. Nothing is read here, so later changes to that
        // storage show through the value.
        case KIND_STRING: return {TAG_STRING, a};
        case KIND_BLOB: return {TAG_BLOB, static_cast<uint32_t>(read_i32(mem_bytes(a, 4)))};
        default: return {kind, acc.payload};
    }
}

// Locals: the variable stack from var_base up to var_top; the local an instruction's offset
// operand names.
inline uint8_t* local_bytes(uint8_t* locals, uint32_t size, const uint8_t* ip, uint32_t count) {
    const uint32_t at = read_u16(ip + 2);
    if (at + count > size) mem_bad_address();
    return locals + at;
}

// An opcode and the kind byte after it, as read_u16 reads the two together.
constexpr uint16_t op_kind(Op op, uint8_t kind) {
    return static_cast<uint16_t>(static_cast<uint8_t>(op) | kind << 8);
}

// The LONG local the instruction at `at` names; null when it lies outside the locals.
inline uint8_t* long_local(uint8_t* locals, uint32_t size, const uint8_t* at) {
    const uint32_t offset = read_u16(at + 2);
    return offset + 4 <= size ? locals + offset : nullptr;
}

inline Addr local_addr(const uint8_t* ip) {
    return make_addr(SEGMENT_VAR_STACK, vm.var_base + uint32_t{read_u16(ip + 2)});
}

inline void write_u32(uint8_t* p, uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, 4);
    } else {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void store_bytes(Addr a, uint32_t value, uint32_t count) {
    uint8_t* p = mem_bytes(a, count);
    for (uint32_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

void store(uint8_t kind, Addr a, VALUE acc) {
    switch (kind) {
        // Narrow kinds keep the low bytes only: 300 stored as a BYTE leaves 44.
        case KIND_BYTE:
        case KIND_BOOLEAN: store_bytes(a, acc.payload, 1); break;
        case KIND_WORD: store_bytes(a, acc.payload, 2); break;
        case KIND_LONG:
        case KIND_BLOB: store_bytes(a, acc.payload, 4); break;
        case KIND_STRING: {
            const char* text = value_text(acc);
            const size_t size = std::strlen(text) + 1;
            // The storage's size is not known here; its segment's end is the bound.
            if (size > mem_room(a)) pgm_abort("String too long for its storage");
            // Source and destination may overlap, for instance when a string is stored over part
            // of itself.
            std::memmove(mem_bytes(a, static_cast<uint32_t>(size)), text, size);
            break;
        }
        default: break;
    }
}

int32_t text_to_number(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    // One sign is accepted and parsing stops at the first character that is no digit: " -12x"
    // gives -12, and text without leading digits gives 0.
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    // Unsigned, so that too many digits wrap instead of overflowing a signed integer: 4294967297
    // gives 1.
    uint32_t n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(negative ? 0u - n : n);
}

int32_t divide(int32_t dividend, int32_t divisor) {
    // Division by zero yields 0 and the program goes on.
    if (divisor == 0) return 0;
    if (dividend == INT32_MIN && divisor == -1) return INT32_MIN;  // wraps as the machine's
    return dividend / divisor;
}

VALUE arg_or_void(int n) {
    // Starts as VOID and arg_get leaves it alone when there is no argument n, so a missing
    // argument reads as the text "VOID" or as the number 0.
    VALUE value;
    arg_get(n, &value);
    return value;
}

// A growing text cut at the text buffer's size.
struct TextArea {
    // Not initialised: the first append writes the terminating NUL. That is why run_intrinsic
    // appends an empty text before anything else, so a CONCAT without arguments still has a valid
    // result.
    char text[TEXT_BUFFER_SIZE];
    size_t length = 0;

    void append(const char* s, size_t count) {
        while (count-- > 0 && *s && length < TEXT_BUFFER_SIZE - 1) text[length++] = *s++;
        text[length] = '\0';
    }
    void append(const char* s) { append(s, SIZE_MAX); }
};

void run_intrinsic(uint32_t intrinsic) {
    // The result is built here and not in vm.text_buffer, because an argument pushed by a plain
    // PUSH may still point into that buffer.
    TextArea out;
    out.append("");
    switch (intrinsic & 0xFFFF) {
        case INTRINSIC_SUBSTRING: {
            TextArea source;
            source.append(value_text(arg_or_void(0)));
            const int64_t length = static_cast<int64_t>(source.length);
            // Negative values count back from the end, and the outcome is forced into 0..length.
            // For "HELLO", -2 becomes 3, -9 becomes 0 and 9 becomes 5.
            auto clamped = [length](VALUE v) {
                int64_t n = static_cast<int32_t>(v.payload);
                if (n < 0) n += length;
                return n < 0 ? 0 : n > length ? length : n;
            };
            const int64_t start = clamped(arg_or_void(1));
            const int64_t count = clamped(arg_or_void(2));
            // start is at most the length, so the pointer reaches the NUL at the furthest, and
            // append stops there when count runs past the end: start 3 and count 5 in "HELLO" give
            // "LO".
            out.append(source.text + start, static_cast<size_t>(count));
            break;
        }
        case INTRINSIC_CONCAT:
        case INTRINSIC_MSG:
            // Each text is copied before the next is converted, since number texts share one area.
            for (int i = 0; i < vm.arg_count; ++i) out.append(value_text(arg_or_void(i)));
            break;
        default: pgm_abort("phooie");
    }
    // text_result fills vm.text_buffer, which MSG shows next, so the order matters.
    vm.acc = text_result(out.text);
    if ((intrinsic & 0xFFFF) == INTRINSIC_MSG) msg_puts(vm.text_buffer);
}

void run_command(uint32_t index) {
    if (index >= static_cast<uint32_t>(COMMAND_COUNT)) pgm_abort("No such command");
    const int result = call_command(static_cast<int>(index), programs.cmd_flag, programs.cmd_count);
    vm.acc.payload = static_cast<uint32_t>(result);
    if (result == ABORT) vm_abort();  // the command has shown why
    vm.acc.type = TAG_BOOLEAN;
    // The flag and count serve a single command; the next one in the program must not inherit
    // them. After an abort reset_registers does the same.
    programs.cmd_flag = FALSE;
    programs.cmd_count = 1;
    programs.ask_from_args = true;
}

// A program hides a builtin, a command or a system variable of its name.
void call_by_name(const char* name) {
    if (const int program = pgm_lookup(name); program >= 0) {
        // Runs inside the frame that make_call entered, so a change of vm.globals made on this
        // path is undone by its frame_leave.
        vm_execute(pgm_select(program));
        return;
    }
    if (const int b = name_lookup(std::span<const BuiltinName>(builtin_names), name); b >= 0) {
        builtin_dispatch(builtin_names[b].id);
        return;
    }
    if (int index; command_lookup(name, &index)) {
        run_command(static_cast<uint32_t>(index));
        return;
    }
    if (const int s = name_lookup(std::span<const SysvarName>(sysvar_names), name); s >= 0) {
        sysvar_access(sysvar_names[s].id, 0);
        return;
    }
    pgm_abort(("Can't find pgm: " + std::string(name)).c_str());
}

// Saved a field at a time, as they are read back: a record stored in pieces and copied whole
// would wait for the pieces.
void frame_enter(FRAME& saved, int arg_mark, int var_mark) {
    saved.arg_mark = arg_mark;
    saved.arg_base = vm.arg_base;
    saved.var_base = vm.var_base;
    saved.var_mark = var_mark;
    saved.arg_count = vm.arg_count;
    saved.opstack_top = vm.opstack_top;
    saved.globals = vm.globals;
    vm.arg_base = arg_mark;
    vm.arg_count = vm.arg_top - arg_mark;
    vm.var_base = vm.var_top;
}

// Calls opened and never made by the callee are dropped with its arguments and locals.
void frame_leave(const FRAME& saved) {
    // vm.acc is left alone, because it carries the callee's result back to the caller.
    vm.arg_base = saved.arg_base;
    vm.var_base = saved.var_base;
    vm.arg_count = saved.arg_count;
    vm.globals = saved.globals;
    vm.arg_top = saved.arg_mark;
    set_var_top(saved.var_mark);
    vm.opstack_top = saved.opstack_top;
}

// Every call but a CODE_REF's, which the loop makes itself. The record is read before anything
// can open another in its place.
void make_call(const CALL_RECORD& call, const FRAME& saved) {
    switch (call.kind) {
        case TAG_NAME_REF:
            vm.acc.type = TAG_VOID;
            call_by_name(mem_string(call.target));
            break;
        case TAG_INTRINSIC_REF: run_intrinsic(call.target); break;
        case TAG_BUILTIN_REF:
            vm.acc.type = TAG_VOID;
            if (call.target < FIRST_BUILTIN_TARGET) {
                run_command(call.target);
            } else {
                builtin_dispatch(static_cast<int>(call.target));
            }
            break;
        default: break;
    }
    frame_leave(saved);
}

void ask() {
    // Arguments answer the questions one by one until none are left; an ASK_USER beforehand sends
    // the next question to the prompt even when some remain.
    if (vm.arg_count > 0 && programs.ask_from_args) {
        arg_take_text(vm.text_buffer, TEXT_BUFFER_SIZE);
    } else {
        // The prompt may itself lie in the text buffer that the reply fills.
        TextArea prompt;
        prompt.append(value_text(vm.acc));
        programs.ask_from_args = false;
        prompt_reply(prompt.text, vm.text_buffer, TEXT_BUFFER_SIZE, 0, 0);
    }
    // Set again after either branch, so ASK_USER affects a single ASK.
    programs.ask_from_args = true;
    vm.acc = {TAG_STRING, TEXT_BUFFER_ADDR};
}

void poll_interrupt() {
    if (kbd_interrupt()) {
        // The abort command runs first, and the program ends whatever it returns.
        call_command(command_index("abort"), FALSE, 1);
        vm_abort();
    }
}

// One interpreter invocation: bounds the nesting and keeps its code image alive, also when a
// reload replaces it meanwhile.
// Its inline calls count as levels too; an abort that unwinds it gives back all of them.
class Invocation {
public:
    explicit Invocation(int segment) : segment_(segment), level_((enter_level(), vm.nesting)) {
        segment_pin(segment_);
    }
    ~Invocation() {
        segment_unpin(segment_);
        vm.nesting = level_ - 1;
    }
    Invocation(const Invocation&) = delete;
    Invocation& operator=(const Invocation&) = delete;

    // The record of the inline call now made, once check_level has let it.
    static INLINE_CALL& call() { return vm.inline_calls[vm.nesting++]; }
    // The levels above this invocation's own are its inline calls.
    bool in_call() const { return vm.nesting > level_; }
    // The record of the inline call now returning.
    const INLINE_CALL& return_() { return vm.inline_calls[--vm.nesting]; }

    static void check_level() {
        if (vm.nesting >= VM_NESTING_LIMIT) pgm_abort("Programs nested too deeply");
    }

private:
    static void enter_level() {
        check_level();
        ++vm.nesting;
    }

    int segment_;
    int level_;  // vm.nesting with this invocation entered
};

// text into area, cut to size - 1 bytes; the two may overlap.
void copy_cut(char* area, const char* text, size_t size) {
    const size_t length = std::min(std::strlen(text), size - 1);
    std::memmove(area, text, length);
    area[length] = '\0';
}

// Names the place of an error as its abort leaves an invocation: the innermost one whose code
// has a known place does, so a caller's call stands for a callee's code that has none.
void place_error(int segment, uint32_t offset) {
    if (!vm.error_raised || vm.error_placed) return;
    try {
        vm.error_placed = code_place(segment, offset, vm.error_place, ABORT_TEXT_SIZE);
    } catch (...) {
        // The abort under way goes on: the error goes without a place.
    }
}

// All registers an abort resets, in one place.
void reset_registers() {
    vm.arg_top = vm.arg_base = vm.arg_count = 0;
    vm.var_base = 0;
    set_var_top(0);
    vm.opstack_top = 0;
    vm.nesting = 0;
    programs.run_depth = 0;
    programs.ask_from_args = false;
    programs.cmd_flag = FALSE;
    programs.cmd_count = 1;
}

// The handlers below are written once for two dispatches. Where the compiler takes the address
// of a label (g++ and clang), each handler ends in its own indirect jump through a table made
// from OPCODE_LIST, which the processor predicts per handler; elsewhere they are the cases of
// one switch. VM_CASE opens a handler with the stack checks its table effect asks for,
// VM_NEXT steps past it by its table length. ip stays on an instruction until it has done
// all that can abort, so an abort always finds ip at the faulting instruction.
#if defined(__GNUC__) && !defined(KO_VM_SWITCH)
#define VM_THREADED 1
#define VM_LABEL(name) op_##name:
#define VM_DISPATCH()                                                     \
    do {                                                                  \
        if (ip >= check_from) check_fetch(image, code_size, VM_OFFSET()); \
        goto* handlers[handler_slot[*ip]];                                \
    } while (0)
#else
#define VM_THREADED 0
#define VM_LABEL(name) case Op::name:
#define VM_DISPATCH() continue
#endif
#define VM_CASE(name) \
    VM_LABEL(name)    \
    check_effect<Op::name>(sp, pop_floor)
#define VM_NEXT(name)               \
    ip += info_of(Op::name).length; \
    VM_DISPATCH()

#if VM_THREADED
// Handler slots by opcode byte: 0 for an invalid byte, k for the k-th instruction of the list.
constexpr std::array<uint8_t, 256> handler_slot = [] {
    std::array<uint8_t, 256> slots{};
    uint8_t next = 1;
#define OPCODE_SLOT(name, byte, format, effect) slots[byte] = next++;
    OPCODE_LIST(OPCODE_SLOT)
#undef OPCODE_SLOT
    return slots;
}();
#endif

// The arithmetic and comparison instructions: the popped value on the left, the accumulator on
// the right. An arithmetic result keeps the accumulator's tag.
inline uint32_t arithmetic_payload(Op op, uint32_t left, uint32_t right) {
    const auto l = static_cast<int32_t>(left);
    const auto r = static_cast<int32_t>(right);
    if (op == Op::ADD) return left + right;
    if (op == Op::LESS) return l < r;
    if (op == Op::SUB) return left - right;
    if (op == Op::LESS_EQUAL) return l <= r;
    if (op == Op::MUL) return left * right;
    return static_cast<uint32_t>(divide(l, r));
}
constexpr bool comparison(Op op) { return op == Op::LESS || op == Op::LESS_EQUAL; }
inline VALUE arithmetic(Op op, uint32_t left, VALUE right) {
    return {comparison(op) ? TAG_BOOLEAN : right.type, arithmetic_payload(op, left, right.payload)};
}

constexpr bool arithmetic_op(uint8_t byte) {
    switch (static_cast<Op>(byte)) {
        case Op::ADD:
        case Op::SUB:
        case Op::MUL:
        case Op::DIV:
        case Op::LESS:
        case Op::LESS_EQUAL: return true;
        default: return false;
    }
}

// LOAD_LOCAL LONG and PUSH (or PUSH_VALUE, which pushes a NUMBER as PUSH does): the start of a
// fused sequence. The caller makes sure that the sequence lies before the fuse limit.
inline bool fused_start(const uint8_t* ip) {
    return read_u16(ip) == op_kind(Op::LOAD_LOCAL, KIND_LONG) &&
           (ip[4] == static_cast<uint8_t>(Op::PUSH) ||
            ip[4] == static_cast<uint8_t>(Op::PUSH_VALUE));
}

// A fused start whose pushed value meets a number or another local: worth leaving the loop for.
inline bool fused_operands(const uint8_t* ip) {
    const auto right = static_cast<Op>(ip[5]);
    return right == Op::NUMBER8 || right == Op::LOAD_LOCAL || right == Op::NUMBER32 ||
           right == Op::NUMBER16;
}

// The registers a run of fused sequences takes over from the loop and gives back, the
// accumulator's fields apart: each is read back as it was written, never two as one.
struct FusedRun {
    VALUE* sp;
    uint32_t acc_payload;
    uint8_t acc_type;
    int poll_countdown;
    uint32_t code_size;  // of the running code, only read
};

// LOAD_LOCAL LONG and PUSH, then a number or another LONG local, an arithmetic or comparison
// instruction and a STORE_LOCAL LONG (with a JUMP) or a JUMP_FALSE: the commonest sequences of
// all, run one after another while the next is one too; ip is on the first LOAD_LOCAL, which has
// run (its value is in run). A leaf beside the loop, so that its few registers stay in the
// processor's: it aborts nowhere and looks for no C-G, but stops before an instruction that would
// abort or look, with the registers as the instructions before it left them, and returns where
// the loop's own handler runs that one. It touches the running code and the running call's locals
// only, which come one by one, in registers: a record of them put together in memory would wait
// for its pieces. (Its own alignment keeps its figures from shifting with unrelated code.)
[[gnu::noinline, gnu::aligned(64)]] const uint8_t* run_fused(const uint8_t* ip, FusedRun& run,
                                                             const uint8_t* image,
                                                             const uint8_t* fuse_limit,
                                                             uint8_t* locals,
                                                             uint32_t locals_size) {
    const uint32_t code_size = run.code_size;
    VALUE* sp = run.sp;
    int poll_countdown = run.poll_countdown;
    uint32_t left = run.acc_payload;
    const VALUE* const stack_end = vm.arg_stack + ARG_STACK_SIZE;
    // Where the run stops: the instruction at `at` runs next, with these registers.
    auto stop = [&](const uint8_t* at, VALUE acc) {
        run.sp = sp;
        run.acc_payload = acc.payload;
        run.acc_type = acc.type;
        run.poll_countdown = poll_countdown;
        return at;
    };
    // A taken jump of the instruction at `at`; false when the loop has to make it.
    auto jump = [&](const uint8_t* at) {
        const uint32_t target = relative_target(static_cast<uint32_t>(at - image), at + 1);
        if (target >= code_size || poll_countdown == 1) return false;
        --poll_countdown;
        ip = image + target;
        return true;
    };
    for (;;) {
        const uint8_t* const push_at = ip + info_of(Op::LOAD_LOCAL).length;
        if (sp >= stack_end) return stop(push_at, number(static_cast<int32_t>(left)));
        // Tests, not a switch: each is predicted at its own place.
        const uint8_t* const right_at = push_at + info_of(Op::PUSH).length;
        uint32_t right;
        const uint8_t* op_at;
        const auto kind = static_cast<Op>(*right_at);
        const uint8_t* bytes;
        if (kind == Op::NUMBER8) {
            right = right_at[1];
            op_at = right_at + info_of(Op::NUMBER8).length;
        } else if (read_u16(right_at) == op_kind(Op::LOAD_LOCAL, KIND_LONG) &&
                   (bytes = long_local(locals, locals_size, right_at))) {
            right = static_cast<uint32_t>(read_i32(bytes));
            op_at = right_at + info_of(Op::LOAD_LOCAL).length;
        } else if (kind == Op::NUMBER32) {
            right = static_cast<uint32_t>(read_i32(right_at + 1));
            op_at = right_at + info_of(Op::NUMBER32).length;
        } else if (kind == Op::NUMBER16) {
            right = static_cast<uint32_t>(int32_t{read_i16(right_at + 1)});
            op_at = right_at + info_of(Op::NUMBER16).length;
        } else {
            *sp++ = number(static_cast<int32_t>(left));
            return stop(right_at, number(static_cast<int32_t>(left)));
        }
        if (!arithmetic_op(*op_at)) {
            *sp++ = number(static_cast<int32_t>(left));
            return stop(op_at, number(static_cast<int32_t>(right)));
        }
        const auto op = static_cast<Op>(*op_at);
        const uint32_t result = arithmetic_payload(op, left, right);
        const VALUE acc = {comparison(op) ? TAG_BOOLEAN : TAG_NUMBER, result};
        const uint8_t* const next = op_at + info_of(Op::ADD).length;
        if (read_u16(next) == op_kind(Op::STORE_LOCAL, KIND_LONG)) {
            uint8_t* const slot = long_local(locals, locals_size, next);
            if (!slot) return stop(next, acc);
            write_u32(slot, result);
            ip = next + info_of(Op::STORE_LOCAL).length;
            if (*ip == static_cast<uint8_t>(Op::JUMP) && !jump(ip)) return stop(ip, acc);
        } else if (*next == static_cast<uint8_t>(Op::JUMP_FALSE)) {
            ip = next;
            if (result != 0) {
                ip += info_of(Op::JUMP_FALSE).length;
            } else if (!jump(ip)) {
                return stop(ip, acc);
            }
        } else {
            return stop(next, acc);
        }
        // Most often another such sequence follows: straight on to it.
        if (ip >= fuse_limit || !fused_start(ip)) return stop(ip, acc);
        const uint8_t* const first = long_local(locals, locals_size, ip);
        if (!first) return stop(ip, acc);
        left = static_cast<uint32_t>(read_i32(first));
    }
}

// The checks an instruction of fixed stack effect needs before it runs.
template <Op op>
inline void check_effect(const VALUE* sp, const VALUE* floor) {
    constexpr int pops = effect_pops(info_of(op).effect);
    constexpr int growth = effect_pushes(info_of(op).effect) - pops;
    if constexpr (pops > 0) {
        if (sp - floor < pops) pgm_abort("Stack underflow");
    }
    if constexpr (growth > 0) {
        if (vm.arg_stack + ARG_STACK_SIZE - sp < growth) pgm_abort("arg stack overflow");
    }
}

}  // namespace

void vm_abort() { throw VmAbort{}; }

void pgm_abort(const char* message) {
    msg_write("PGM ABORT: %s", message);
    if (!vm.error_raised) {
        vm.error_raised = true;
        vm.error_placed = false;
        copy_cut(vm.error_message, message, ABORT_TEXT_SIZE);
    }
    vm_abort();
}

std::string vm_last_error() {
    if (!vm.error_raised) return {};
    std::string text = vm.error_message;
    if (vm.error_placed) text += std::string(" (") + vm.error_place + ")";
    return text;
}

void vm_execute(Addr code) {
    const int segment = addr_segment(code);
    const Segment& s = memory.segments[segment];
    if (s.code_size == 0 || addr_offset(code) >= s.code_size) outside_code();
    Invocation invocation(segment);
    const uint8_t* const image = s.base;
    const uint32_t code_size = s.code_size;
    const uint8_t* ip = image + addr_offset(code);
    // ip stays in a register: an abort that leaves the loop places its error here.
    try {
        // Instructions from here on are checked against the end of the code one by one.
        const uint8_t* const check_from =
            image +
            (code_size >= MAX_INSTRUCTION_LENGTH ? code_size - MAX_INSTRUCTION_LENGTH + 1 : 0);
        // A fused sequence starts before this, so that every instruction of it lies before
        // check_from.
        const uint8_t* const fuse_limit =
            check_from - std::min<ptrdiff_t>(FUSED_REACH, check_from - image);

        // Registers kept in locals while the loop runs: the accumulator, the top of the argument
        // stack and the running call's locals. vm holds them wherever other code may look:
        // VM_SAVE before it runs, VM_LOAD after it may have changed them. (Macros, not lambdas:
        // a closure over them keeps them out of the processor's registers.)
        VALUE acc = vm.acc;
        VALUE* sp = vm.arg_stack + vm.arg_top;
        uint8_t* locals = vm.var_stack + vm.var_base;
        uint32_t locals_size = static_cast<uint32_t>(vm.var_top - vm.var_base);
#define VM_SAVE() (vm.acc = acc, vm.arg_top = static_cast<int>(sp - vm.arg_stack))
#define VM_LOAD()                                                         \
    (acc = {vm.acc.type, vm.acc.payload}, sp = vm.arg_stack + vm.arg_top, \
     locals = vm.var_stack + vm.var_base,                                 \
     locals_size = static_cast<uint32_t>(vm.var_top - vm.var_base))
#define VM_OFFSET() static_cast<uint32_t>(ip - image)
        // What this invocation may pop and make: nothing its caller pushed or opened.
        const VALUE* pop_floor = sp;
        int open_floor = vm.opstack_top;
        VALUE tmp;
        // An inline call about to be made: where its program starts and the stacks' tops when
        // it was opened.
        const uint8_t* call_entry;
        int call_arg_mark;
        int call_var_mark;
        // Only a taken jump can make code run without end (calls nest to a bound): the look for
        // C-G is made every so many of them.
        int poll_countdown = VM_POLL_INTERVAL;
#define VM_TAKE_JUMP()                                                \
    do {                                                              \
        const uint32_t target = relative_target(VM_OFFSET(), ip + 1); \
        if (target >= code_size) outside_code();                      \
        ip = image + target;                                          \
        if (--poll_countdown == 0) {                                  \
            poll_countdown = VM_POLL_INTERVAL;                        \
            VM_SAVE();                                                \
            poll_interrupt();                                         \
        }                                                             \
    } while (0)
// Statements, not one: VM_DISPATCH's continue must reach the switch's loop.
#define VM_JUMP()   \
    VM_TAKE_JUMP(); \
    VM_DISPATCH()
#define VM_OPEN(kind, target) \
    (vm.arg_top = static_cast<int>(sp - vm.arg_stack), open_call(kind, target))
#if VM_THREADED
        static const void* const handlers[] = {&&op_invalid,
#define OPCODE_HANDLER(name, byte, format, effect) &&op_##name,
                                               OPCODE_LIST(OPCODE_HANDLER)
#undef OPCODE_HANDLER
        };
        VM_DISPATCH();
#else
        for (;;) {
            if (ip >= check_from) check_fetch(image, code_size, VM_OFFSET());
            switch (static_cast<Op>(*ip)) {
#endif
        VM_CASE(HALT);
        vm_abort();
        VM_CASE(JUMP);
        VM_JUMP();
        VM_CASE(JUMP_FALSE);
        if (acc.payload != 0) {
            VM_NEXT(JUMP_FALSE);
        }
        VM_JUMP();
        VM_CASE(JUMP_TRUE);
        if (acc.payload == 0) {
            VM_NEXT(JUMP_TRUE);
        }
        VM_JUMP();
        VM_CASE(EQUAL);
        tmp = *--sp;
        if (acc.type == TAG_STRING) {
            acc = boolean(std::strcmp(value_text(tmp), mem_string(acc.payload)) == 0);
        } else {
            acc = boolean(tmp.payload == acc.payload);
        }
        VM_NEXT(EQUAL);
        VM_CASE(DUP);
        sp[0] = sp[-1];
        ++sp;
        VM_NEXT(DUP);
        VM_CASE(TO_NUMBER);
        acc = number(text_to_number(value_text(acc)));
        VM_NEXT(TO_NUMBER);
        VM_CASE(PUSH_ARGS_FROM);
        for (int i = static_cast<int16_t>(acc.payload); i >= 0 && i < vm.arg_count; ++i) {
            acc = vm.arg_stack[vm.arg_base + i];
            if (sp >= vm.arg_stack + ARG_STACK_SIZE) pgm_abort("arg stack overflow");
            *sp++ = acc;
        }
        VM_NEXT(PUSH_ARGS_FROM);
        VM_CASE(TYPE_CHECK);
        if ((acc.type & ip[1]) == 0) pgm_abort("Type mismatch");
        VM_NEXT(TYPE_CHECK);
        VM_CASE(CALL);
        if (vm.opstack_top <= open_floor) pgm_abort("CALL without an open call");
        {
            // Records are read in place, a field at a time: a copy made while the stores that
            // filled them are in flight would wait for them.
            const CALL_RECORD& call = vm.opstack[--vm.opstack_top];
            // The call must find what it pushed and allocated still there.
            const int arg_top = static_cast<int>(sp - vm.arg_stack);
            if (arg_top < call.arg_mark || vm.var_top < call.var_mark) pgm_abort("Stack underflow");
            if (call.kind == TAG_CODE_REF) {
                // A program of this image runs in this loop: what its RETURN restores is kept.
                // The argument stack's top stays in sp: nothing outside the loop reads it before
                // a VM_SAVE.
                if (addr_segment(call.target) != segment || addr_offset(call.target) >= code_size)
                    outside_code();
                Invocation::check_level();
                call_entry = image + addr_offset(call.target);
                call_arg_mark = call.arg_mark;
                call_var_mark = call.var_mark;
                goto inline_call;
            }
            VM_SAVE();
            FRAME saved;
            frame_enter(saved, call.arg_mark, call.var_mark);
            make_call(call, saved);
        }
        VM_LOAD();
        VM_NEXT(CALL);
    inline_call : {
        // ip is on the CALL, where the RETURN goes back to.
        INLINE_CALL& record = invocation.call();
        record.return_ip = ip;
        record.pop_floor = pop_floor;
        record.arg_mark = call_arg_mark;
        record.var_mark = call_var_mark;
        record.arg_base = vm.arg_base;
        record.arg_count = vm.arg_count;
        record.var_base = vm.var_base;
        record.open_floor = open_floor;
        record.poll_countdown = poll_countdown;
        const int var_top = vm.var_top;
        vm.arg_base = call_arg_mark;
        vm.arg_count = static_cast<int>(sp - vm.arg_stack) - call_arg_mark;
        vm.var_base = var_top;
        pop_floor = sp;
        open_floor = vm.opstack_top;
        poll_countdown = VM_POLL_INTERVAL;
        locals = vm.var_stack + var_top;
        locals_size = 0;
        ip = call_entry;
        VM_DISPATCH();
    }
        VM_CASE(OPEN_NAME_CALL);
        VM_OPEN(TAG_NAME_REF, string_constant(read_u16(ip + 1)));
        VM_NEXT(OPEN_NAME_CALL);
        VM_CASE(OPEN_INTRINSIC_CALL);
        VM_OPEN(TAG_INTRINSIC_REF, read_u16(ip + 1));
        VM_NEXT(OPEN_INTRINSIC_CALL);
        VM_CASE(RETURN);
        if (invocation.in_call()) {
            // The accumulator goes back to the caller as it is, in its register; the callee's
            // arguments, locals and calls opened and never made are dropped. vm.globals is
            // the same block's, as every call out of the loop leaves it.
            const INLINE_CALL& call = invocation.return_();
            vm.opstack_top = open_floor;
            sp = vm.arg_stack + call.arg_mark;
            vm.arg_base = call.arg_base;
            vm.arg_count = call.arg_count;
            vm.var_base = call.var_base;
            set_var_top(call.var_mark);
            locals = vm.var_stack + call.var_base;
            locals_size = static_cast<uint32_t>(call.var_mark - call.var_base);
            ip = call.return_ip + info_of(Op::CALL).length;
            pop_floor = call.pop_floor;
            open_floor = call.open_floor;
            poll_countdown = call.poll_countdown;
            // Most often a LONG local comes next, the start of a fused sequence.
            if (ip < fuse_limit && read_u16(ip) == op_kind(Op::LOAD_LOCAL, KIND_LONG))
                goto long_local;
            VM_DISPATCH();
        }
        VM_SAVE();
        return;
        VM_CASE(STRING_CONST);
        acc = {TAG_STRING, string_constant(read_u16(ip + 1))};
        VM_NEXT(STRING_CONST);
        VM_CASE(BOOL_CONST);
        acc = {TAG_BOOLEAN, ip[1]};
        VM_NEXT(BOOL_CONST);
        VM_CASE(VOID_CONST);
        acc.type = TAG_VOID;
        VM_NEXT(VOID_CONST);
        VM_CASE(PUSH_VALUE);
        if (acc.type & TAG_CALLABLE_BITS) {
            const bool whole = acc.type == TAG_CODE_REF || acc.type == TAG_NAME_REF;
            VM_OPEN(acc.type, whole ? acc.payload : acc.payload & 0xFFFF);
        } else {
            if (acc.type == TAG_STRING && acc.payload == TEXT_BUFFER_ADDR) {
                // The text buffer is overwritten by the next text made; the argument keeps a copy.
                acc.payload = var_strdup(vm.text_buffer);
                locals_size = static_cast<uint32_t>(vm.var_top - vm.var_base);
            }
            if (sp >= vm.arg_stack + ARG_STACK_SIZE) pgm_abort("arg stack overflow");
            *sp++ = acc;
        }
        VM_NEXT(PUSH_VALUE);
        VM_CASE(POP);
        --sp;
        VM_NEXT(POP);
        VM_CASE(ARG_COUNT);
        acc = number(vm.arg_count);
        VM_NEXT(ARG_COUNT);
        VM_CASE(ARG);
    argument:
        if (!arg_get(static_cast<int16_t>(acc.payload), &tmp)) pgm_abort("Not that many args");
        acc = tmp;
        VM_NEXT(ARG);
        VM_CASE(NOT);
        acc.payload = acc.payload == 0 ? 1 : 0;
        VM_NEXT(NOT);
        VM_CASE(ADD);
        acc = arithmetic(Op::ADD, (--sp)->payload, acc);
        VM_NEXT(ADD);
        VM_CASE(SUB);
        acc = arithmetic(Op::SUB, (--sp)->payload, acc);
        VM_NEXT(SUB);
        VM_CASE(MUL);
        acc = arithmetic(Op::MUL, (--sp)->payload, acc);
        VM_NEXT(MUL);
        VM_CASE(DIV);
        acc = arithmetic(Op::DIV, (--sp)->payload, acc);
        VM_NEXT(DIV);
        VM_CASE(LESS);
        acc = arithmetic(Op::LESS, (--sp)->payload, acc);
        VM_NEXT(LESS);
        VM_CASE(LESS_EQUAL);
        acc = arithmetic(Op::LESS_EQUAL, (--sp)->payload, acc);
        VM_NEXT(LESS_EQUAL);
        // LONG locals, the loop counters of most programs, are read and written without the
        // general path.
        VM_CASE(LOAD_LOCAL);
        if (ip[1] != KIND_LONG) {
            acc = load(ip[1], local_addr(ip), acc);
            VM_NEXT(LOAD_LOCAL);
        }
    long_local:
        acc = number(read_i32(local_bytes(locals, locals_size, ip, 4)));
        if (ip < fuse_limit && fused_start(ip)) {
            if (fused_operands(ip)) {
                FusedRun run{sp, acc.payload, acc.type, poll_countdown, code_size};
                ip = run_fused(ip, run, image, fuse_limit, locals, locals_size);
                sp = run.sp;
                acc = {run.acc_type, run.acc_payload};
                poll_countdown = run.poll_countdown;
                VM_DISPATCH();
            }
            // A local pushed as an argument: its push in the same step.
            ip += info_of(Op::LOAD_LOCAL).length;
            check_effect<Op::PUSH>(sp, pop_floor);
            *sp++ = acc;
            VM_NEXT(PUSH);
        }
        VM_NEXT(LOAD_LOCAL);
        VM_CASE(STORE_LOCAL);
        if (ip[1] == KIND_LONG) {
            write_u32(local_bytes(locals, locals_size, ip, 4), acc.payload);
        } else {
            store(ip[1], local_addr(ip), acc);
        }
        VM_NEXT(STORE_LOCAL);
        VM_CASE(ALLOC_LOCALS);
        var_alloc(read_u16(ip + 1));
        locals_size = static_cast<uint32_t>(vm.var_top - vm.var_base);
        VM_NEXT(ALLOC_LOCALS);
        VM_CASE(OPEN_CODE_CALL);
        {
            const uint32_t target = relative_target(VM_OFFSET(), ip + 1);
            // A call of no argument or of one LONG local is made as it is opened, with no record
            // of it, where nothing on the way could abort; elsewhere instruction by instruction.
            const uint8_t* const next = ip + info_of(Op::OPEN_CODE_CALL).length;
            const uint8_t* const call_after_push =
                next + info_of(Op::LOAD_LOCAL).length + info_of(Op::PUSH).length;
            const uint8_t* bytes;
            if (ip < fuse_limit && target < code_size && vm.opstack_top < OPSTACK_SIZE &&
                vm.nesting < VM_NESTING_LIMIT) {
                call_entry = image + target;
                call_arg_mark = static_cast<int>(sp - vm.arg_stack);
                call_var_mark = vm.var_top;
                if (fused_start(next) && *call_after_push == static_cast<uint8_t>(Op::CALL) &&
                    sp < vm.arg_stack + ARG_STACK_SIZE &&
                    (bytes = long_local(locals, locals_size, next))) {
                    acc = number(read_i32(bytes));
                    *sp++ = acc;
                    ip = call_after_push;
                    goto inline_call;
                }
                if (*next == static_cast<uint8_t>(Op::CALL)) {
                    ip = next;
                    goto inline_call;
                }
            }
            VM_OPEN(TAG_CODE_REF, make_addr(segment, target));
        }
        VM_NEXT(OPEN_CODE_CALL);
        VM_CASE(ASK);
        VM_SAVE();
        ask();
        VM_LOAD();
        VM_NEXT(ASK);
        VM_CASE(ASK_USER);
        programs.ask_from_args = false;
        acc.type = TAG_VOID;
        VM_NEXT(ASK_USER);
        VM_CASE(OPEN_BUILTIN_CALL);
        VM_OPEN(TAG_BUILTIN_REF, read_u16(ip + 1));
        VM_NEXT(OPEN_BUILTIN_CALL);
        VM_CASE(LOAD_GLOBAL);
        acc = load(ip[1], addr_plus(vm.globals, read_u16(ip + 2)), acc);
        VM_NEXT(LOAD_GLOBAL);
        VM_CASE(STORE_GLOBAL);
        store(ip[1], addr_plus(vm.globals, read_u16(ip + 2)), acc);
        VM_NEXT(STORE_GLOBAL);
        VM_CASE(PUSH);
        *sp++ = acc;
        VM_NEXT(PUSH);
        VM_CASE(LOAD_INDIRECT);
        tmp = *--sp;
        acc = load(ip[1], addr_plus(acc.payload, tmp.payload & 0xFFFF), acc);
        VM_NEXT(LOAD_INDIRECT);
        VM_CASE(STORE_INDIRECT);
        sp -= 2;
        store(ip[1], addr_plus(sp[1].payload, sp[0].payload & 0xFFFF), acc);
        VM_NEXT(STORE_INDIRECT);
        VM_CASE(GLOBAL_ADDRESS);
        acc = {TAG_BLOB, addr_plus(vm.globals, read_u16(ip + 1))};
        VM_NEXT(GLOBAL_ADDRESS);
        VM_CASE(LOCAL_ADDRESS);
        acc = {TAG_BLOB, make_addr(SEGMENT_VAR_STACK, vm.var_base + uint32_t{read_u16(ip + 1)})};
        VM_NEXT(LOCAL_ADDRESS);
        VM_CASE(NUMBER8);
        acc = number(ip[1]);
        // Argument n: NUMBER8 n, ARG.
        if (ip < fuse_limit && ip[2] == static_cast<uint8_t>(Op::ARG)) {
            ip += info_of(Op::NUMBER8).length;
            goto argument;
        }
        VM_NEXT(NUMBER8);
        VM_CASE(NUMBER16);
        acc = number(read_i16(ip + 1));
        VM_NEXT(NUMBER16);
        VM_CASE(NUMBER32);
        acc = number(read_i32(ip + 1));
        VM_NEXT(NUMBER32);
        VM_CASE(STRING_LENGTH);
        acc = number(static_cast<int32_t>(std::strlen(value_text(acc))));
        VM_NEXT(STRING_LENGTH);
        VM_CASE(CALLABLE_CONST);
        {
            const uint8_t kind = ip[1];
            acc.type = kind;
            if (kind == TAG_CODE_REF) {
                acc.payload = make_addr(segment, relative_target(VM_OFFSET() + 1, ip + 2));
            } else if (callable_operand_length(kind) > 0) {
                acc.payload = static_cast<uint32_t>(int32_t{read_i16(ip + 2)});
            }
            ip += callable_operand_length(kind);
        }
        VM_NEXT(CALLABLE_CONST);
#if VM_THREADED
    op_invalid:
#else
            }
#endif
        pgm_abort("Invalid opcode");
#if !VM_THREADED
    }
#endif
}
catch (...) {
    place_error(segment, static_cast<uint32_t>(ip - image));
    throw;
}
}

#undef VM_OPEN
#undef VM_JUMP
#undef VM_TAKE_JUMP
#undef VM_OFFSET
#undef VM_LOAD
#undef VM_SAVE
#undef VM_NEXT
#undef VM_CASE
#undef VM_DISPATCH
#undef VM_LABEL
#undef VM_THREADED

int vm_run_protected(Addr code) {
    ++programs.run_depth;
    programs.ask_from_args = true;
    if (programs.run_depth == 1) {
        vm.error_raised = vm.error_placed = false;
        memory.segments[SEGMENT_TEXT_BUFFER] = Segment{
            reinterpret_cast<uint8_t*>(vm.text_buffer), TEXT_BUFFER_SIZE, 0, 0, false, false};
        memory.segments[SEGMENT_VAR_STACK].base = vm.var_stack;
        set_var_top(vm.var_top);
        try {
            vm_execute(code);
        } catch (const VmAbort&) {
            reset_registers();
            if (vm.error_raised && vm.error_placed)
                msg_write("PGM ABORT: %s", vm_last_error().c_str());
            return FALSE;
        } catch (const std::bad_alloc&) {
            // Out of memory ends the run as an abort does; the editor goes on.
            reset_registers();
            msg_puts("PGM ABORT: out of memory");
            return FALSE;
        }
    } else {
        vm_execute(code);
    }
    --programs.run_depth;
    programs.ask_from_args = false;
    return TRUE;
}

int vm_run_with_args(Addr code, Addr globals, const FRAME& marks) {
    FRAME saved;
    frame_enter(saved, marks.arg_mark, marks.var_mark);
    vm.globals = globals;
    if (vm_run_protected(code) != TRUE) return FALSE;
    frame_leave(saved);
    return TRUE;
}

void pgm_args_begin(FRAME* frame) {
    // Must come before the first pgm_args_push. Just the two marks are filled in, and
    // vm_run_with_args reads no other field.
    frame->arg_mark = vm.arg_top;
    frame->var_mark = vm.var_top;
}

void pgm_args_push(VALUE value) {
    // The copy lies above var_mark, so frame_leave drops it together with the argument.
    if (value.type == TAG_STRING) value.payload = var_strdup(value_text(value));
    push(value);
}

bool arg_get(int n, VALUE* out) {
    if (n < 0 || n >= vm.arg_count) return false;
    *out = vm.arg_stack[vm.arg_base + n];
    return true;
}

int arg_take_text(char* area, int size) {
    VALUE argument;
    if (!arg_get(0, &argument)) {
        msg_puts("not that many args");
        return ABORT;
    }
    copy_cut(area, value_text(argument), static_cast<size_t>(size));
    ++vm.arg_base;
    --vm.arg_count;
    return TRUE;
}

const char* value_text(VALUE value) {
    switch (value.type) {
        case TAG_VOID: return "VOID";
        case TAG_STRING: return mem_string(value.payload);
        case TAG_NUMBER: return long_to_text(static_cast<int32_t>(value.payload));
        case TAG_BOOLEAN: return value.payload ? "TRUE" : "FALSE";
        default: return "BLOB";
    }
}

Addr var_alloc(int n) {
    const int top = vm.var_top;
    // The stack may be filled exactly: with var_top at 1490, 10 bytes fit and 11 abort. Zero bytes
    // are allowed and give the current top.
    if (n < 0 || top + n > VAR_STACK_SIZE) pgm_abort("var stack overflow");
    // The bytes may hold leftovers of calls that have returned.
    std::memset(vm.var_stack + top, 0, static_cast<size_t>(n));
    set_var_top(top + n);
    return make_addr(SEGMENT_VAR_STACK, static_cast<uint32_t>(top));
}

Addr var_strdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    // Tested before the cast, so the size is known to fit an int.
    if (size > VAR_STACK_SIZE) pgm_abort("var stack overflow");
    const Addr copy = var_alloc(static_cast<int>(size));
    // The fresh bytes begin at the old top, above the strings already on the stack, so source and
    // copy do not overlap.
    std::memcpy(vm.var_stack + addr_offset(copy), text, size);
    return copy;
}

VALUE text_result(const char* text) {
    copy_cut(vm.text_buffer, text, TEXT_BUFFER_SIZE);
    return {TAG_STRING, TEXT_BUFFER_ADDR};
}

}  // namespace ko
