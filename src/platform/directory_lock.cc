// Directory lock: a flock on the folder, nested within the process through
// a small table of the folders held; the bounded wait in the kernel's queue,
// ended by an alarm; the update's hold, tried without waiting; talvern's
// words about a wait.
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
constexpr int most_held_locks = 8;
held_lock held_locks[most_held_locks];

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
    if (::sigaction(SIGALRM, &ending, &previous) != 0) return ::flock(descriptor, LOCK_EX);
    lock_wait_over = 0;
    const unsigned earlier = ::alarm(seconds);
    int locked = -1;
    do {
        locked = ::flock(descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR && lock_wait_over == 0);
    const int reason = errno;
    ::alarm(0);
    ::sigaction(SIGALRM, &previous, nullptr);
    if (earlier > 0) ::alarm(earlier > seconds ? earlier - seconds : 1);
    if (locked != 0) errno = lock_wait_over != 0 ? EWOULDBLOCK : reason;
    return locked;
}

}  // namespace

output_lock::~output_lock() { release_output_lock(this); }

bool hold_output_lock(output_lock* lock, const char* name, unsigned wait_seconds,
                      void (*waiting)(const char* directory, unsigned wait_seconds))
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
    held_lock* free_slot = nullptr;
    held_lock* holding = nullptr;
    if (::fstat(descriptor, &target) == 0) {
        for (held_lock& held : held_locks) {
            if (held.holders > 0 && held.device == target.st_dev && held.inode == target.st_ino) holding = &held;
            if (held.holders == 0 && free_slot == nullptr) free_slot = &held;
        }
    }
    if (holding == nullptr) {
        // the first hold in this process: the flock itself, on a descriptor
        // of the table's own that closes with the last holder
        int locked = -1;
        bool busy = false;
        if (free_slot != nullptr) {
            do {
                locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
            } while (locked != 0 && errno == EINTR);
            busy = locked != 0 && errno == EWOULDBLOCK;
            if (busy && wait_seconds > 0) {
                // said once; then a bounded wait in the kernel's queue
                if (waiting != nullptr) waiting(output_directory_of(path).c_str(), wait_seconds);
                locked = flock_within(descriptor, wait_seconds);
                busy = locked != 0;
            }
        }
        const int identity = locked == 0 ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
        if (identity < 0) {
            ::close(descriptor);
            if (busy) errno = EWOULDBLOCK;
            return false;
        }
        *free_slot = held_lock{target.st_dev, target.st_ino, descriptor, 0};
        holding = free_slot;
        lock->descriptor = identity;
    } else {
        lock->descriptor = descriptor;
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

void say_waiting_for_lock(const char* directory, unsigned wait_seconds)
{
    char here[4096];
    note("talvern: waiting for the lock of %s (another run holds it; at most %u seconds)\n",
         shown_lock_folder(directory, here, sizeof here), wait_seconds);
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

bool lock_folder(folder_lock* lock, const char* path)
{
    const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(descriptor);
        errno = reason;
        return false;
    }
    lock->descriptor = descriptor;
    return true;
}
