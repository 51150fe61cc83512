// Series locks: the held locks of one run in a small table, each taken
// through the output lock (which nests within the process).
#include "config/series_locks.h"

#include "config/node_list_selection.h"
#include "platform/directory_lock.h"

#include <cerrno>
#include <string>

namespace {

constexpr int most_series_locks = 6;
output_lock series_locks[most_series_locks];
int series_locks_held = 0;

}  // namespace

bool hold_series_folder_lock(const char* list)
{
    if (series_locks_held == most_series_locks) return true;
    const std::size_t start = series_base_start(list);
    const std::string folder = start == 0 ? std::string(".") : std::string(list, start);
    // the base name is no file of the folder (its members have extensions): the folder is what is locked
    if (hold_output_lock(&series_locks[series_locks_held], list, default_lock_wait_seconds, say_waiting_for_lock)) {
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
