// Series files on Linux: the few calls on files and directories that the
// weekly update makes beside reading and writing lists: modification times,
// the old/ subfolder, moves that never replace a file, a second name for a
// file, removal, and the working directory. Prints nothing: a failure comes
// back as false with the system's reason in errno.
#pragma once

#include <cstdint>
#include <string>

// The modification time of `path` (links followed) in nanoseconds since
// 1970. False where it cannot be had.
bool file_modification_time(const char* path, std::int64_t* nanoseconds);

// True when `path` names a directory itself (not a link to one).
bool is_plain_directory(const char* path);

// True when `path` names a directory, links followed.
bool is_directory(const char* path);

// True when `path` is a symbolic link (to anything, or dangling).
bool is_symbolic_link(const char* path);

// True when `path` exists in any form (a dangling link included).
bool path_exists(const char* path);

// True when both paths name the same directory (device and inode).
bool same_directory(const char* a, const char* b);

// Makes the directory `path` (mode 0755 before the umask) where nothing of
// that name exists; true when it exists afterwards as a directory itself.
bool ensure_directory(const char* path);

// Could ensure_directory(path) be had, and could this user then make and
// remove names in that directory? Either `path` is a directory itself that
// this user may write and enter, or nothing stands under that name and
// `parent` (the directory that would hold it) may be written and entered.
// Changes nothing; false with the reason in errno (ENOTDIR for a file or a
// link under the name).
bool directory_would_take_files(const char* path, const char* parent);

// Removes a directory that is empty (one that this run made).
bool remove_empty_directory(const char* path);

// Moves `from` to `to`, failing (EEXIST) rather than replace a file that
// already holds the name `to`.
bool move_without_replacing(const char* from, const char* to);

// Gives the file `from` the second name `to` (a hard link); fails where `to`
// exists or the file system has no hard links.
bool add_file_name(const char* from, const char* to);

// Removes one name of a file.
bool remove_file_name(const char* path);

// A hold on a folder that one process at a time can have (flock on the
// folder itself: no file is made), let go when the record goes.
struct folder_lock {
    int descriptor = -1;
    folder_lock() = default;
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;
    ~folder_lock();
};

// Takes the hold without waiting. False (EWOULDBLOCK) where another process
// has it, or where the folder cannot be opened.
bool lock_folder(folder_lock* lock, const char* path);

// The working directory (a change of it is the directory search's).
bool working_directory(std::string* path);
