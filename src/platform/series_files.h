// Series files on Linux: the few calls on files and directories that the
// weekly update makes beside reading and writing lists: modification times,
// the old/ subfolder, moves that never replace a file, a second name for a
// file, removal, and the working directory. Prints nothing: a failure comes
// back as false with the system's reason in errno.
#pragma once

// the update's hold on a series folder (folder_lock) is the lock module's
#include "platform/directory_lock.h"

#include <cstdint>
#include <string>
#include <vector>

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

// The working directory (a change of it is the directory search's).
bool working_directory(std::string* path);

// A folder held open, closed when the record goes. The series folder, old/
// and the inbound folder are each opened once, and every rename, link,
// unlink and mkdir in them is done against the descriptor, so that a folder
// swapped for a link while the run works cannot send a file elsewhere.
struct folder_descriptor {
    int descriptor = -1;
    folder_descriptor() = default;
    folder_descriptor(const folder_descriptor&) = delete;
    folder_descriptor& operator=(const folder_descriptor&) = delete;
    ~folder_descriptor();
};

// Opens the folder `path` (relative to the open folder `at`, AT_FDCWD for
// the working directory) with O_DIRECTORY, and with O_NOFOLLOW unless
// `follow_link`. False with the reason in errno.
bool open_folder_at(folder_descriptor* folder, int at, const char* path, bool follow_link);

// Makes the folder `name` in the open folder `at` where nothing holds the
// name, then opens it with O_DIRECTORY|O_NOFOLLOW and makes sure this user
// may make and remove names in it. False with the reason in errno (ENOTDIR
// for a file or a link under the name, EACCES for one closed to the user).
bool make_folder_at(folder_descriptor* folder, int at, const char* name);

// Does anything (a dangling link included) hold `name` in the open folder?
bool name_exists_at(int at, const char* name);

// renameat2 with RENAME_NOREPLACE between two open folders (a link and an
// unlink where the file system has no such rename); EEXIST where `to` is taken.
bool move_without_replacing_at(int from_folder, const char* from, int to_folder, const char* to);

// linkat between two open folders.
bool add_file_name_at(int from_folder, const char* from, int to_folder, const char* to);

// unlinkat in an open folder.
bool remove_file_name_at(int at, const char* name);

// Removes the empty folder `name` of the open folder `at`.
bool remove_empty_folder_at(int at, const char* name);

// The names in the open folder that are regular files themselves (no links),
// in ascending byte order; hidden names left out. False where it cannot be
// listed.
bool list_regular_files_at(int at, std::vector<std::string>* names);

// The modification time of `name` in the open folder, links not followed.
bool file_modification_time_at(int at, const char* name, std::int64_t* nanoseconds);
