// Fuzz checks: the properties that every fuzz target asserts after an input,
// shared by the targets in this directory. A broken property prints what
// broke on standard error and aborts, which libFuzzer reports as a crash.
#pragma once

#include "config/domain_registry.h"
#include "nodetable/node_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Reports a broken property and aborts.
[[noreturn]] void fuzz_failure(const char* what);

// Aborts unless `holds`.
inline void fuzz_require(bool holds, const char* what)
{
    if (!holds) fuzz_failure(what);
}

// The table is strictly ascending by net, node, zone and domain number (so
// free of exact repeats), below its capacity unless `filled`, every row
// names a registered domain, and each domain's node count is the number of
// its rows.
void check_table(const node_table* table, const domain_registry* domains, bool filled);

// Every domain name is at most 8 characters without ASCII capitals, '.',
// blanks, tabs or commas (a name given as ".x" is the empty name); numbers
// run 1, 2, 3, ...; no name is given twice.
void check_domains(const domain_registry* domains);

// The input cut into lines as read_text_line delivers them to the program:
// up to and including each newline, at most 255 characters each.
void split_lines(const std::uint8_t* data, std::size_t size, std::string* lines, std::size_t* count,
                 std::size_t most);

// A fresh directory under `parent` ("" for the system's temporary
// directory); "" when none can be made.
std::string make_scratch_directory(const char* prefix, const std::string& parent = std::string());

// Removes a directory and everything in it.
void remove_directory(const std::string& path);
