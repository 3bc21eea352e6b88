// The last pass over the generated code: a jump to a jump goes straight to the final target, a
// jump to the next instruction goes, and code that no path reaches is dropped. Then the lines
// are printed as assembly text.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "lang/compiler/syntax.h"

namespace ko::tarnc {
namespace {

// Where each label stands.
std::unordered_map<int, size_t> label_positions(const std::vector<AsmLine>& lines) {
    std::unordered_map<int, size_t> at;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].label >= 0) at[lines[i].label] = i;
    return at;
}

// The first instruction at or after position i.
size_t instruction_at(const std::vector<AsmLine>& lines, size_t i) {
    while (i < lines.size() && lines[i].text.empty()) ++i;
    return i;
}

bool is_branch(const AsmLine& line) { return line.target >= 0 && line.text.starts_with("JUMP"); }

bool thread_jumps(std::vector<AsmLine>& lines) {
    const auto at = label_positions(lines);
    bool changed = false;
    for (AsmLine& line : lines) {
        if (!is_branch(line)) continue;
        for (int hops = 0; hops < 64; ++hops) {
            const auto place = at.find(line.target);
            if (place == at.end()) break;
            const size_t next = instruction_at(lines, place->second);
            if (next >= lines.size() || !lines[next].jump || lines[next].target == line.target)
                break;
            line.target = lines[next].target;
            changed = true;
        }
    }
    return changed;
}

bool drop_jumps_to_next(std::vector<AsmLine>& lines) {
    const auto at = label_positions(lines);
    bool changed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!is_branch(lines[i])) continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].text.empty() && lines[j].label != lines[i].target) ++j;
        const size_t next = instruction_at(lines, i + 1);
        // A conditional jump before a jump to the same place decides nothing.
        const bool same_target =
            next < lines.size() && lines[next].jump && lines[next].target == lines[i].target;
        if (same_target || (j < lines.size() && lines[j].label == lines[i].target &&
                            at.at(lines[i].target) == j)) {
            lines[i].text.clear();  // conditional or not, it goes where the code would anyway
            lines[i].target = -1;
            lines[i].jump = lines[i].ends_flow = false;
            changed = true;
        }
    }
    return changed;
}

bool drop_unreachable(std::vector<AsmLine>& lines, const std::vector<int>& roots) {
    std::unordered_set<int> used(roots.begin(), roots.end());
    for (const AsmLine& line : lines)
        if (line.target >= 0) used.insert(line.target);
    std::vector<AsmLine> kept;
    kept.reserve(lines.size());
    bool reachable = true;
    bool changed = false;
    for (AsmLine& line : lines) {
        if (line.label >= 0) {
            if (!used.count(line.label)) {
                changed = true;
                continue;  // a label nothing names
            }
            reachable = true;
        }
        if (line.text.empty() && line.label < 0) {
            changed = true;
            continue;
        }
        if (!reachable) {
            changed = true;
            continue;
        }
        if (line.ends_flow) reachable = false;
        kept.push_back(std::move(line));
    }
    lines = std::move(kept);
    return changed;
}

}  // namespace

std::string optimise_and_print(const std::string& header, std::vector<AsmLine> lines,
                               const std::vector<int>& roots) {
    for (int round = 0; round < 8; ++round) {
        bool changed = thread_jumps(lines);
        changed |= drop_jumps_to_next(lines);
        changed |= drop_unreachable(lines, roots);
        if (!changed) break;
    }
    std::string text = header;
    // A .pos line wherever the position changes: the position map.
    int line_at = -1;
    int column_at = -1;
    for (const AsmLine& line : lines) {
        if (line.label >= 0) {
            text += "L" + std::to_string(line.label) + ":\n";
            continue;
        }
        if (std::min(line.line, 65535) != line_at || std::min(line.column, 65535) != column_at) {
            line_at = std::min(line.line, 65535);
            column_at = std::min(line.column, 65535);
            text += "    .pos " + std::to_string(line_at) + " " + std::to_string(column_at) + "\n";
        }
        text += "    " + line.text;
        if (line.target >= 0) text += " L" + std::to_string(line.target);
        text += "\n";
    }
    return text;
}

}  // namespace ko::tarnc
