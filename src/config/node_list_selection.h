// Node list file selection: turns a node list base name (one without any
// '.') into the member of its series with the greatest three-digit
// extension. Looks at one directory, listed once per run; opens no file;
// called by the DOMAIN statement handler.
#pragma once

#include "platform/directory_search.h"

#include <cstddef>
#include <string>
#include <vector>

// Room for any node list path: a configuration token and a found extension.
constexpr std::size_t node_list_path_size = 512;

// Where the base name of a node list name starts: after the last '/'. A
// DOS drive ("C:") or backslash is taken literally, as part of the name.
std::size_t series_base_start(const char* name);

// Is `file` a member of the series `base` (of `base_length` characters):
// base, '.', three digits, the base matched without regard to letter case?
bool is_series_member(const std::string& file, const char* base, std::size_t base_length);

// The members of the series that `name` (a name without any '.') stands
// for: the drive and directory part of `name` followed by each file name that
// is base + '.' + three digits, the base matched without regard to letter
// case, in the order the directory search delivers them; only regular files
// and links to them count. Empty when none exists or the directory cannot be
// listed. The names come from `known` as for select_node_list_file. Prints
// nothing.
void list_series_members(const char* name, std::vector<std::string>* paths, directory_listings* known = nullptr);

// Writes to `path` the drive and directory part of `name` followed by the
// name of the file found for base + '.' + three digits, the base matched
// without regard to letter case and the greatest digits winning (the first
// found among equals; only regular files and links to them count). Where no
// file qualifies, writes `name` as it stands. The directory's names come from
// `known` where the run has listed it before (null: listed afresh). Never
// fails; prints nothing.
void select_node_list_file(const char* name, char* path, std::size_t path_size, directory_listings* known = nullptr);

// The file that a DOMAIN statement's node list names: the series member that
// select_node_list_file finds for a name without any '.', else the name as
// written. Never fails; prints nothing.
void resolve_node_list_name(const char* list, char* path, std::size_t path_size, directory_listings* known = nullptr);
