// Series locks: the folders of the series that talvern reads, held until
// the run ends, so that a compile never reads a series that talvern-update
// is changing. What is locked, how long a run waits and what it says are
// the lock's rules (platform/directory_lock.h); this is only the table of
// the series folders one run holds, beside the lock of its index's folder.
#pragma once

#include "platform/directory_lock.h"

// Takes the lock of the folder that holds the series `list` (a node list
// name without a '.'), waiting at most `wait_seconds`, and keeps it until
// release_series_folder_locks. False after complain_lock_held where another
// run held it for longer. True otherwise, the lock held or, where the
// folder cannot be locked at all (missing, no locks on its file system),
// not: the node list reader then says what is wrong with it. Past
// most_series_folder_locks series, true without the lock, said.
bool hold_series_folder_lock(const char* list, unsigned wait_seconds = default_lock_wait_seconds);

// Lets every series folder's lock go (the end of a run).
void release_series_folder_locks();

// Lets them go when it goes: one at the top of a run.
struct series_folder_locks_held {
    series_folder_locks_held() = default;
    series_folder_locks_held(const series_folder_locks_held&) = delete;
    series_folder_locks_held& operator=(const series_folder_locks_held&) = delete;
    ~series_folder_locks_held() { release_series_folder_locks(); }
};
