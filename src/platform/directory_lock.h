// Directory lock: one run at a time writes a folder's files, and a compile
// never reads a series that an update is changing. These are the rules of
// every lock that the programs take; the callers only choose the folder and
// their words.
//
// What is locked: a folder, by an exclusive flock on the folder itself (no
// lock file is made, and none is left behind). talvern holds the folder of
// its index, TALVERN.NOD, from before TALVERN.CFG is read until the index is
// in place, and the folder of every series that a DOMAIN statement names by
// its base name until the run ends (config/series_locks.h); talvern-export
// holds the folder of each file it writes while it writes it; talvern-update
// holds each series folder while it works on the series. All of them lock
// the folder itself, so any two of them exclude each other in one folder.
// The folder of a file is the folder of the file a safe link names; where
// that folder may be searched but not read, and so cannot be opened, the
// file itself is locked where it exists (such a folder has it rewritten in
// place). talvern and talvern-export hold through hold_output_lock, which
// nests within the process (a second hold on a folder that the process
// holds takes no second flock); talvern-update through lock_folder, which
// does not.
//
// Blocking or not: a lock is tried without waiting first. Where another
// process holds it, the run says so once, then waits in the kernel's queue
// (so that it has the lock as soon as the holder lets go), boundedly: an
// alarm ends the wait.
//
// How long a run waits: its --wait seconds, 300 unless told
// (default_lock_wait_seconds); --wait 0 does not wait at all.
//
// What it says: where it waits, once, on standard error, in words that the
// programs share (WHO the program, or talvern-update's series),
//   "WHO: waiting for the lock of FOLDER (another run holds it; at most N seconds)"
// and nothing where it does not wait (--wait 0); and when the time runs
// out, nothing done, as a failure in the program's own words (talvern's
// with its report, on standard output; the others' on standard error),
//   talvern:         "\nAnother run holds the lock of FOLDER; nothing was done.\n"
//   talvern-export:  "talvern-export: FILE: another run holds the lock of its folder; the old file is kept"
//   talvern-update:  "SERIES: another run holds the lock of FOLDER; nothing was done"
// (FOLDER in talvern's and the export's words with "." as its full path, in
// the update's as the sysop gave it).
//
// A folder that cannot be locked at all (it cannot be opened; a file system
// without locks) is worked on unlocked, without a word. So is, after a note
// on standard error that says so, a series past the most_series_folder_locks
// folders that one talvern run holds, and a folder past the
// most_output_locks that one process holds.
#pragma once

// A hold on the folder of a file (see above), nested within the process.
struct output_lock {
    int descriptor = -1;  // the folder (or the file), open

    output_lock() = default;
    output_lock(const output_lock&) = delete;
    output_lock& operator=(const output_lock&) = delete;
    ~output_lock();
};

// How long a run waits for another process's hold unless told.
constexpr unsigned default_lock_wait_seconds = 300;

// The most series folders one talvern run holds (config/series_locks.h),
// and the most folders that hold_output_lock holds in one process at once:
// those, the index's folder, and room for a few more (an export's output
// folder, a program that locks and then runs a compile in-process).
constexpr int most_series_folder_locks = 64;
constexpr int most_output_locks = most_series_folder_locks + 8;

// Takes the lock of the folder of `name` (see above), then removes the
// temporaries that earlier writers of `name` left (remove_stale_temporaries).
// Where another process holds it: the wait of at most `wait_seconds`, said
// once (see above) as `who` ("talvern") where given; false with errno
// EWOULDBLOCK where the other still holds it then. A bound of 0: false
// (EWOULDBLOCK) at once, unsaid.
// False, with nothing held, where neither the folder nor the file can be
// opened, or the lock cannot be taken (a file system without locks); the
// caller may then go on unlocked. Where the process holds most_output_locks
// other folders already, a note (as `who`, or talvern) says that this one
// is not locked, and
// false with errno ENOLCK.
bool hold_output_lock(output_lock* lock, const char* name, unsigned wait_seconds = default_lock_wait_seconds,
                      const char* who = nullptr);

// Lets the lock go (the last holder in the process releases the flock);
// harmless when none is held.
void release_output_lock(output_lock* lock);

// talvern's words when the wait ran out (see above), as a failure on the
// console.
void complain_lock_held(const char* directory);

// The folder as the sysop knows it, for those messages: "." as its full path.
const char* shown_lock_folder(const char* directory, char* buffer, unsigned size);

// A hold on a folder itself, without nesting, let go when the record goes;
// the update's lock.
struct folder_lock {
    int descriptor = -1;  // the folder, open
    folder_lock() = default;
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;
    ~folder_lock();
};

// Takes the hold on the folder `path`. Where another process holds it: the
// wait of at most `wait_seconds` (none for 0), said once as `who` where
// given, with the folder shown as `shown` (or as `path`); false with errno
// EWOULDBLOCK where the other still holds it then. False, with the system's
// reason, where the folder cannot be opened or locked.
bool lock_folder(folder_lock* lock, const char* path, unsigned wait_seconds = 0, const char* who = nullptr,
                 const char* shown = nullptr);
