/*
 * Completes file names in a prompt and turns a reply into the path it names. complete_file_name
 * splits the text at its last '/', expands the directory part for listing alone, and builds its
 * answer from the directory as typed, so "~/" stays readable in the prompt. ask_file_name expands
 * the whole reply after the prompt has returned it.
 */
#include "core/file_completion.h"

#include <algorithm>
#include <cstring>

#include "base/result.h"
#include "base/utf8.h"
#include "core/prompt.h"
#include "files/paths.h"
#include "platform/host.h"

namespace ko {

std::string expand_home(const char* typed) {
    if (typed[0] != '~' || (typed[1] != '/' && typed[1] != '\0')) return typed;
    const char* home = host().get_env("HOME");
    if (!home || !*home) return typed;
    std::string path = home;
    // HOME of "/home/u/" with "~/a" gives "/home/u/a"; without the pop the slash would be doubled.
    if (typed[1] == '/' && path.back() == '/') path.pop_back();
    return path + (typed + 1);
}

FileCompletion complete_file_name(const char* typed) {
    FileCompletion result;
    std::string text = typed;
    if (text == "~") text = "~/";
    // "src/ma" splits into "src/" and "ma"; without a slash the directory is empty and "." is
    // listed, but no "./" enters the result.
    const size_t slash = text.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    const std::string start = text.substr(directory.size());

    std::vector<DirectoryEntry> entries;
    const std::string listed = directory.empty() ? "." : expand_home(directory.c_str());
    if (host().list_directory(listed.c_str(), &entries)) {
        for (const DirectoryEntry& entry : entries) {
            if (entry.name.compare(0, start.size(), start) != 0) continue;
            if (entry.name[0] == '.' && (start.empty() || start[0] != '.')) continue;
            result.candidates.push_back(entry.name + (entry.directory ? "/" : ""));
        }
    }
    // The order is needed for more than display: in a sorted list the first and last names differ
    // earliest, so "main.c" and "map.h" around "makefile" give "ma".
    std::sort(result.candidates.begin(), result.candidates.end());
    if (result.candidates.empty()) {
        result.text = text;
        return result;
    }
    // The longest beginning that the first and the last candidate share is every one's.
    const std::string& first = result.candidates.front();
    const std::string& last = result.candidates.back();
    size_t common = 0;
    while (common < first.size() && common < last.size() && first[common] == last[common]) ++common;
    // Names that part inside a character share only what comes before it.
    common = char_boundary_before(reinterpret_cast<const uint8_t*>(first.data()),
                                  static_cast<int>(first.size()), static_cast<int>(common));
    result.text = directory + first.substr(0, common);
    return result;
}

int ask_file_name(const char* prompt, char* area, const char* initial) {
    const int size = static_cast<int>(file_name_area_size());
    const int s = prompt_reply(prompt, area, size, '\t', COMPLETE_FILES, initial);
    if (s != TRUE) return s;
    const std::string name = expand_home(area);
    // The terminator needs a byte too, so a name of exactly size bytes is not copied.
    if (name.size() < static_cast<size_t>(size)) std::memcpy(area, name.c_str(), name.size() + 1);
    return TRUE;
}

}  // namespace ko
