// talvern-export: writes what the node lists of TALVERN.CFG say of each
// node in a form for other programs: the zone of a DNS Distributed Nodelist
// (FTS-5004; ddn_zone.h), one JSON document, or binkd "node" lines
// (node_formats.h). Reads TALVERN.CFG and its lists as talvern reads them
// (list_walk.h), never writes them; writes its output to standard output or,
// with -o, replaces a file whole through the one output writer
// (output_file.h). Notes on what was left out go to standard error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

constexpr const char* export_program_name = "talvern-export";

// Exit codes.
constexpr int export_succeeded = 0;  // the output was written
constexpr int export_refused = 1;    // a list could not be read, or the output could not be written
constexpr int export_usage = 2;      // bad usage, a folder that cannot be entered, an unreadable TALVERN.CFG

// The whole program: parses `arguments` (those after the program name),
// reads the configuration, and writes the output to `out` or to the file
// that -o names; complaints and notes to `err`. Returns the exit code.
int run_export(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// Prints the usage text.
void print_export_usage(std::ostream& out);
