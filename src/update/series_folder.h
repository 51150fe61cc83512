// The series folder: brings one node list series up to date. A series is
// the files BASE.nnn of one folder (the base matched without regard to
// letter case, as talvern matches it); its current list is the member whose
// first line carries the latest date. Full lists and diffs that arrived in
// the series folder or the inbound folder, plain or packed, are checked and
// applied, each new list written whole as BASE.nnn, and afterwards the
// current list is the series' only member: every other member moves into
// the subfolder old/, of which --keep N newest files are kept. Called by the
// run once per series; reports through update_console.h. Its parts:
// series_rules.h (the rules over first lines and names), arrivals.h and
// series_arrivals.h (what arrived), list_install.h (every write),
// old_folder.h (old/), series_run.h (what they share).
#pragma once

#include "update/arrivals.h"
#include "update/series_rules.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct update_options {
    std::string inbound;          // the inbound folder; "" for each series' own folder
    unsigned keep = 4;            // files of a series kept in old/; 0 keeps all
    bool dry_run = false;         // say what would be done, write nothing
    bool remove_inbound = false;  // remove from the inbound folder what was applied or installed
    unsigned wait_seconds = 300;  // how long a run waits for a series folder's lock
    std::string shown_directory;  // the -C folder as given, for messages ("" for none)
    std::vector<std::string> packs;  // --pack: shell patterns naming archives that hold lists or diffs
};

// One series as a DOMAIN statement names it.
struct series_name {
    std::string label;      // the domain's name, which opens every line about it
    std::string directory;  // "" for the current folder, else ending in a separator
    std::string base;       // the base name as written
};

// Splits a node list name without any '.' into its folder and base name, as
// talvern splits it (a drive "C:" and everything up to the last '/' or '\'
// are the folder).
series_name split_series_name(const char* label, const char* list);

// Brings the series up to date. False where something was refused (the
// refusal has been reported); the series is then left as sound as it could
// be made.
bool update_series(const update_options& options, const series_name& series, update_run_state* state);

// The end of a run (update_run.h) also calls report_untaken_lists and
// report_unaccounted_files (arrivals.h) and remove_applied_inbound_files
// (list_install.h).
