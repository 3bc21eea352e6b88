/*
 * Sizes encoded instructions from the opcode table, and maps built-in and command names to ids and
 * back, a command's id being its index in command_names.
 */
#include "lang/instruction.h"

#include <span>

#include "base/name_lookup.h"
#include "core/command_table.h"
#include "lang/builtin_names.h"

namespace ko {

int instruction_length(const uint8_t* at, size_t available) {
    if (available == 0) return 1;
    const OpInfo& info = op_info[at[0]];
    if (!info.mnemonic) return 0;
    // The byte at[1] sizes a callable operand, so with one byte available only info.length is
    // returned.
    if (info.format != OperandFormat::CALLABLE || available < 2) return info.length;
    return info.length + callable_operand_length(at[1]);
}

int builtin_ref_id(std::string_view name) {
    const int builtin = name_lookup(std::span<const BuiltinName>(builtin_names), name);
    // The lookup yields an index, not an id; a built-in wins over a command of the same name.
    if (builtin >= 0) return builtin_names[builtin].id;
    for (int i = 0; i < COMMAND_COUNT; ++i)
        if (command_names[i] == name) return i;
    return -1;
}

const char* builtin_ref_name(int id) {
    // Ids below COMMAND_COUNT are answered here and never reach the built-ins.
    if (id >= 0 && id < COMMAND_COUNT) return command_names[id].data();
    for (const BuiltinName& builtin : builtin_names)
        if (builtin.id == id) return builtin.name;
    return nullptr;
}

}  // namespace ko
