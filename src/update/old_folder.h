// The subfolder old/ of a series folder: made when a list goes into it,
// each other member moved into it under a free name, and cut to the
// --keep newest lists of the series.
#pragma once

#include "update/series_run.h"

#include <string>
#include <vector>

// Makes old/ (or finds it sound: a folder itself, that this user may
// write) and holds it open; false with the reason in errno.
bool ready_old_folder(series_run* run);

// Opens old/ where it is there already (a dry run, or pruning); false where not.
bool open_existing_old_folder(series_run* run);

// Takes away an old/ that this run made and nothing went into.
void drop_made_old_folder(series_run* run);

// A name in old/ that nothing holds yet: NAME, else NAME.1, NAME.2, ...
bool free_old_name_in(const series_run& run, const std::string& old_path, const std::string& name, std::string* chosen);

// Moves every member but the current one into old/ (said, or in a dry run
// said as it would be), each under a free name there; `*moved` gets each.
void move_other_members(series_run* run, std::vector<kept_list>* moved);

// Keeps the `keep` newest lists of the series in old/ and removes the rest:
// newest by the date of their first lines, since lists that one run wrote
// or moved may share a modification time (and across New Year the greater
// name is the older list); then by that time, then by name. Only sound
// lists count and go (date_of_kept_file).
void prune_old_folder(series_run* run, const std::vector<kept_list>& moved);
