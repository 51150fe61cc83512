// Plain files on Linux: opens a file for reading only where it is a regular
// file (links to regular files are followed), without ever blocking in the
// open on a named pipe or a device, and reads it as bytes. The one place
// that the readers of whole files (the index, node lists and their diffs,
// archives) go through. Prints nothing: a failure comes back as an errno
// value for the caller's message.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

struct plain_file {
    int descriptor = -1;

    plain_file() = default;
    plain_file(const plain_file&) = delete;
    plain_file& operator=(const plain_file&) = delete;
    ~plain_file();
};

// Opens `path` for reading. False, with the reason in `*error`, when it
// cannot be opened or is no regular file (EISDIR for a directory, EINVAL for
// a device, a pipe or a socket). The file stays open with O_NONBLOCK, so
// that a regular file of the kind /proc holds never blocks a read.
bool open_plain_file(plain_file* file, const char* path, int* error);

// Opens `name` in the open folder `directory` (AT_FDCWD for the current
// one) as open_plain_file does, but never through a symbolic link: a link
// fails with ELOOP. For files that others may have put there.
bool open_plain_file_at(plain_file* file, int directory, const char* name, int* error);

// Is `error`, from open_plain_file, the reason it gives for something that
// is no regular file (a folder, a device, a pipe, a socket)?
inline bool is_no_regular_file_error(int error) { return error == EISDIR || error == EINVAL; }

// Reads up to `size` bytes, retrying an interrupted read: the count read,
// 0 at the end of the file, or -1 with the reason in `*error`.
long read_plain_file(plain_file* file, void* data, std::size_t size, int* error);

// The file's size as the system gives it now.
bool plain_file_size(const plain_file* file, std::uint64_t* size, int* error);

// Closes the file; harmless on a file that is not open.
void close_plain_file(plain_file* file);

// The outcome of reading a whole file.
enum class whole_file_result { read, cannot_open, too_large, read_failed };

// Reads all of `path` into `bytes`, refusing (too_large, before any memory
// is spent on it) a file longer than `limit` bytes. The file is judged by
// fstat on its open descriptor before any read, and never read past the
// size it states then: a file that says it is empty is empty, whatever a
// read of it would give. `*error` holds the system's reason for cannot_open
// and read_failed (ENOMEM where no memory could be had for it).
whole_file_result read_whole_file(const char* path, std::size_t limit, std::string* bytes, int* error);

// The same for `name` in the open folder `directory`, never through a
// symbolic link (open_plain_file_at).
whole_file_result read_whole_file_at(int directory, const char* name, std::size_t limit, std::string* bytes,
                                     int* error);
