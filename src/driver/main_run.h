// Run driver: the whole life of one run. Greets, sizes the node table, hands
// every line of TALVERN.CFG to the DOMAIN statement handler, writes
// TALVERN.NOD when all went well, prints the per-domain summary and returns
// the exit code. Owns the domain registry and the node table for the run.
#pragma once

#include <cstdint>

constexpr const char* config_file_name = "TALVERN.CFG";

// Exit codes.
constexpr int run_succeeded = 0;
constexpr int run_write_failed = 251;    // a write to the index fell short
constexpr int run_output_refused = 252;  // the index cannot be opened
constexpr int run_compile_failed = 253;  // no table memory, or a statement or node list failed
constexpr int run_no_config = 254;       // the configuration file cannot be opened

// One run in the current directory with a node table of at most
// `table_capacity` rows; returns the exit code.
int run_compiler(std::uint16_t table_capacity);

// One run with the largest table the machine gives.
int main_run();
