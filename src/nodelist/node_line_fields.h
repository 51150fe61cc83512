// The fields of one node list line, for the programs that show or export
// them (talvern-query's details, the Internet flags, talvern-export): the
// line cut at every comma, as written. Pure; reads no file.
#pragma once

#include <string>
#include <vector>

// The fields that every line has before its flags: keyword, number, system
// name, location, sysop, phone and speed.
constexpr std::size_t named_node_line_fields = 7;

// Every comma-separated field of `line` (without its line end), as written,
// at least the seven named ones (those the line lacks are empty); a line
// that begins with its number gets an empty keyword field first, as talvern
// reads it. The flags are the fields from the eighth on.
std::vector<std::string> node_line_fields(const std::string& line);

// `text` without the blanks and tabs at its ends.
std::string trimmed_field(const std::string& text);
