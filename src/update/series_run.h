// What the parts of the series folder share while one series is brought
// up to date: its lists, the files it keeps in old/, and the run itself.
#pragma once

#include "platform/plain_file.h"
#include "update/list_copy.h"
#include "update/series_folder.h"

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

// One list of the series: a member of the folder, or a list that this run
// made or installed (then it is a member too once written).
struct series_list {
    list_copy copy;  // its name in the series folder, its text, first line, CRC and time
    bool readable = false;
    bool packed = false;  // an archive under a list's name: read as an arrival
};

// A list of the series in old/: its name there, the date its first line
// gives (-1 where none) and its modification time.
struct kept_list {
    std::string name;
    long date = -1;
    std::int64_t time_ns = 0;
};

// One series being brought up to date.
struct series_run {
    const update_options& options;
    const series_name& series;
    update_run_state* state;
    const char* label;  // the domain's name, which opens every line
    const char* dry;    // "dry run: " or ""
    std::vector<std::unique_ptr<series_list>> members = {};
    series_list* current = nullptr;
    bool changed = false;                            // a new list became current
    bool sound = true;                               // nothing refused
    bool write_failed = false;                       // a write failed: the series is refused as a whole
    bool member_unreadable = false;                  // a member could not be read: the series is left alone
    std::vector<kept_list> kept_when_replaced = {};  // a dry run's editions that a new list would keep in old/
    int series_folder = AT_FDCWD;                    // the series folder, open for the run
    folder_descriptor old = {};                      // old/, once made or found sound
    bool old_made = false;                           // this run made old/ (removed again where nothing went in)
};

// The folder as a path to open: "." for the current one.
inline std::string folder_path(const std::string& directory) { return directory.empty() ? "." : directory; }

// `name` in `folder` as a path.
inline std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder == ".") return name;
    return folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + "/" + name;
}

// A member of the series as messages name it.
inline std::string shown_member(const series_run& run, const std::string& file_name)
{
    return run.series.directory + file_name;
}

// old/ of the series folder, as messages name it.
inline std::string old_folder(const series_run& run) { return run.series.directory + "old"; }
