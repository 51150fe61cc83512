// Directory lock: a flock on the folder, tried at once and then waited for
// in the kernel's queue until an alarm ends the wait (take_flock, for both
// holds, and said there once); the output lock nested within the process
// through a table of the folders held; the update's hold on a folder;
// talvern's words when its wait ran out.
#include "platform/directory_lock.h"

#include "platform/console.h"
#include "platform/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The locks this process holds, so that a second hold on one directory
// (a program that locks and then runs a compile in-process) nests instead of
// waiting on itself.
struct held_lock {
    dev_t device;
    ino_t inode;
    int descriptor;  // the one that holds the flock
    int holders;
};
held_lock held_locks[most_output_locks];

volatile std::sig_atomic_t lock_wait_over = 0;

extern "C" void end_lock_wait(int) { lock_wait_over = 1; }

// flock(LOCK_EX) that gives up after `seconds` (SIGALRM ends the wait; the
// earlier handler and alarm are put back). 0 once held; -1 with EWOULDBLOCK
// when the time ran out.
int flock_within(int descriptor, unsigned seconds)
{
    struct sigaction ending {};
    ending.sa_handler = end_lock_wait;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = 0;  // no SA_RESTART: the alarm must end the flock
    struct sigaction previous {};
    // without the alarm the wait could not be bounded: not waited for
    if (::sigaction(SIGALRM, &ending, &previous) != 0) return ::flock(descriptor, LOCK_EX | LOCK_NB);
    lock_wait_over = 0;
    const unsigned earlier = ::alarm(seconds);
    int locked = -1;
    do {
        locked = ::flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR && lock_wait_over == 0);
    const int reason = errno;
    const unsigned left = ::alarm(0);
    const unsigned waited = left < seconds ? seconds - left : 0;
    ::sigaction(SIGALRM, &previous, nullptr);
    // the earlier alarm, less the time waited here
    if (earlier > 0) ::alarm(earlier > waited ? earlier - waited : 1);
    if (locked != 0) errno = lock_wait_over != 0 ? EWOULDBLOCK : reason;
    return locked;
}

// Takes the flock on `descriptor`: at once where no other process holds it;
// otherwise a wait of at most `wait_seconds` in the kernel's queue (none for
// 0), said once by `who` (where given) with `folder` as the sysop knows it
// (`dot_as_path`: "." as its full path). 0 once held; -1 with EWOULDBLOCK
// where another still holds it, or with flock's own reason.
int take_flock(int descriptor, unsigned wait_seconds, const char* who, const char* folder, bool dot_as_path)
{
    int locked = -1;
    do {
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0 || errno != EWOULDBLOCK) return locked;
    if (wait_seconds == 0) {
        errno = EWOULDBLOCK;
        return -1;
    }
    if (who != nullptr) {
        char here[4096];
        note("%s: waiting for the lock of %s (another run holds it; at most %u seconds)\n", who,
             dot_as_path ? shown_lock_folder(folder, here, sizeof here) : folder, wait_seconds);
    }
    return flock_within(descriptor, wait_seconds);
}

}  // namespace

output_lock::~output_lock() { release_output_lock(this); }

bool hold_output_lock(output_lock* lock, const char* name, unsigned wait_seconds, const char* who)
{
    release_output_lock(lock);
    std::string path;
    bool exists = false;
    struct stat status;
    const bool resolved = resolve_output_target(name, &path, &exists, &status);
    if (!resolved) path = name;
    int descriptor = ::open(output_directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 && resolved && exists) {
        // a directory that may be searched but not read cannot be opened to
        // be locked: the old file itself is locked instead, which is the file
        // that such a directory (if it refuses new files too) has rewritten
        // in place
        descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened;
        if (descriptor >= 0 && (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode))) {
            ::close(descriptor);
            descriptor = -1;
        }
    }
    if (descriptor < 0) return false;
    struct stat target;
    if (::fstat(descriptor, &target) != 0) {
        const int reason = errno;
        ::close(descriptor);
        errno = reason;
        return false;
    }
    held_lock* free_slot = nullptr;
    held_lock* holding = nullptr;
    for (held_lock& held : held_locks) {
        if (held.holders > 0 && held.device == target.st_dev && held.inode == target.st_ino) holding = &held;
        if (held.holders == 0 && free_slot == nullptr) free_slot = &held;
    }
    if (holding != nullptr) {
        // held in this process already: a second holder of its flock
        lock->descriptor = descriptor;
    } else if (free_slot == nullptr) {
        // the table is full: said, since it must not pass for a folder
        // that takes no lock
        ::close(descriptor);
        char here[4096];
        note("%s: %s is worked on without its lock: a run holds the locks of at most %d folders\n",
             who != nullptr ? who : "talvern", shown_lock_folder(output_directory_of(path).c_str(), here, sizeof here),
             most_output_locks);
        errno = ENOLCK;
        return false;
    } else {
        // the first hold in this process: the flock itself, on a descriptor
        // of the table's own that closes with the last holder
        const std::string directory = output_directory_of(path);
        const int identity = take_flock(descriptor, wait_seconds, who, directory.c_str(), true) == 0
                                 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)
                                 : -1;
        if (identity < 0) {
            const int reason = errno;
            ::close(descriptor);
            errno = reason;
            return false;
        }
        *free_slot = held_lock{target.st_dev, target.st_ino, descriptor, 0};
        holding = free_slot;
        lock->descriptor = identity;
    }
    ++holding->holders;
    remove_stale_temporaries(name);
    return true;
}

void release_output_lock(output_lock* lock)
{
    if (lock->descriptor < 0) return;
    struct stat directory;
    if (::fstat(lock->descriptor, &directory) == 0) {
        for (held_lock& held : held_locks) {
            if (held.holders > 0 && held.device == directory.st_dev && held.inode == directory.st_ino) {
                if (--held.holders == 0) ::close(held.descriptor);
                break;
            }
        }
    }
    ::close(lock->descriptor);
    lock->descriptor = -1;
}

const char* shown_lock_folder(const char* directory, char* buffer, unsigned size)
{
    if (std::string(directory) == "." && ::getcwd(buffer, size) != nullptr) return buffer;
    return directory;
}

void complain_lock_held(const char* directory)
{
    char here[4096];
    complain("\nAnother run holds the lock of %s; nothing was done.\n",
             shown_lock_folder(directory, here, sizeof here));
}

folder_lock::~folder_lock()
{
    if (descriptor >= 0) ::close(descriptor);
}

bool lock_folder(folder_lock* lock, const char* path, unsigned wait_seconds, const char* who, const char* shown)
{
    const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    if (take_flock(descriptor, wait_seconds, who, shown != nullptr ? shown : path, false) != 0) {
        const int reason = errno;
        ::close(descriptor);
        errno = reason;
        return false;
    }
    lock->descriptor = descriptor;
    return true;
}
