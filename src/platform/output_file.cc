// Output file on Linux: the target resolved link by link, a temporary file
// with a random name, fsync, rename and a flush of the directory; the
// rewrite in place where the directory refuses; the removal of stale
// temporaries. The open files are kept in the signal clean-up's registry.
#include "platform/output_file.h"

#include "platform/signal_cleanup.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int attempts_at_a_free_name = 16;  // a taken random name is a planted one
constexpr int most_links_followed = 40;      // as the kernel counts them
constexpr const char* temporary_suffix = ".tmp";

// The directory part of `path`: "." when it has none.
std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Would the kernel's protected-symlinks rule follow the link at `path`? Not
// where it lies in a sticky directory that everyone may write, unless this
// user or the directory's owner owns it.
bool safe_to_follow(const std::string& path, const struct stat& link)
{
    struct stat directory;
    if (::stat(directory_of(path).c_str(), &directory) != 0) return false;
    const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == directory.st_uid;
}

// Follows `name` link by link to the file that a write replaces. True with
// that path in `*path`, and with `*exists` false where nothing stands under
// `name` itself; false for a dangling link, a loop, an unsafe link, or
// anything that is no regular file.
bool resolve_target(const char* name, std::string* path, bool* exists, struct stat* status)
{
    *path = name;
    for (int links = 0;; ++links) {
        if (::lstat(path->c_str(), status) != 0) {
            *exists = false;
            return errno == ENOENT && links == 0;
        }
        *exists = true;
        if (S_ISREG(status->st_mode)) return true;
        // errno says why, for a caller that reports it
        if (!S_ISLNK(status->st_mode)) {
            errno = S_ISDIR(status->st_mode) ? EISDIR : EINVAL;  // a folder, a device, a pipe, a socket
            return false;
        }
        if (links == most_links_followed) {
            errno = ELOOP;
            return false;
        }
        if (!safe_to_follow(*path, *status)) {
            errno = EACCES;  // as the kernel's protected-symlinks rule refuses it
            return false;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path->c_str(), target, sizeof target - 1);
        if (length <= 0) return false;
        target[length] = '\0';
        if (target[0] == '/' || path->find('/') == std::string::npos) {
            *path = target;
        } else {
            *path = directory_of(*path) + "/" + target;
        }
    }
}

// Does this process hold CAP_FOWNER in its effective set, which lifts the
// sticky bit's restriction on renames?
bool holds_file_owner_capability()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// Would a rename over the existing file at `path` be refused by the sticky
// bit of its directory, where the temporary file would be made? The sticky
// bit lets only the file's owner, the directory's owner and root (or a
// holder of CAP_FOWNER) replace or remove the file. A directory that this
// user may not write is not asked: no temporary file is made in it, and the
// old file is rewritten in place instead.
bool sticky_directory_forbids_rename(const std::string& path, const struct stat& target)
{
    const std::string directory_path = directory_of(path);
    struct stat directory;
    if (::stat(directory_path.c_str(), &directory) != 0 || (directory.st_mode & S_ISVTX) == 0) return false;
    if (::faccessat(AT_FDCWD, directory_path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    const uid_t user = ::geteuid();
    if (user == 0 || user == target.st_uid || user == directory.st_uid) return false;
    return !holds_file_owner_capability();
}

// 16 hexadecimal digits that no other process can foresee.
std::string random_digits()
{
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // no random source: the clock, the process and the stack still differ between runs
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mixed = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                                   static_cast<unsigned long long>(now.tv_sec) << 20 ^
                                   static_cast<unsigned long long>(::getpid()) << 40 ^
                                   reinterpret_cast<std::uintptr_t>(&now);
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(mixed);
            mixed = mixed >> 8 | mixed << 56;
        }
    }
    char digits[17];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(digits + 2 * i, 3, "%02x", bytes[i]);
    return digits;
}

bool write_all(int descriptor, const unsigned char* data, std::size_t size, off_t offset, bool at_offset)
{
    while (size > 0) {
        const ssize_t put = at_offset ? ::pwrite(descriptor, data, size, offset) : ::write(descriptor, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
        offset += put;
    }
    return true;
}

// Puts the saved old bytes back where the rewrite began; async-signal-safe.
void put_old_content_back(const output_file* file)
{
    int descriptor = file->descriptor;
    if (descriptor < 0) descriptor = ::open(file->final_path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return;
    // only the bytes that a write may have reached changed
    const std::size_t changed = file->touched < file->old_size ? file->touched : file->old_size;
    write_all(descriptor, file->old_content, changed, 0, true);
    if (::ftruncate(descriptor, static_cast<off_t>(file->old_size)) != 0) {
        // nothing more can be done here: the old bytes are back
    }
    ::fsync(descriptor);
    if (descriptor != file->descriptor) ::close(descriptor);
}

// Undoes what the open file has done to the disk, by its mode; uses only
// async-signal-safe calls, so that the signal handler shares it.
void undo_on_disk(const output_file* file)
{
    switch (file->mode) {
    case output_mode::replace_by_rename:
        if (file->descriptor >= 0) ::close(file->descriptor);
        ::unlink(file->temporary_path.c_str());
        break;
    case output_mode::rewrite_in_place:
        put_old_content_back(file);
        if (file->descriptor >= 0) ::close(file->descriptor);
        break;
    case output_mode::create_in_place:
        if (file->descriptor >= 0) ::close(file->descriptor);
        ::unlink(file->final_path.c_str());
        break;
    case output_mode::closed:
        break;
    }
}

// Keeps a copy of the whole old file, read through `descriptor`, so that a
// failed rewrite can put it back. False where it cannot be read whole or
// holds more than `limit` bytes.
bool save_old_content(output_file* file, int descriptor, std::size_t limit)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (static_cast<unsigned long long>(status.st_size) > limit) return false;
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    auto* copy = static_cast<unsigned char*>(std::malloc(size + 1));
    if (copy == nullptr) return false;
    std::size_t have = 0;
    for (;;) {
        // one byte more than the size, to see a file that grew since
        const ssize_t got = ::pread(descriptor, copy + have, size + 1 - have, static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || have + static_cast<std::size_t>(got) > size) {
            std::free(copy);
            return false;
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    file->old_content = copy;
    file->old_size = have;
    return true;
}

// The directory refuses new files: rewrite the old file where it stands, or
// create the target itself where there is none.
bool open_in_place(output_file* file, bool exists, std::size_t in_place_limit, mode_t new_permissions)
{
    const char* path = file->final_path.c_str();
    if (!exists) {
        termination_signals_blocked blocked;
        const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) return false;
        file->descriptor = descriptor;
        file->final_permissions = new_permissions;
        register_open_file(file, output_mode::create_in_place);
        return true;
    }
    // read access too: there must be a copy to put back
    const int descriptor = ::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return false;
    if (!save_old_content(file, descriptor, in_place_limit)) {
        ::close(descriptor);
        return false;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    termination_signals_blocked blocked;
    file->descriptor = descriptor;
    register_open_file(file, output_mode::rewrite_in_place);
    return true;
}

// Flushes the directory that holds `path`, so that a rename or a new name in
// it is on disk.
bool flush_directory_of(const std::string& path)
{
    const int descriptor = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        // a directory that may not be read: flush everything instead
        ::sync();
        return true;
    }
    // a file system that cannot flush a directory says so with EINVAL
    const bool flushed = ::fsync(descriptor) == 0 || errno == EINVAL;
    ::close(descriptor);
    return flushed;
}

// The temporary file gets its final owner and permission bits, now that it
// is complete.
bool widen_temporary(const output_file* file)
{
    if (file->keep_owner && ::fchown(file->descriptor, file->owner, file->group) != 0) return false;
    return ::fchmod(file->descriptor, file->final_permissions) == 0;
}

} // namespace

std::string output_directory_of(const std::string& path) { return directory_of(path); }

bool resolve_output_target(const char* name, std::string* path, bool* exists, struct stat* status)
{
    return resolve_target(name, path, exists, status);
}

void undo_output_on_disk(const output_file* file) { undo_on_disk(file); }

output_file::~output_file() { abandon_output_file(this); }

bool open_output_file(output_file* file, const char* name, std::size_t in_place_limit)
{
    abandon_output_file(file);
    catch_termination_signals();
    ignore_file_size_signal();
    bool exists = false;
    struct stat status;
    if (!resolve_target(name, &file->final_path, &exists, &status)) return false;
    // an index that may not be written is refused, whether or not the
    // directory would let it be replaced
    if (exists && ::faccessat(AT_FDCWD, file->final_path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    // nor can an index be replaced whose sticky directory would refuse the
    // rename; it is refused now rather than after the temporary file is
    // written, and never rewritten in place instead
    if (exists && sticky_directory_forbids_rename(file->final_path, status)) return false;

    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t new_permissions = 0666 & ~mask;
    file->final_permissions = exists ? (status.st_mode & 07777) : new_permissions;
    file->keep_owner = exists && ::geteuid() == 0;
    file->owner = status.st_uid;
    file->group = status.st_gid;

    int refusal = 0;
    for (int attempt = 0; attempt < attempts_at_a_free_name; ++attempt) {
        const std::string candidate = file->final_path + "." + random_digits() + temporary_suffix;
        termination_signals_blocked blocked;
        const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            file->descriptor = descriptor;
            file->temporary_path = candidate;
            register_open_file(file, output_mode::replace_by_rename);
            return true;
        }
        refusal = errno;
        if (refusal != EEXIST) break;
    }
    // only a directory that refuses new files is a reason to write in place;
    // a full disk, an I/O error or a taken name must not bring the old file
    // into danger
    if (refusal != EACCES && refusal != EPERM && refusal != EROFS) return false;
    return open_in_place(file, exists, in_place_limit, new_permissions);
}

bool write_output(output_file* file, const void* data, std::size_t size)
{
    if (file->descriptor < 0) return false;
    file->touched = file->written + size;
    if (!write_all(file->descriptor, static_cast<const unsigned char*>(data), size, 0, false)) return false;
    file->written += size;
    return true;
}

bool commit_output_file(output_file* file)
{
    if (file->descriptor < 0) return false;
    bool done = false;
    switch (file->mode) {
    case output_mode::replace_by_rename:
        done = widen_temporary(file) && ::fsync(file->descriptor) == 0;
        break;
    case output_mode::rewrite_in_place:
        done = ::ftruncate(file->descriptor, static_cast<off_t>(file->written)) == 0 && ::fsync(file->descriptor) == 0;
        break;
    case output_mode::create_in_place:
        done = ::fchmod(file->descriptor, file->final_permissions) == 0 && ::fsync(file->descriptor) == 0;
        break;
    case output_mode::closed:
        return false;
    }
    if (done) {
        termination_signals_blocked blocked;
        done = ::close(file->descriptor) == 0;
        file->descriptor = -1;
        // the content is on disk before the rename, so that whatever the
        // disk keeps of the rename, the name holds a whole file, old or new
        if (done && file->mode == output_mode::replace_by_rename) {
            done = ::rename(file->temporary_path.c_str(), file->final_path.c_str()) == 0;
        }
        if (done) {
            const output_mode mode = file->mode;
            unregister_open_file(file);
            if (mode != output_mode::rewrite_in_place) done = flush_directory_of(file->final_path);
        }
    }
    if (file->mode != output_mode::closed) {
        abandon_output_file(file);
        return false;
    }
    abandon_output_file(file);  // the record only: nothing is open any more
    return done;
}

void abandon_output_file(output_file* file)
{
    {
        termination_signals_blocked blocked;
        undo_on_disk(file);
        unregister_open_file(file);
    }
    file->descriptor = -1;
    file->temporary_path.clear();
    std::free(file->old_content);
    file->old_content = nullptr;
    file->old_size = 0;
    file->written = 0;
    file->touched = 0;
}

namespace {

// Is `entry` the temporary name of a target, as open_output_file makes it
// (target, '.', 16 hexadecimal digits, the suffix)? Sets `*target`.
bool is_temporary_name(const std::string& entry, std::string* target)
{
    const std::size_t suffix = std::strlen(temporary_suffix);
    const std::size_t tail = 1 + 16 + suffix;
    if (entry.size() <= tail || entry.compare(entry.size() - suffix, suffix, temporary_suffix) != 0) return false;
    const std::size_t dot = entry.size() - tail;
    if (entry[dot] != '.') return false;
    for (std::size_t i = dot + 1; i < dot + 17; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
    }
    target->assign(entry, 0, dot);
    return true;
}

// Is `entry` the temporary name that earlier versions gave a writer of
// `target` (target, '.', a process number, '-', an attempt, the suffix)?
bool is_earlier_temporary_name(const std::string& entry, const std::string& target)
{
    const std::size_t suffix = std::strlen(temporary_suffix);
    if (entry.size() <= target.size() + 1 + suffix || entry.compare(0, target.size(), target) != 0 ||
        entry[target.size()] != '.' || entry.compare(entry.size() - suffix, suffix, temporary_suffix) != 0) {
        return false;
    }
    const std::string middle = entry.substr(target.size() + 1, entry.size() - target.size() - 1 - suffix);
    const std::size_t dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == middle.size()) return false;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i != dash && !std::isdigit(static_cast<unsigned char>(middle[i]))) return false;
    }
    return true;
}

// `folder` without the slashes that may end it ("lists/" is "lists"; no
// folder at all is ".").
std::string without_final_slashes(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder.empty() ? std::string(".") : folder;
}

// Removes the files and links in `folder` whose names `is_stale` accepts,
// but those that an output file of this process has open. The count
// removed.
template <typename Stale>
int remove_stale_in(const std::string& given_folder, Stale is_stale)
{
    const std::string folder = without_final_slashes(given_folder);
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string entry_name = entry->d_name;
        if (!is_stale(entry_name) || is_registered_temporary(folder, entry_name)) continue;
        struct stat entry_status;
        if (::fstatat(dirfd(listing), entry->d_name, &entry_status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(entry_status.st_mode) && !S_ISLNK(entry_status.st_mode)) continue;
        if (::unlinkat(dirfd(listing), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace

int remove_stale_temporaries_in(const char* directory, bool (*is_target)(const std::string& name, const void* context),
                                const void* context)
{
    const std::string folder = directory == nullptr ? std::string() : std::string(directory);
    return remove_stale_in(folder, [&](const std::string& entry) {
        std::string target;
        return is_temporary_name(entry, &target) && is_target(target, context);
    });
}

int remove_stale_temporaries(const char* name)
{
    std::string path;
    bool exists = false;
    struct stat status;
    if (!resolve_target(name, &path, &exists, &status)) path = name;
    // only the names that a writer of this target makes: the target's name,
    // a dot, the random digits (or, from earlier versions, a process number,
    // '-' and an attempt) and the suffix; a file of the user's that merely
    // looks alike (TALVERN.NOD.old.tmp) stays
    const std::string base = base_of(path);
    return remove_stale_in(directory_of(path), [&](const std::string& entry) {
        std::string target;
        if (is_temporary_name(entry, &target)) return target == base;
        return is_earlier_temporary_name(entry, base);
    });
}
