// Directory search on Linux: stands in for the DOS wildcard search by
// listing one directory. Delivers the ordinary files only; knows nothing of
// node list series.
#pragma once

#include <string>
#include <vector>

// Fills `names` with the names of the regular files in `directory` (a path
// that is empty for the current directory, or ends in a separator, or names
// the directory itself), in ascending byte order of their names. Symbolic
// links to regular files count; directories, other special files and hidden
// files (names beginning with '.') are left out. False, with `names` empty,
// when the directory cannot be listed. Prints nothing.
bool list_ordinary_files(const std::string& directory, std::vector<std::string>* names);
