// Series files on Linux: stat, mkdir, renameat2 with RENAME_NOREPLACE (a
// hard link and an unlink where the file system has no such rename), link,
// unlink, getcwd.
#include "platform/series_files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool file_modification_time(const char* path, std::int64_t* nanoseconds)
{
    struct stat status {};
    if (::stat(path, &status) != 0) return false;
    *nanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

bool is_plain_directory(const char* path)
{
    struct stat status {};
    return ::lstat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_directory(const char* path)
{
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_symbolic_link(const char* path)
{
    struct stat status {};
    return ::lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

bool path_exists(const char* path)
{
    struct stat status {};
    return ::lstat(path, &status) == 0;
}

bool same_directory(const char* a, const char* b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool ensure_directory(const char* path)
{
    if (::mkdir(path, 0755) != 0 && errno != EEXIST) return false;
    if (is_plain_directory(path)) return true;
    errno = ENOTDIR;
    return false;
}

bool directory_would_take_files(const char* path, const char* parent)
{
    const char* asked = path;
    if (!is_plain_directory(path)) {
        if (path_exists(path)) {
            errno = ENOTDIR;
            return false;
        }
        asked = parent;
    }
    return ::faccessat(AT_FDCWD, asked, W_OK | X_OK, AT_EACCESS) == 0;
}

bool remove_empty_directory(const char* path) { return ::rmdir(path) == 0; }

bool move_without_replacing(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // no such rename on this file system: a second name, then the first goes
    if (::link(from, to) != 0) return false;
    if (::unlink(from) != 0) {
        const int reason = errno;
        ::unlink(to);
        errno = reason;
        return false;
    }
    return true;
}

bool add_file_name(const char* from, const char* to) { return ::link(from, to) == 0; }

bool remove_file_name(const char* path) { return ::unlink(path) == 0; }

bool working_directory(std::string* path)
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return false;
    *path = buffer;
    return true;
}

folder_descriptor::~folder_descriptor()
{
    if (descriptor >= 0) ::close(descriptor);
}

bool open_folder_at(folder_descriptor* folder, int at, const char* path, bool follow_link)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    const int descriptor = ::openat(at, path, flags);
    if (descriptor < 0) {
        if (errno == ELOOP) errno = ENOTDIR;  // a link under the name: no folder of ours
        return false;
    }
    if (folder->descriptor >= 0) ::close(folder->descriptor);
    folder->descriptor = descriptor;
    return true;
}

bool make_folder_at(folder_descriptor* folder, int at, const char* name)
{
    if (::mkdirat(at, name, 0755) != 0 && errno != EEXIST) return false;
    if (!open_folder_at(folder, at, name, false)) return false;
    // found sound: this user may make and remove names in it
    if (::faccessat(folder->descriptor, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        const int reason = errno;
        ::close(folder->descriptor);
        folder->descriptor = -1;
        errno = reason;
        return false;
    }
    return true;
}

bool name_exists_at(int at, const char* name)
{
    struct stat status {};
    return ::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool move_without_replacing_at(int from_folder, const char* from, int to_folder, const char* to)
{
    if (::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::linkat(from_folder, from, to_folder, to, 0) != 0) return false;
    if (::unlinkat(from_folder, from, 0) != 0) {
        const int reason = errno;
        ::unlinkat(to_folder, to, 0);
        errno = reason;
        return false;
    }
    return true;
}

bool add_file_name_at(int from_folder, const char* from, int to_folder, const char* to)
{
    return ::linkat(from_folder, from, to_folder, to, 0) == 0;
}

bool remove_file_name_at(int at, const char* name) { return ::unlinkat(at, name, 0) == 0; }

bool remove_empty_folder_at(int at, const char* name) { return ::unlinkat(at, name, AT_REMOVEDIR) == 0; }

bool list_regular_files_at(int at, std::vector<std::string>* names)
{
    names->clear();
    const int copy = ::fcntl(at, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return false;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        struct stat status {};
        if (::fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
            names->emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    std::sort(names->begin(), names->end());
    return true;
}

bool file_modification_time_at(int at, const char* name, std::int64_t* nanoseconds)
{
    struct stat status {};
    if (::fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    *nanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}
