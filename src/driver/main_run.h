// Run driver: the whole life of one run. Greets, sizes the node table, hands
// every line of TALVERN.CFG to the DOMAIN statement handler, writes
// TALVERN.NOD when all went well, prints the per-domain summary and returns
// the exit code. Owns the domain registry and the node table for the run.
#pragma once

#include "platform/directory_lock.h"

#include <cstdint>

// Exit codes.
constexpr int run_succeeded = 0;
constexpr int run_write_failed = 251;    // a write to the index fell short
constexpr int run_output_refused = 252;  // the index cannot be opened
constexpr int run_compile_failed = 253;  // no table memory, or a statement or node list failed
constexpr int run_no_config = 254;       // the configuration file cannot be opened

// What the command line changes about a run (the defaults are the run with
// no arguments).
struct run_settings {
    bool strict = false;  // --strict: refuse the everyday mistakes (strict_checks.h) with 253
    // --wait: how long a run waits for the lock of its folder and of each
    // series folder that another run holds, before it gives up with 252
    unsigned lock_wait_seconds = default_lock_wait_seconds;
};

// One run in the current directory with a node table of at most
// `table_capacity` rows; returns the exit code. With settings.strict the run
// also fails (253) after "\n%s: no DOMAIN statement.\n" and the messages of
// strict_checks.h.
int run_compiler(std::uint16_t table_capacity, const run_settings& settings = {});

// One run with the largest table the machine gives.
int main_run(const run_settings& settings = {});
