// Output fault shim: a library that the fault tests preload into the built
// talvern to fail the making of a file, or to signal it while it writes, as
// a full disk, a failing one or an impatient user would.
// TALVERN_OPEN_FAULT="SUFFIX:ERRNO": every open(2) or openat(2) that may
// create a file (O_CREAT) whose path ends in SUFFIX fails with that errno
// value. TALVERN_WRITE_SIGNAL="SUFFIX:N:SIGNAL": the Nth write(2), counted
// from 1, to a file whose path ends in SUFFIX first raises SIGNAL.
// TALVERN_DIRECTORY_FLUSH_FAULT=ERRNO: every fsync(2) of a directory fails
// with that errno value, as a failing disk (or a file system that cannot
// flush a directory) would have it. Every other call goes to the system
// unchanged.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Does `path` end in the suffix that `setting` ("SUFFIX:...") begins with?
bool ends_in_suffix(const char* path, const char* setting)
{
    const char* colon = std::strchr(setting, ':');
    if (colon == nullptr) return false;
    const std::size_t suffix_length = static_cast<std::size_t>(colon - setting);
    const std::size_t length = std::strlen(path);
    return length >= suffix_length && std::strncmp(path + length - suffix_length, setting, suffix_length) == 0;
}

int open_through(int directory, const char* path, int flags, mode_t mode)
{
    const char* fault = std::getenv("TALVERN_OPEN_FAULT");
    if (fault != nullptr && (flags & O_CREAT) != 0 && ends_in_suffix(path, fault)) {
        errno = std::atoi(std::strchr(fault, ':') + 1);
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, directory, path, flags, mode));
}

mode_t mode_argument(int flags, std::va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

long writes_seen = 0;

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_through(AT_FDCWD, path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_through(AT_FDCWD, path, flags, mode);
}

extern "C" int openat(int directory, const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_through(directory, path, flags, mode);
}

extern "C" int openat64(int directory, const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_through(directory, path, flags, mode);
}

extern "C" ssize_t write(int descriptor, const void* data, size_t size)
{
    const char* setting = std::getenv("TALVERN_WRITE_SIGNAL");
    if (setting != nullptr) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        char target[4096];
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            const char* count = std::strchr(setting, ':');
            if (ends_in_suffix(target, setting) && count != nullptr && ++writes_seen == std::atol(count + 1)) {
                const char* signal_number = std::strchr(count + 1, ':');
                if (signal_number != nullptr) ::raise(std::atoi(signal_number + 1));
            }
        }
    }
    return static_cast<ssize_t>(::syscall(SYS_write, descriptor, data, size));
}

extern "C" int fsync(int descriptor)
{
    const char* fault = std::getenv("TALVERN_DIRECTORY_FLUSH_FAULT");
    struct stat status;
    if (fault != nullptr && ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = std::atoi(fault);
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, descriptor));
}
