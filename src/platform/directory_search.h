// Directory search on Linux: stands in for the DOS wildcard search by
// listing a directory once and keeping its names for the run, so that a
// directory searched for many series costs one listing; a name is looked at
// on disk only when the caller has matched it. Knows nothing of node list
// series. Prints nothing.
#pragma once

#include <string>
#include <vector>

// One directory's names as listed: hidden names (beginning with '.') left
// out, in ascending byte order.
struct directory_listing {
    std::string directory;  // as the caller named it
    bool listed = false;    // false: the directory could not be listed
    std::vector<std::string> names;
};

// The directories listed so far in one run.
struct directory_listings {
    std::vector<directory_listing> listings;
};

// The names in `directory` (a path that is empty for the current directory,
// or ends in a separator, or names the directory itself): from `known` where
// this run has listed it before, else listed now and kept there (`known` may
// be null: listed now and kept nowhere, in `scratch`). Null when the
// directory cannot be listed.
const std::vector<std::string>* directory_names_of(directory_listings* known, const std::string& directory,
                                                   directory_listing* scratch);

// Is `name` in `directory` a regular file, or a link to one?
bool is_ordinary_file(const std::string& directory, const std::string& name);

// Fills `names` with the names in `directory`, listed now (not kept), that
// are regular files or links to them, in ascending byte order. For a caller
// that changes the directory as it goes. False, with `names` empty, when the
// directory cannot be listed.
bool list_ordinary_files(const std::string& directory, std::vector<std::string>* names);

// Makes `path` the working directory, as a program's -C option asks; false,
// with errno set, where it cannot be entered.
bool change_directory(const char* path);
