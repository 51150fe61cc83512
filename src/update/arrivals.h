// What arrived for the series of one run: each file of a list's or a
// diff's form read once, plain or packed, and its texts; what the run
// used and what it will remove at its end.
#pragma once

#include "platform/directory_search.h"
#include "platform/plain_file.h"
#include "platform/series_files.h"
#include "update/list_copy.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// A text that arrived: a plain file, or one member of an archive.
struct arrived_text {
    std::string shown;      // its name in messages: "NODEDIFF.003", "NODEDIFF.Z03:NODEDIFF.003"
    list_copy copy;         // the base name of the file or of the member, its text, first line, CRC and time
    bool released = false;  // its bytes were let go once it was used: nothing more to do with it
    // A full list is taken by a series of its base name whose current list
    // names the same network (or names none). One that every series passed
    // over as another network's, and that is unsound, is reported at the end
    // of the run as the first series that passed it over would have done.
    bool taken = false;
    std::string untaken_report;
};

// A file whose name may be a node list's or a diff's, read once per run.
struct arrived_file {
    std::string path;
    std::string name;
    bool from_inbound = false;
    bool loaded = false;
    std::string problem;  // why it cannot be used ("" where it can), reported once, one line or more
    std::string notice;   // what of it was passed over with a reason (an older list beside a newer), said once
    bool problem_reported = false;
    bool empty = false;  // it holds no byte
    // something of it was taken, applied, refused, or passed over with a
    // reason (a diff applied before, a list older than the current one);
    // a file of list or diff form that no series accounts for is refused
    // at the end of the run
    bool accounted = false;
    bool concerns = false;    // its name is of a list's or a diff's form (is_plausible_arrival)
    std::string first_label;  // the first series that looked at it, for that refusal
    std::vector<std::unique_ptr<arrived_text>> texts;
};

// A file of the inbound folder that a series applied or installed, and the
// domain whose series did, which opens the line that says it was removed.
struct applied_inbound_file {
    std::string path;
    std::string label;
};

// What one run has read and what it will remove at its end.
struct update_run_state {
    // the base names of every series of the run: a file of the inbound folder
    // that cannot be used is reported only where its name is one of these,
    // or a diff's (see is_plausible_arrival)
    std::vector<std::string> series_bases;
    directory_listings inbound_listing;  // the inbound folder's names, listed once a run
    folder_descriptor inbound_folder;    // the inbound folder, opened once a run
    std::vector<std::unique_ptr<arrived_file>> files;
    std::vector<applied_inbound_file> applied_inbound_files;  // for --remove-inbound
    std::size_t unpacking_left = 256u * 1024 * 1024;          // what archives may still give in this run
    std::vector<std::string> packs;                           // the --pack patterns: archives of other names
};

// Lets a text's bytes go once it was used; its first line stays known.
void release_text(arrived_text* text);

// Reads an arrival once: a plain text, or the members of an archive, never
// through a link and judged by fstat on what was opened before any read;
// what it could not read is its problem. `folder` is the folder held open
// (AT_FDCWD for the path itself).
void load_arrival(arrived_file* file, int folder, std::size_t* unpacking_left);

// Why a file of a list's or a diff's form was not used; `*for_another` is
// true where it holds a list or a diff that another series may take.
std::string unaccounted_reason(const arrived_file& file, bool* for_another);

// Why a whole file could not be read, for a refusal: "larger than 64 MiB",
// "not a regular file" (a folder, a named pipe, a device) or "cannot be
// read: " and the system's reason.
std::string read_failure_text(whole_file_result read, int error);

// Refuses, at the end of a run, every file of list or diff form that no
// series took, applied, refused or passed over with a reason.
void report_unaccounted_files(update_run_state* state);

// Reports, at the end of a run, the unsound full lists that no series took
// (each was passed over as another network's).
void report_untaken_lists(update_run_state* state);
