// The default bindings against the key table of README.md: every key the README names runs the
// command it says, and every default binding a key can reach is in the README.
#include "core/default_bindings.h"

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "core/key_table.h"
#include "core/key_text.h"
#include "platform/pc_keys.h"
#include "support/editor_test.h"

namespace ko {
namespace {

// A separator written with a backslash before it (the README's "\|") is part of a text.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    auto end_part = [&] {
        const size_t first = part.find_first_not_of(' ');
        const size_t last = part.find_last_not_of(' ');
        parts.push_back(first == std::string::npos ? "" : part.substr(first, last - first + 1));
        part.clear();
    };
    bool open = false;  // a part has begun since the last separator
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == separator) {
            part += text[++i];
            open = true;
        } else if (text[i] == separator) {
            end_part();
            open = false;
        } else {
            part += text[i];
            open = true;
        }
    }
    if (open) end_part();
    return parts;
}

// A key as the README writes it, as a FakeHost key script.
std::string script_for(const std::string& key) {
    static const std::pair<const char*, const char*> aliases[] = {
        {"Return", "RET"},      {"Tab", "TAB"},       {"Backspace", "BS"},       {"C-@", "NUL"},
        {"M-space", "ESC SPC"}, {"M-DEL", "ESC DEL"}, {"M-Backspace", "ESC BS"},
    };
    for (const auto& [readme, script] : aliases)
        if (key == readme) return script;
    return key;
}

// The README's key table as (key, command) pairs. A cell "M-U, M-L, M-C" beside
// "case-word-upper, -lower, -capitalize" pairs its keys with the commands in turn.
std::vector<std::pair<std::string, std::string>> readme_bindings() {
    std::ifstream readme(KO_SOURCE_DIR "/README.md");
    std::vector<std::pair<std::string, std::string>> pairs;
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("| Key | Command |", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table) continue;
        if (line.empty() || line[0] != '|') break;
        if (line.rfind("|---", 0) == 0) continue;
        const std::vector<std::string> cells = split(line.substr(1, line.size() - 2), '|');
        for (size_t c = 0; c + 1 < cells.size(); c += 2) {
            std::string commands = cells[c + 1].substr(0, cells[c + 1].find(" ("));
            const std::vector<std::string> keys = split(cells[c], ',');
            std::vector<std::string> names = split(commands, ',');
            for (std::string& name : names)
                if (name[0] == '-') name = names[0].substr(0, names[0].rfind('-')) + name;
            for (size_t k = 0; k < keys.size(); ++k)
                pairs.emplace_back(keys[k], names.size() == keys.size() ? names[k] : names[0]);
        }
    }
    return pairs;
}

class DefaultBindingsTest : public StartedEditorTest {};

TEST_F(DefaultBindingsTest, MatchTheReadme) {
    const auto documented = readme_bindings();
    ASSERT_GT(documented.size(), 80u);
    std::set<KEYCODE> reached;
    for (const auto& [readme_key, command] : documented) {
        host.keys(script_for(readme_key));
        const KEYCODE code = get_key();
        EXPECT_FALSE(host.keys_left()) << readme_key;
        host.clear_keys();
        const BINDING* b = lookup_key(code);
        ASSERT_NE(b, nullptr) << readme_key;
        EXPECT_EQ(command_table[b->index].name, command) << readme_key;
        reached.insert(code);
    }
    // Function codes that no key of the keyboard sends cannot be documented as keys.
    std::set<KEYCODE> sent;
    for (const PcKey& k : pc_keys) sent.insert(parse_key(std::string(k.key_text).c_str(), false));
    for (const DefaultBinding& d : default_bindings) {
        if ((d.key & KEY_FUNCTION) && !sent.count(d.key)) continue;
        EXPECT_TRUE(reached.count(d.key)) << command_table[d.command].name << " is not in README";
    }
}

}  // namespace
}  // namespace ko
