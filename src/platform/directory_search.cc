// Directory search on Linux: opendir/readdir and a sort, once per directory
// and run; a stat only for the names that the caller asks about.
#include "platform/directory_search.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void list_directory(directory_listing* listing)
{
    listing->names.clear();
    DIR* directory = ::opendir(listing->directory.empty() ? "." : listing->directory.c_str());
    listing->listed = directory != nullptr;
    if (directory == nullptr) return;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') listing->names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    std::sort(listing->names.begin(), listing->names.end());
}

} // namespace

const std::vector<std::string>* directory_names_of(directory_listings* known, const std::string& directory,
                                                   directory_listing* scratch)
{
    directory_listing* listing = scratch;
    if (known != nullptr) {
        for (directory_listing& kept : known->listings) {
            if (kept.directory == directory) return kept.listed ? &kept.names : nullptr;
        }
        known->listings.emplace_back();
        listing = &known->listings.back();
    }
    listing->directory = directory;
    list_directory(listing);
    return listing->listed ? &listing->names : nullptr;
}

bool is_ordinary_file(const std::string& directory, const std::string& name)
{
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool list_ordinary_files(const std::string& directory, std::vector<std::string>* names)
{
    names->clear();
    directory_listing listing;
    const std::vector<std::string>* listed = directory_names_of(nullptr, directory, &listing);
    if (listed == nullptr) return false;
    for (const std::string& name : *listed) {
        if (is_ordinary_file(directory, name)) names->push_back(name);
    }
    return true;
}

bool change_directory(const char* path) { return ::chdir(path) == 0; }
