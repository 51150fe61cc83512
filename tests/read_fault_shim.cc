// Read fault shim: a library that the fault tests preload into the built
// talvern so that reading one file fails part way, as a failing disk would.
// TALVERN_READ_FAULT="NAME:BYTES" makes every read(2) of a descriptor open on
// a file whose last path component is NAME fail with EIO once BYTES bytes of
// it have been delivered. TALVERN_READ_CHANGE="NAME:WHEN:SOURCE" rewrites
// the file NAME in place with the bytes of the file SOURCE once, WHEN "read"
// just after the first read of it returns, WHEN "close" just after the
// first descriptor open on it is closed: a list that changes while it is
// read, or between two reads of it. Every other read goes to the system
// unchanged.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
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

// The path of the file that `descriptor` is open on, or "".
std::string path_of(int descriptor)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return std::string();
    return std::string(target, static_cast<std::size_t>(length));
}

bool changed = false;

// The path of the file to change when `descriptor` is open on it and the
// change is due `when`; "" otherwise.
std::string change_due(int descriptor, const char* when)
{
    const char* change = std::getenv("TALVERN_READ_CHANGE");
    if (changed || change == nullptr) return std::string();
    const char* first = std::strchr(change, ':');
    const char* second = first == nullptr ? nullptr : std::strchr(first + 1, ':');
    if (second == nullptr) return std::string();
    if (std::string(first + 1, second) != when) return std::string();
    const std::string path = path_of(descriptor);
    const std::size_t slash = path.rfind('/');
    if (path.substr(slash == std::string::npos ? 0 : slash + 1) != std::string(change, first)) return std::string();
    return path;
}

// Writes the source's bytes over the file at `path`, keeping its inode.
void change_file(const std::string& path)
{
    changed = true;
    const char* change = std::getenv("TALVERN_READ_CHANGE");
    const char* source = std::strchr(std::strchr(change, ':') + 1, ':') + 1;
    const int from = ::open(source, O_RDONLY);
    const int to = ::open(path.c_str(), O_WRONLY);
    if (from < 0 || to < 0) std::abort();
    char bytes[65536];
    off_t at = 0;
    for (;;) {
        const auto got = static_cast<ssize_t>(::syscall(SYS_read, from, bytes, sizeof bytes));
        if (got < 0) std::abort();
        if (got == 0) break;
        if (::pwrite(to, bytes, static_cast<size_t>(got), at) != got) std::abort();
        at += got;
    }
    if (::ftruncate(to, at) != 0) std::abort();
    ::syscall(SYS_close, from);
    ::syscall(SYS_close, to);
}

} // namespace

extern "C" int close(int descriptor)
{
    const std::string path = descriptor >= 0 ? change_due(descriptor, "close") : std::string();
    const auto result = static_cast<int>(::syscall(SYS_close, descriptor));
    if (!path.empty()) change_file(path);
    return result;
}

extern "C" ssize_t read(int descriptor, void* buffer, size_t size)
{
    long limit = 0;
    if (descriptor < 0 || descriptor >= most_descriptors || !is_failing_file(descriptor, &limit)) {
        const auto got = static_cast<ssize_t>(::syscall(SYS_read, descriptor, buffer, size));
        if (got > 0 && descriptor >= 0) {
            const std::string path = change_due(descriptor, "read");
            if (!path.empty()) change_file(path);
        }
        return got;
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
