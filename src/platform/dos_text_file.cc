// DOS text files on Linux: CR LF to newline, Ctrl-Z as the end of the text,
// read in large blocks with plain read calls; lines handed out in place.
#include "platform/dos_text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned char ctrl_z = 0x1A;

// Reads the next block: the bytes not yet handed out move down to just
// before the block's place, so a line that the last block cut keeps its
// start. 1 when bytes were added, 0 when the text has ended, -1 when a read
// failed. A block that holds a Ctrl-Z ends just before it.
int refill(text_file* file)
{
    if (file->text_ends) return 0;
    const std::size_t left = file->filled - file->position;
    unsigned char* block = file->buffer + text_file_carry_size;
    std::memmove(block - left, file->buffer + file->position, left);
    file->position = text_file_carry_size - left;
    file->filled = text_file_carry_size;
    file->newline_at = 0;  // to be sought again
    file->scanned_at = no_scan;
    for (;;) {
        const ssize_t got = ::read(file->descriptor, block, text_file_buffer_size);
        if (got > 0) {
            std::size_t size = static_cast<std::size_t>(got);
            if (const void* end = std::memchr(block, ctrl_z, size)) {
                size = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - block);
                file->text_ends = true;
            }
            file->filled = text_file_carry_size + size;
            if (file->watch_block != nullptr && size > 0) file->watch_block(file->watcher, block, size);
            return size > 0 ? 1 : 0;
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
    file->text_ends = false;
    file->position = text_file_carry_size;
    file->filled = text_file_carry_size;
    file->newline_at = 0;
    file->scanned_at = no_scan;
    file->holding = false;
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
    if (refill(file) < 0) {
        close_text_file(file);
        return false;
    }
    return true;
}

namespace {

// Hands out the `length` characters at `start` as a line, with a
// terminator after them.
inline void hand_out(file_line* line, unsigned char* start, std::size_t length, bool newline)
{
    start[length] = '\0';
    *line = file_line{reinterpret_cast<const char*>(start), length, newline};
}

} // namespace

bool next_text_line(text_file* file, file_line* line, std::size_t longest)
{
    if (file->holding) {
        file->buffer[file->held_at] = file->held;
        file->holding = false;
    }
    file->scanned_at = no_scan;  // the line moves the place on
    if (file->at_end || file->failed) return false;
    for (;;) {
        const std::size_t position = file->position;
        unsigned char* start = file->buffer + position;
        const std::size_t available = file->filled - position;
        if (file->newline_at < position) {
            const void* found = std::memchr(start, '\n', available);
            file->newline_at = found != nullptr
                                   ? static_cast<std::size_t>(static_cast<const unsigned char*>(found) - file->buffer)
                                   : file->filled;
        }
        // a newline within longest + 1 bytes decides the line: a CR LF
        // there counts as one character
        const std::size_t end = file->newline_at - position;
        if (end < available && end <= longest) {
            const std::size_t length = (end > 0 && start[end - 1] == '\r') ? end - 1 : end;
            if (length < longest) {
                // the CR and the LF are passed over, so the terminator may
                // cover them
                hand_out(line, start, length, true);
                file->position = position + end + 1;
                return true;
            }
            // the newline does not fit: the line is cut, and the newline
            // arrives as a line of its own
        }
        // no newline decides it: longest characters make a line, unless the
        // last of them is a CR that an LF beyond them may follow
        if (available > longest || (available == longest && start[longest - 1] != '\r')) {
            file->held_at = position + longest;
            file->held = file->buffer[file->held_at];
            file->holding = true;
            hand_out(line, start, longest, false);
            file->position = position + longest;
            return true;
        }
        const int more = refill(file);
        if (more < 0) {
            file->failed = true;
            return false;
        }
        if (more == 0) {
            // the text has ended: what is left is its last line
            file->at_end = true;
            const std::size_t left = file->filled - file->position;
            if (left == 0) return false;
            hand_out(line, file->buffer + file->position, left, false);
            file->position += left;
            return true;
        }
    }
}

bool read_text_line(text_file* file, char* line, std::size_t size)
{
    if (file->at_end || file->failed || size < 2) return false;
    const std::size_t room = size - 1;
    std::size_t stored = 0;
    while (stored < room) {
        file_line part;
        if (!next_text_line(file, &part, std::min(longest_text_line, room - stored))) {
            if (file->failed) return false;
            break;
        }
        std::memcpy(line + stored, part.text, part.length);
        stored += part.length;
        if (part.newline) {
            line[stored++] = '\n';
            break;
        }
        if (file->at_end) break;
    }
    line[stored] = '\0';
    return stored > 0;
}

bool pass_over_text(text_file* file)
{
    file->holding = false;  // the held byte's line is done with
    if (file->failed) return false;
    while (!file->at_end) {
        file->position = file->filled;
        const int more = refill(file);
        if (more < 0) {
            file->failed = true;
            return false;
        }
        if (more == 0) file->at_end = true;
    }
    return true;
}

void close_text_file(text_file* file)
{
    if (file->descriptor >= 0) {
        ::close(file->descriptor);
        file->descriptor = -1;
    }
}
