// talvern's command line: the options a Linux user expects (--help,
// --version, -C, -q, --strict, --wait), read with getopt_long. With no arguments
// the run is the plain one, exactly as it always was. Called by main().
#pragma once

#include "driver/main_run.h"

#include <string>
#include <vector>

// The name the program's own messages begin with.
constexpr const char* talvern_program_name = "talvern";

// Exit code for bad usage (an unknown option, a stray argument).
constexpr int run_bad_usage = 2;

// Exit code, with options only, for a run whose report could not be written
// to standard output (a full disk, a closed pipe); the index is as the run
// left it.
constexpr int run_report_lost = 1;

struct talvern_options {
    bool help = false;
    bool version = false;
    bool quiet = false;                   // -q: failures only (console.h)
    run_settings settings;                // --strict, --wait
    std::vector<std::string> directories; // -C, entered in turn, each from the one before
};

// Reads the arguments after the program name. False after printing a
// one-line reason and "Try 'talvern --help' for more information." on
// standard error.
bool parse_talvern_options(int argc, char** argv, talvern_options* options);

// The usage text that --help prints.
void print_talvern_help();

// The whole program: parses the command line, prints the help or the
// version, or enters the directories, sets the console quiet and runs;
// returns the exit code. A directory that cannot be entered is a message on
// standard error and run_no_config.
int talvern_main(int argc, char** argv);
