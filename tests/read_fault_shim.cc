// Read fault shim: a library that the fault tests preload into the built
// talvern so that reading one file fails part way, as a failing disk would.
// TALVERN_READ_FAULT="NAME:BYTES" makes every read(2) of a descriptor open on
// a file whose last path component is NAME fail with EIO once BYTES bytes of
// it have been delivered. Every other read goes to the system unchanged.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int most_descriptors = 1024;
long delivered[most_descriptors];

// Is `descriptor` open on the file that is to fail? Sets `*limit`.
bool is_failing_file(int descriptor, long* limit)
{
    const char* fault = std::getenv("TALVERN_READ_FAULT");
    if (fault == nullptr) return false;
    const char* colon = std::strrchr(fault, ':');
    if (colon == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    const char* name = slash == nullptr ? target : slash + 1;
    const std::size_t name_length = static_cast<std::size_t>(colon - fault);
    if (std::strlen(name) != name_length || std::strncmp(name, fault, name_length) != 0) return false;
    *limit = std::atol(colon + 1);
    return true;
}

} // namespace

extern "C" ssize_t read(int descriptor, void* buffer, size_t size)
{
    long limit = 0;
    if (descriptor < 0 || descriptor >= most_descriptors || !is_failing_file(descriptor, &limit)) {
        return static_cast<ssize_t>(::syscall(SYS_read, descriptor, buffer, size));
    }
    long& so_far = delivered[descriptor];
    if (so_far >= limit) {
        errno = EIO;
        return -1;
    }
    const long room = limit - so_far;
    const size_t wanted = static_cast<size_t>(room) < size ? static_cast<size_t>(room) : size;
    const auto got = static_cast<ssize_t>(::syscall(SYS_read, descriptor, buffer, wanted));
    if (got > 0) so_far += got;
    return got;
}
