// Directory search on Linux: opendir/readdir, stat to keep regular files,
// and a sort so that every run delivers the same order.
#include "platform/directory_search.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

bool list_ordinary_files(const std::string& directory, std::vector<std::string>* names)
{
    names->clear();
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return false;
    std::string prefix = directory;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        struct stat status;
        const std::string path = prefix + entry->d_name;
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        names->emplace_back(entry->d_name);
    }
    ::closedir(listing);
    std::sort(names->begin(), names->end());
    return true;
}
