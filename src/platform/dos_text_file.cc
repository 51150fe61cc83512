// DOS text files on Linux: CR LF to newline, Ctrl-Z as the end of the text,
// read through one buffer per open file with plain read calls.
#include "platform/dos_text_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned char ctrl_z = 0x1A;

// Is there a byte at `position`? 1 yes, 0 the file has ended, -1 a read failed.
int ensure_byte(text_file* file)
{
    if (file->position < file->filled) return 1;
    for (;;) {
        const ssize_t got = ::read(file->descriptor, file->buffer, sizeof file->buffer);
        if (got > 0) {
            file->position = 0;
            file->filled = static_cast<std::size_t>(got);
            return 1;
        }
        if (got == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

} // namespace

text_file::~text_file() { close_text_file(this); }

bool open_text_file(text_file* file, const char* path)
{
    close_text_file(file);
    file->at_end = false;
    file->failed = false;
    file->position = 0;
    file->filled = 0;
    // O_NONBLOCK: opening a pipe that no one writes to must not wait; on a
    // regular file it changes nothing
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    // only a regular file has an end: a device such as /dev/zero or a pipe
    // could keep the run reading or waiting for ever
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return false;
    }
    file->descriptor = descriptor;
    // a file whose very first read fails cannot be read at all
    if (ensure_byte(file) < 0) {
        close_text_file(file);
        return false;
    }
    return true;
}

bool read_text_line(text_file* file, char* line, std::size_t size)
{
    if (file->at_end || file->failed || size < 2) return false;
    std::size_t stored = 0;
    while (stored + 1 < size) {
        const int available = ensure_byte(file);
        if (available < 0) {
            file->failed = true;
            return false;
        }
        if (available == 0) {
            file->at_end = true;
            break;
        }
        unsigned char c = file->buffer[file->position++];
        if (c == ctrl_z) {
            file->at_end = true;
            break;
        }
        if (c == '\r') {
            // a CR counts as a newline only when an LF follows it
            const int next = ensure_byte(file);
            if (next < 0) {
                file->failed = true;
                return false;
            }
            if (next > 0 && file->buffer[file->position] == '\n') {
                ++file->position;
                c = '\n';
            }
        }
        line[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line[stored] = '\0';
    return stored > 0;
}

void close_text_file(text_file* file)
{
    if (file->descriptor >= 0) {
        ::close(file->descriptor);
        file->descriptor = -1;
    }
}
