// Node list file selection: turns a node list base name (one without any
// '.') into the member of its series with the greatest three-digit
// extension. Looks at one directory, listed once per run; opens no file;
// called by the DOMAIN statement handler.
#pragma once

#include "platform/directory_search.h"

#include <cstddef>

// Room for any node list path: a configuration token and a found extension.
constexpr std::size_t node_list_path_size = 512;

// Writes to `path` the drive and directory part of `name` followed by the
// name of the file found for base + '.' + three digits, the base matched
// without regard to letter case and the greatest digits winning (the first
// found among equals; only regular files and links to them count). Where no
// file qualifies, writes `name` as it stands. The directory's names come from
// `known` where the run has listed it before (null: listed afresh). Never
// fails; prints nothing.
void select_node_list_file(const char* name, char* path, std::size_t path_size, directory_listings* known = nullptr);
