// Series locks: the held locks of one run in a small table, each taken
// through the output lock (which nests within the process).
#include "config/series_locks.h"

#include "config/node_list_selection.h"
#include "platform/console.h"
#include "platform/directory_lock.h"
#include "platform/shown_text.h"

#include <cerrno>
#include <cstdio>
#include <string>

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
    const std::size_t start = series_base_start(list);
    // the folder as the waiting notice names it, without the '/' that ends it
    const std::string folder = start == 0 ? std::string(".") : std::string(list, start > 1 ? start - 1 : start);
    // the base name is no file of the folder (its members have extensions): the folder is what is locked
    if (hold_output_lock(&series_locks[series_locks_held], list, wait_seconds, say_waiting_for_lock)) {
        ++series_locks_held;
        return true;
    }
    if (errno != EWOULDBLOCK) return true;
    complain_lock_held(folder.c_str());
    return false;
}

void release_series_folder_locks()
{
    while (series_locks_held > 0) release_output_lock(&series_locks[--series_locks_held]);
}
