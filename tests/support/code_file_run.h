// A code file run in a fresh, sandboxed editor: loaded, its start-up code and a few of its
// programs run, each with a C-G waiting to stop an endless loop. For the fuzz targets.
#pragma once

#include <string>

namespace ko {

// Empty when every run left the machine idle and the text model consistent afterwards, else
// what went wrong. The position map beside the file is map, or when that is empty one made up
// to match the file, so that aborts name places.
std::string run_code_file(const std::string& file, int most_runs, const std::string& map = {});

}  // namespace ko
