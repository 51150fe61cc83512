// Output file on Linux: open/write/fsync/rename, with an in-place rewrite
// for directories that refuse a new file.
#include "platform/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int attempts_at_a_free_name = 100;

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

// Keeps a copy of the whole old file so that a failed rewrite can put it back.
void save_old_content(output_file* file, const struct stat& status)
{
    file->old_size = static_cast<std::size_t>(status.st_size);
    file->old_content = static_cast<unsigned char*>(std::malloc(file->old_size + 1));
    if (file->old_content == nullptr) return;
    std::size_t have = 0;
    while (have < file->old_size) {
        const ssize_t got = ::pread(file->descriptor, file->old_content + have, file->old_size - have,
                                    static_cast<off_t>(have));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        have += static_cast<std::size_t>(got);
    }
    file->old_saved = true;
}

} // namespace

output_file::~output_file() { abandon_output_file(this); }

bool open_output_file(output_file* file, const char* name)
{
    abandon_output_file(file);
    file->final_path = name;
    // a symbolic link stays a link: its target is what gets replaced
    struct stat status;
    if (::lstat(name, &status) == 0 && S_ISLNK(status.st_mode)) {
        if (char* target = ::realpath(name, nullptr)) {
            file->final_path = target;
            std::free(target);
        }
    }

    const bool exists = ::stat(file->final_path.c_str(), &status) == 0;
    int old_descriptor = -1;
    if (exists) {
        if (S_ISDIR(status.st_mode)) return false;
        // read access too, where it is given, so that an in-place rewrite
        // can put the old content back
        old_descriptor = ::open(file->final_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (old_descriptor < 0) old_descriptor = ::open(file->final_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (old_descriptor < 0) return false;
    }

    for (int attempt = 0; attempt < attempts_at_a_free_name; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld-%d.tmp", static_cast<long>(::getpid()), attempt);
        const std::string candidate = file->final_path + suffix;
        const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            if (exists) {
                if (::geteuid() == 0) (void)::fchown(descriptor, status.st_uid, status.st_gid);
                (void)::fchmod(descriptor, status.st_mode & 07777);
                ::close(old_descriptor);
            }
            file->descriptor = descriptor;
            file->temporary_path = candidate;
            return true;
        }
        if (errno != EEXIST) break;
    }

    // the directory takes no new file: rewrite the old one where it stands
    file->in_place = true;
    if (exists) {
        file->descriptor = old_descriptor;
        ::fcntl(file->descriptor, F_SETFL, 0);
        save_old_content(file, status);
        return true;
    }
    file->descriptor = ::open(file->final_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file->descriptor < 0) {
        file->in_place = false;
        return false;
    }
    file->created = true;
    return true;
}

bool write_output(output_file* file, const void* data, std::size_t size)
{
    if (file->descriptor < 0) return false;
    if (!write_all(file->descriptor, static_cast<const unsigned char*>(data), size, 0, false)) return false;
    file->written += size;
    return true;
}

bool commit_output_file(output_file* file)
{
    if (file->descriptor < 0) return false;
    bool done = true;
    if (file->in_place) done = ::ftruncate(file->descriptor, static_cast<off_t>(file->written)) == 0;
    done = done && ::fsync(file->descriptor) == 0;
    const bool closed = ::close(file->descriptor) == 0;
    file->descriptor = -1;
    done = done && closed;
    if (done && !file->in_place) {
        done = ::rename(file->temporary_path.c_str(), file->final_path.c_str()) == 0;
        // the content is on disk before the rename, so that whatever the
        // disk keeps of the rename, the name holds a whole index, old or new
        if (done) file->temporary_path.clear();
    }
    if (!done) {
        abandon_output_file(file);
        return false;
    }
    std::free(file->old_content);
    file->old_content = nullptr;
    file->old_saved = false;
    file->in_place = false;
    return true;
}

void abandon_output_file(output_file* file)
{
    if (file->in_place) {
        if (file->created) {
            if (file->descriptor >= 0) ::close(file->descriptor);
            ::unlink(file->final_path.c_str());
        } else if (file->old_saved) {
            int descriptor = file->descriptor;
            if (descriptor < 0) descriptor = ::open(file->final_path.c_str(), O_WRONLY | O_CLOEXEC);
            if (descriptor >= 0) {
                write_all(descriptor, file->old_content, file->old_size, 0, true);
                (void)::ftruncate(descriptor, static_cast<off_t>(file->old_size));
                ::fsync(descriptor);
                ::close(descriptor);
            }
        } else if (file->descriptor >= 0) {
            ::close(file->descriptor);
        }
    } else {
        if (file->descriptor >= 0) ::close(file->descriptor);
        if (!file->temporary_path.empty()) ::unlink(file->temporary_path.c_str());
    }
    file->descriptor = -1;
    file->temporary_path.clear();
    file->in_place = false;
    file->created = false;
    std::free(file->old_content);
    file->old_content = nullptr;
    file->old_saved = false;
    file->old_size = 0;
    file->written = 0;
}
