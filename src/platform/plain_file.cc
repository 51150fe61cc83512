// Plain files on Linux: open without blocking, insist on a regular file,
// then read with plain read calls.
#include "platform/plain_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

plain_file::~plain_file() { close_plain_file(this); }

bool open_plain_file(plain_file* file, const char* path, int* error)
{
    close_plain_file(file);
    // O_NONBLOCK: an open of a FIFO with no writer would otherwise wait for one
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
    // a regular file never blocks, but plain reads are what the callers expect
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    file->descriptor = descriptor;
    return true;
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
    std::uint64_t size = 0;
    if (plain_file_size(&file, &size, error)) {
        if (size > limit) return whole_file_result::too_large;
        bytes->reserve(static_cast<std::size_t>(size));
    }
    char chunk[65536];
    for (;;) {
        const long got = read_plain_file(&file, chunk, sizeof chunk, error);
        if (got < 0) return whole_file_result::read_failed;
        if (got == 0) return whole_file_result::read;
        // the file may have grown since its size was taken
        if (bytes->size() + static_cast<std::size_t>(got) > limit) return whole_file_result::too_large;
        bytes->append(chunk, static_cast<std::size_t>(got));
    }
}
