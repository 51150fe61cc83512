// Series locks: the held locks of one run in a table, each taken through
// the output lock (which nests within the process, so that a series beside
// the index, or two series in one folder, take one flock).
#include "config/series_locks.h"

#include "platform/console.h"
#include "platform/directory_lock.h"
#include "platform/output_file.h"
#include "platform/shown_text.h"

#include <cerrno>

namespace {

output_lock series_locks[most_series_folder_locks];
int series_locks_held = 0;

}  // namespace

bool hold_series_folder_lock(const char* list, unsigned wait_seconds)
{
    if (series_locks_held == most_series_folder_locks) {
        note("talvern: %s is read without its folder's lock: a run holds at most %d\n", shown_safely(list).c_str(),
             most_series_folder_locks);
        return true;
    }
    // the base name is no file of the folder (its members have extensions):
    // the folder is what is locked
    if (hold_output_lock(&series_locks[series_locks_held], list, wait_seconds, "talvern")) {
        ++series_locks_held;
        return true;
    }
    if (errno != EWOULDBLOCK) return true;
    complain_lock_held(output_directory_of(list).c_str());
    return false;
}

void release_series_folder_locks()
{
    while (series_locks_held > 0) release_output_lock(&series_locks[--series_locks_held]);
}
