// Plain files on Linux: open without blocking, insist on a regular file,
// then read with plain read calls.
#include "platform/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

plain_file::~plain_file() { close_plain_file(this); }

namespace {

bool open_plain_file_with(plain_file* file, int directory, const char* path, int extra_flags, int* error)
{
    close_plain_file(file);
    // O_NONBLOCK: an open of a FIFO with no writer would otherwise wait for
    // one, and a read of a file such as /proc/kmsg for a message
    const int descriptor = ::openat(directory, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extra_flags);
    if (descriptor < 0) {
        *error = errno;
        return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        *error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(descriptor);
        return false;
    }
    file->descriptor = descriptor;
    return true;
}

whole_file_result read_whole_open_file(plain_file* file, std::size_t limit, std::string* bytes, int* error)
{
    std::uint64_t size = 0;
    if (!plain_file_size(file, &size, error)) return whole_file_result::read_failed;
    if (size > limit) return whole_file_result::too_large;
    // never past the size stated: a file that grows, or one of /proc that
    // states 0 and would block or never end, is read as it was judged
    try {
        bytes->resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        *error = ENOMEM;
        return whole_file_result::read_failed;
    }
    std::size_t have = 0;
    while (have < bytes->size()) {
        const long got = read_plain_file(file, bytes->data() + have, bytes->size() - have, error);
        if (got < 0) {
            bytes->clear();
            return whole_file_result::read_failed;
        }
        if (got == 0) break;  // it shrank: what is there
        have += static_cast<std::size_t>(got);
    }
    bytes->resize(have);
    return whole_file_result::read;
}

}  // namespace

bool open_plain_file(plain_file* file, const char* path, int* error)
{
    return open_plain_file_with(file, AT_FDCWD, path, 0, error);
}

bool open_plain_file_at(plain_file* file, int directory, const char* name, int* error)
{
    return open_plain_file_with(file, directory, name, O_NOFOLLOW, error);
}

long read_plain_file(plain_file* file, void* data, std::size_t size, int* error)
{
    for (;;) {
        const ssize_t got = ::read(file->descriptor, data, size);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) {
            *error = errno;
            return -1;
        }
    }
}

bool plain_file_size(const plain_file* file, std::uint64_t* size, int* error)
{
    struct stat status {};
    if (::fstat(file->descriptor, &status) != 0) {
        *error = errno;
        return false;
    }
    *size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

void close_plain_file(plain_file* file)
{
    if (file->descriptor >= 0) ::close(file->descriptor);
    file->descriptor = -1;
}

whole_file_result read_whole_file(const char* path, std::size_t limit, std::string* bytes, int* error)
{
    bytes->clear();
    *error = 0;
    plain_file file;
    if (!open_plain_file(&file, path, error)) return whole_file_result::cannot_open;
    return read_whole_open_file(&file, limit, bytes, error);
}

whole_file_result read_whole_file_at(int directory, const char* name, std::size_t limit, std::string* bytes, int* error)
{
    bytes->clear();
    *error = 0;
    plain_file file;
    if (!open_plain_file_at(&file, directory, name, error)) return whole_file_result::cannot_open;
    return read_whole_open_file(&file, limit, bytes, error);
}
