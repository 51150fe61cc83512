// Directory lock: one run at a time writes a folder's files, and a compile
// never reads a series that an update is changing. These are the rules of
// every lock that the programs take; the callers only choose the folder.
//
// What is locked: a folder, by an exclusive flock on the folder itself (no
// lock file is made, and none is left behind). talvern holds the folder of
// its index, TALVERN.NOD (hold_output_lock), from before TALVERN.CFG is read
// until the index is in place, and the folder of every series that a DOMAIN
// statement names by its base name until the run ends
// (config/series_locks.h); talvern-export holds the folder of each file it
// writes while it writes it; talvern-update holds the series folder
// (lock_folder) while it works on the series. Since all of them lock the
// folder itself, a compile and an update of one folder exclude each other.
//
// Blocking or not: a lock is first tried without waiting; where another
// process holds it the run waits, boundedly, and says so once.
//
// How long a run waits: talvern and talvern-export at most
// default_lock_wait_seconds (hold_output_lock, in the kernel's queue, ended
// by an alarm); talvern-update at most its --wait seconds (300 unless told),
// trying again every tenth of a second.
//
// What it says while it waits, once, on standard error:
//   talvern:         "talvern: waiting for the lock of FOLDER (another run holds it; at most 300 seconds)"
//   talvern-update:  "SERIES: waiting for the lock of FOLDER (at most N seconds)"
// and when the time runs out, nothing done:
//   talvern:         "\nAnother run holds the lock of FOLDER; nothing was done.\n" (on the console)
//   talvern-update:  "SERIES: another run holds the lock of FOLDER; nothing was done"
// (FOLDER in talvern's words with "." as its full path, in the update's as
// the sysop gave it). talvern-export waits without a word. A folder that cannot be locked at all
// (it cannot be opened; a file system without locks) is worked on unlocked.
#pragma once

// One process at a time writes a directory's files: an exclusive flock on the
// directory that holds the target (a safe link's target's directory), or,
// where that directory may not be read and so cannot be opened, on the
// target itself where it exists. A second hold in the same process on the
// same directory nests.
struct output_lock {
    int descriptor = -1;  // the directory, open

    output_lock() = default;
    output_lock(const output_lock&) = delete;
    output_lock& operator=(const output_lock&) = delete;
    ~output_lock();
};

// How long hold_output_lock waits for another process's hold by default.
constexpr unsigned default_lock_wait_seconds = 300;

// Waits until no other process holds the lock on the directory that holds
// `name`, takes it, then removes the temporaries that earlier writers of
// `name` left (remove_stale_temporaries). The wait is bounded: at most
// `wait_seconds`, with `waiting` (where given) called once with the
// directory and the bound when it must wait at all; then false with errno
// EWOULDBLOCK.
// False, with nothing held, where neither the directory nor the target can
// be opened, or the lock cannot be taken (a file system without locks); the
// caller may then go on unlocked.
bool hold_output_lock(output_lock* lock, const char* name, unsigned wait_seconds = default_lock_wait_seconds,
                      void (*waiting)(const char* directory, unsigned wait_seconds) = nullptr);

// Lets the lock go (the last holder in the process releases the flock);
// harmless when none is held.
void release_output_lock(output_lock* lock);

// talvern's words while it waits (see above), for hold_output_lock's
// `waiting`.
void say_waiting_for_lock(const char* directory, unsigned wait_seconds);

// talvern's words when the wait ran out (see above), as a failure on the
// console.
void complain_lock_held(const char* directory);

// The folder as the sysop knows it, for those messages: "." as its full path.
const char* shown_lock_folder(const char* directory, char* buffer, unsigned size);

// A hold on a folder itself, without nesting, let go when the record goes;
// the update's lock.
struct folder_lock {
    int descriptor = -1;
    folder_lock() = default;
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;
    ~folder_lock();
};

// Takes the hold without waiting. False (EWOULDBLOCK) where another process
// has it, or where the folder cannot be opened.
bool lock_folder(folder_lock* lock, const char* path);
