// DOS text files on Linux: CR LF to newline, Ctrl-Z as the end of the text,
// read through one buffer per open file with plain read calls.
#include "platform/dos_text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned char ctrl_z = 0x1A;

// Refills the buffer: 1 when it holds a byte again, 0 when the text has
// ended, -1 when a read failed. A buffer that holds a Ctrl-Z ends just
// before it.
int refill(text_file* file)
{
    if (file->text_ends) return 0;
    for (;;) {
        const ssize_t got = ::read(file->descriptor, file->buffer, sizeof file->buffer);
        if (got > 0) {
            file->position = 0;
            file->filled = static_cast<std::size_t>(got);
            if (const void* end = std::memchr(file->buffer, ctrl_z, file->filled)) {
                file->filled = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - file->buffer);
                file->text_ends = true;
                if (file->filled == 0) return 0;
            }
            return 1;
        }
        if (got == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Is there a byte at `position`? As refill says.
inline int ensure_byte(text_file* file) { return file->position < file->filled ? 1 : refill(file); }

// The first byte in [start, start + length) that a line cannot simply take
// over (a newline or a CR), or start + length. The buffer holds no Ctrl-Z.
const unsigned char* first_special(const unsigned char* start, std::size_t length)
{
    if (const void* newline = std::memchr(start, '\n', length)) {
        length = static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - start);
    }
    if (const void* cr = std::memchr(start, '\r', length)) {
        length = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - start);
    }
    return start + length;
}

} // namespace

text_file::~text_file() { close_text_file(this); }

bool open_text_file(text_file* file, const char* path)
{
    close_text_file(file);
    file->at_end = false;
    file->failed = false;
    file->text_ends = false;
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
    const std::size_t room = size - 1;
    std::size_t stored = 0;
    while (stored < room) {
        const int available = ensure_byte(file);
        if (available < 0) {
            file->failed = true;
            return false;
        }
        if (available == 0) {
            file->at_end = true;
            break;
        }
        // take over the plain run of bytes in one copy
        const unsigned char* start = file->buffer + file->position;
        const std::size_t span = std::min(file->filled - file->position, room - stored);
        const unsigned char* stop = first_special(start, span);
        const std::size_t plain = static_cast<std::size_t>(stop - start);
        std::memcpy(line + stored, start, plain);
        stored += plain;
        file->position += plain;
        if (plain == span) continue;

        const unsigned char c = *stop;
        ++file->position;
        if (c == '\r') {
            // a CR counts as a newline only when an LF follows it
            const int next = ensure_byte(file);
            if (next < 0) {
                file->failed = true;
                return false;
            }
            if (next == 0 || file->buffer[file->position] != '\n') {
                line[stored++] = '\r';
                continue;
            }
            ++file->position;
        }
        line[stored++] = '\n';
        break;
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
