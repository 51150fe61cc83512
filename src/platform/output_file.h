// Output file on Linux: the one writer of every file that the programs
// produce; it replaces a file whole. The new content goes to a temporary
// file beside the old one (made with O_EXCL and O_NOFOLLOW, mode 0600, under
// a name nobody can guess), which is flushed, widened to its final
// permission bits, renamed over the old name, and the directory flushed, so
// that a reader sees the old file or the new one and never a mix, and a
// commit that returned true survives a power cut.
//
// The target, where it exists, must be a regular file or a symbolic link
// that is safe to follow (see open_output_file) to a regular file; a link
// stays a link and its target is replaced. Only where the directory refuses
// new files for lack of permission (EACCES, EPERM, EROFS) is the old file
// rewritten in place, after a copy of all of it is taken to put back should
// a write fall short; that mode cannot survive a crash part way.
//
// A run holds the lock of the target's directory for as long as it may
// write there (platform/directory_lock.h). From the first open until the
// commit or the abandon, each open file is in the signal clean-up's registry
// (platform/signal_cleanup.h): a termination signal or an exit removes its
// temporary file, or puts the old content back. Prints nothing.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

struct stat;

// How an open output file reaches the disk; committing and abandoning are one
// switch over it.
enum class output_mode {
    closed,             // nothing open: never opened, committed or abandoned
    replace_by_rename,  // a temporary file beside the target, renamed over it
    rewrite_in_place,   // the old file rewritten where it stands; its old bytes kept to put back
    create_in_place,    // no old file and no temporary one: the target itself is made
};

// The largest old file that a rewrite in place copies to memory, unless the
// caller names its own bound.
constexpr std::size_t default_in_place_limit = std::size_t{16} << 20;

struct output_file {
    output_mode mode = output_mode::closed;
    int descriptor = -1;
    std::string final_path;      // the file that is replaced (a link's target)
    std::string temporary_path;  // replace_by_rename: the file written
    mode_t final_permissions = 0;  // the bits the finished file gets
    bool keep_owner = false;       // the finished file gets the old file's owner (root only)
    uid_t owner = 0;
    gid_t group = 0;
    unsigned char* old_content = nullptr;  // rewrite_in_place: the bytes to put back
    std::size_t old_size = 0;
    std::size_t written = 0;
    std::size_t touched = 0;  // how far a write may have reached: written and the write under way
    output_file* next_open = nullptr;  // the open files that a termination signal cleans up
    pid_t registered_by = 0;           // the process whose exit abandons it

    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();
};

// Makes ready to replace `name`. False, with nothing changed on disk, when
// `name` is not a regular file, nor absent, nor a safe link to a regular
// file (a directory, a device, a named pipe, a dangling link, a loop, a link
// that the kernel's protected-symlinks rule would not follow: one in a
// sticky directory that others may write, owned by neither this user nor the
// directory's owner); when the file exists but may not be written; when it
// exists in a sticky directory that this user may write but owns neither the
// directory nor the file and is not root (nor holds CAP_FOWNER), so that no
// rename could replace it (a link's target: its own directory, where the
// temporary file would go); or when the temporary file cannot be made for
// any reason but a refusal of the directory (a full disk, a quota, an I/O
// error, a name too long, a name taken). Where the directory refuses, the old file is rewritten in place if
// it can be read and written and holds at most `in_place_limit` bytes
// (false otherwise, also when no copy of it fits in memory), or, where there
// is none, the target is created in place. A new file gets read and write
// permission as the umask allows; a replaced one keeps its permission bits.
bool open_output_file(output_file* file, const char* name, std::size_t in_place_limit = default_in_place_limit);

// Writes all `size` bytes; false when a write fails or falls short.
bool write_output(output_file* file, const void* data, std::size_t size);

// Puts the written content in place of the old file and flushes it and the
// directory to disk. False when the flush, the close or the rename fails;
// the old file is then kept as it was, but for a failure to flush the
// directory after the rename, which leaves the new file under the name.
bool commit_output_file(output_file* file);

// Gives up: removes the temporary file, or puts the old content back.
// Harmless after a commit or on a file that was never opened.
void abandon_output_file(output_file* file);

// Removes the temporary files (and links) that writers of `name` leave when
// their runs are killed, beside the file that `name` resolves to: `name`, '.',
// 16 hexadecimal digits, ".tmp", or as earlier versions named them, `name`,
// '.', a process number, '-', an attempt, ".tmp"; not other names that end in
// ".tmp", nor those that an output file of this process has open. For a
// caller that holds the lock. The count removed.
int remove_stale_temporaries(const char* name);

// Removes, in `directory`, the files and links that an output file writing
// a target of that folder leaves when its run is killed (the target's name,
// '.', 16 hexadecimal digits, ".tmp"), for the targets whose names
// `is_target` accepts, but those that an output file of this process has
// open; for a caller that holds the folder's lock. The count removed.
int remove_stale_temporaries_in(const char* directory, bool (*is_target)(const std::string& name, const void* context),
                                const void* context);

// The directory part of `path`, to open: "." when it has none, "/" for a
// file of the root.
std::string output_directory_of(const std::string& path);

// Follows `name` link by link, by open_output_file's rules, to the file that
// a write replaces. True with that path in `*path` and its status, and with
// `*exists` false where nothing stands under `name` itself; false (errno
// says why) for a dangling link, a loop, an unsafe link, or anything that is
// no regular file. The lock resolves a target's directory by it.
bool resolve_output_target(const char* name, std::string* path, bool* exists, struct stat* status);

// Undoes what the open file has done to the disk, by its mode (its
// temporary file removed, the old content put back, a file it created
// removed); async-signal-safe, for the signal clean-up's handler.
void undo_output_on_disk(const output_file* file);
