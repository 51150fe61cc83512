// The update run: talvern-update's command line, TALVERN.CFG read for the
// DOMAIN statements that name a series, each series brought up to date,
// and the exit code. Also --check, which checks the CRCs of named lists.
// Called by main.
#pragma once

constexpr const char* update_program_name = "talvern-update";

// Exit codes.
constexpr int update_ok = 0;        // every series is up to date (every list checked sound)
constexpr int update_refused = 1;   // something was refused; the other series were still updated
constexpr int update_usage = 2;     // bad usage, a folder that cannot be entered, no readable TALVERN.CFG

// One run with these arguments (argv[0] is the program's name).
int run_update(int argc, char** argv);
