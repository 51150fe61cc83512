// talvern-export: writes what the node lists of TALVERN.CFG say of each
// node in a form for other programs: the zone of a DNS Distributed Nodelist
// (FTS-5004; ddn_zone.h), one JSON document, or binkd "node" lines
// (node_formats.h). Reads TALVERN.CFG and its lists as talvern reads them
// (list_walk.h), never writes them; says its output on standard output or,
// with -o, replaces a file whole through the one output writer
// (output_file.h). Its complaints, and its notes on what was left out and on
// a wait for a lock, go to standard error; all of it through the console
// (platform/console.h), which a test catches to run it in-process.
#pragma once

#include <string>
#include <vector>

constexpr const char* export_program_name = "talvern-export";

// Exit codes.
constexpr int export_succeeded = 0;  // the output was written
constexpr int export_refused = 1;    // a list could not be read, or the output could not be written
constexpr int export_usage = 2;      // bad usage, a folder that cannot be entered, an unreadable TALVERN.CFG

// The whole program: parses `arguments` (those after the program name),
// reads the configuration, and says the output whole or writes it to the
// file that -o names. Takes the console's form for the run (failures to
// standard error) and leaves it as it found it; never quiet. Returns the
// exit code.
int run_export(const std::vector<std::string>& arguments);

// Says the usage text.
void print_export_usage();
