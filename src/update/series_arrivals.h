// The arrivals that a series looks at, in its own folder and the inbound
// folder, each file read once a run; and the inbound files it used.
#pragma once

#include "update/series_run.h"

#include <string>
#include <vector>

struct arrival_use {
    arrived_text* text;
    arrived_file* file;
    bool done = false;   // installed, applied, refused or passed over
    bool shaped = true;  // a diff: a command on its second line
};

// The arrivals of one folder that may concern the series.
void gather_arrivals(series_run* run, const std::string& folder, bool is_series_folder, bool from_inbound,
                     std::vector<arrived_file*>* files);

// Notes a file of the inbound folder that the series applied or
// installed, to be removed at the end of a run with --remove-inbound.
void note_applied(series_run* run, const arrived_file* file);
