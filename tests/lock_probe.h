// Lock probes: folder locks as another process sees them, for the tests of
// the directory lock and of the runs that take it.
#pragma once

#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The folders of `folders` whose lock another process may take now, without
// waiting (a child tries each, and lets it go).
inline std::vector<std::string> folders_free_to_another_process(const std::vector<std::string>& folders)
{
    int answer[2];
    if (::pipe(answer) != 0) return folders;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        for (std::size_t at = 0; at < folders.size(); ++at) {
            const int descriptor = ::open(folders[at].c_str(), O_RDONLY | O_DIRECTORY);
            const char free = descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            if (::write(answer[1], &free, 1) != 1) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(answer[1]);
    std::vector<std::string> free;
    for (std::size_t at = 0; at < folders.size(); ++at) {
        char said = '1';
        if (::read(answer[0], &said, 1) != 1 || said == '1') free.push_back(folders[at]);
    }
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return free;
}

// Can another process take the lock of `directory` now, without waiting?
inline bool another_process_may_lock(const std::string& directory)
{
    return !folders_free_to_another_process({directory}).empty();
}

// How many processes wait for a flock on the file with this inode.
inline int lock_waiters(ino_t inode)
{
    // /proc/locks is made a page at a time, so a line can come twice while
    // locks come and go: the waiters are told apart by their process ids
    std::ifstream locks("/proc/locks");
    std::string line;
    std::set<std::string> waiting;
    const std::string mark = ":" + std::to_string(inode);
    while (std::getline(locks, line)) {
        if (line.find("->") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string previous;
        std::string field;
        while (fields >> field) {
            if (field.size() > mark.size() && field.compare(field.size() - mark.size(), mark.size(), mark) == 0) {
                waiting.insert(previous);
                break;
            }
            previous = field;
        }
    }
    return static_cast<int>(waiting.size());
}

// How many processes wait for a flock on the folder or file at `path`.
inline int lock_waiters(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? lock_waiters(status.st_ino) : 0;
}

// Another process holds the lock of `folder` from construction for
// `microseconds`, then ends; the record waits for its end when it goes.
struct held_by_another_process {
    pid_t holder = -1;

    held_by_another_process(const std::string& folder, unsigned microseconds)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        holder = ::fork();
        if (holder == 0) {
            const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (descriptor < 0 || ::flock(descriptor, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) ::_exit(1);
            ::usleep(microseconds);
            ::_exit(0);
        }
        char byte = 0;
        if (holder < 0 || ::read(ready[0], &byte, 1) != 1) holder = -1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~held_by_another_process()
    {
        int status = 0;
        if (holder > 0) ::waitpid(holder, &status, 0);
    }
    held_by_another_process(const held_by_another_process&) = delete;
    held_by_another_process& operator=(const held_by_another_process&) = delete;
};
