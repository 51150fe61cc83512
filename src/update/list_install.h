// The installing of a list: every file that an update writes in a series
// folder goes through here (the new list, and the one it replaces kept in
// old/ where no second name can be given), each with its dry-run branch;
// and the removal of used files from the inbound folder at a run's end.
#pragma once

#include "update/series_run.h"

#include <string>

// The file name that a list goes under: BASE.nnn, nnn from its day number
// (or from its date), an existing member's spelling of it kept.
bool target_name(series_run* run, const list_header& header, const char* shown, std::string* name);

// Puts a new list into the series under `name`. A file of that name that
// holds something else is kept in old/ first; an identical one means there
// is nothing to write. `header` and `crc` are the new list's, taken as it
// was made. False after a refusal, with every file as it was.
bool install_list(series_run* run, const std::string& name, std::string bytes, const char* what,
                  const list_header& header, std::uint16_t crc, bool* identical);

// Removes, at the end of a run with --remove-inbound, the inbound files that
// were applied or installed.
void remove_applied_inbound_files(const update_options& options, update_run_state* state);
