// Series locks: the held locks of one run in a small table, each taken
// through the output lock (which nests within the process).
#include "config/series_locks.h"

#include "config/node_list_selection.h"
#include "platform/console.h"
#include "platform/output_file.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr int most_series_locks = 6;
output_lock series_locks[most_series_locks];
int series_locks_held = 0;

}  // namespace

const char* shown_lock_folder(const char* directory, char* buffer, unsigned size)
{
    if (std::string(directory) == "." && ::getcwd(buffer, size) != nullptr) return buffer;
    return directory;
}

void say_waiting_for_lock(const char* directory)
{
    char here[4096];
    std::fprintf(stderr, "talvern: waiting for the lock of %s (another run holds it; at most %u seconds)\n",
                 shown_lock_folder(directory, here, sizeof here), default_lock_wait_seconds);
}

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
    char here[4096];
    return fail_with("\nAnother run holds the lock of %s; nothing was done.\n",
                     shown_lock_folder(folder.c_str(), here, sizeof here));
}

void release_series_folder_locks()
{
    while (series_locks_held > 0) release_output_lock(&series_locks[--series_locks_held]);
}
