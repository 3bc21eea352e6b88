// File names in the prompts that ask for one: "~/" for the home directory, and completion of
// the name typed so far from the file system.
#pragma once

#include <string>
#include <vector>

namespace ko {

// The file a reply names: a leading "~/", or a lone "~", is the home directory ($HOME); any
// other text, or any text while HOME is unset, as it stands.
std::string expand_home(const char* typed);

struct FileCompletion {
    // The typed text with its last component taken as far as every candidate agrees; a single
    // candidate is taken whole.
    std::string text;
    // The entries of the typed directory that begin with the last component, sorted, with '/'
    // after directories. Names beginning with '.' only when the component does.
    std::vector<std::string> candidates;
};

// Completes the last component of typed ("~" standing for the home directory) from its
// directory's entries; a directory that cannot be listed gives no candidates and typed as it is.
FileCompletion complete_file_name(const char* typed);

// The prompt of the commands that ask for a file name, into area of file_name_area_size()
// bytes: Tab completes it, and a leading "~/" is the home directory; the reply starts as
// initial. As prompt_reply.
int ask_file_name(const char* prompt, char* area, const char* initial = "");

}  // namespace ko
