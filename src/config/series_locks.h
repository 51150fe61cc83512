// Series locks: talvern and talvern-update take one lock on a series folder
// (a flock on the folder itself), so that a compile never reads a series
// that the update is changing. talvern holds the lock of its index's folder
// (hold_output_lock on TALVERN.NOD) and, through this, that of the folder of
// every series that a DOMAIN statement names by its base name, until the
// run ends. A wait for one is bounded and said once on standard error.
#pragma once

// Takes the lock of the folder that holds the series `list` (a node list
// name without a '.'), waiting at most default_lock_wait_seconds. False
// after "\nAnother run holds the lock of %s; nothing was done.\n" where
// another run held it for longer; a folder that cannot be locked at all
// (missing, no locks on its file system) is passed over, as the index's
// folder is, and the node list reader says what is wrong with it.
bool hold_series_folder_lock(const char* list);

// Says once on standard error that the run waits for `directory`'s lock.
void say_waiting_for_lock(const char* directory);

// The folder as the sysop knows it, for those messages: "." as its full path.
const char* shown_lock_folder(const char* directory, char* buffer, unsigned size);

// Lets every series folder's lock go (the end of a run).
void release_series_folder_locks();

// Lets them go when it goes: one at the top of a run.
struct series_folder_locks_held {
    series_folder_locks_held() = default;
    series_folder_locks_held(const series_folder_locks_held&) = delete;
    series_folder_locks_held& operator=(const series_folder_locks_held&) = delete;
    ~series_folder_locks_held() { release_series_folder_locks(); }
};
