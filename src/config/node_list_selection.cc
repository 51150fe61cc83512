// Node list file selection: the directory's names, listed once per run,
// filtered by base name, '.', three digits; the members that would win are
// then looked at on disk.
#include "config/node_list_selection.h"

#include "platform/directory_search.h"
#include "talvern/shared.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t extension_length = 3;

// Where the base name starts: after a drive ("C:") and after the last
// backslash or slash.
std::size_t base_name_start(const char* name)
{
    std::size_t start = (name[0] != '\0' && name[1] == ':') ? 2 : 0;
    for (std::size_t i = start; name[i] != '\0'; ++i) {
        if (name[i] == '\\' || name[i] == '/') start = i + 1;
    }
    return start;
}

// Is `file` base + '.' + three digits? Yes when the base matches without
// regard to case.
bool is_numbered_member(const std::string& file, const char* base, std::size_t base_length)
{
    if (file.size() != base_length + 1 + extension_length) return false;
    if (!ascii_equal_blind(file.c_str(), base, base_length) || file[base_length] != '.') return false;
    for (std::size_t i = base_length + 1; i < file.size(); ++i) {
        if (!is_decimal_digit(file[i])) return false;
    }
    return true;
}

} // namespace

void list_series_members(const char* name, std::vector<std::string>* paths, directory_listings* known)
{
    paths->clear();
    const std::size_t base_start = base_name_start(name);
    const char* base = name + base_start;
    const std::size_t base_length = std::strlen(base);
    const std::string directory(name, base_start);

    directory_listing scratch;
    const std::vector<std::string>* files = directory_names_of(known, directory, &scratch);
    if (files == nullptr) return;
    for (const std::string& file : *files) {
        if (is_numbered_member(file, base, base_length) && is_ordinary_file(directory, file)) {
            paths->push_back(directory + file);
        }
    }
}

void select_node_list_file(const char* name, char* path, std::size_t path_size, directory_listings* known)
{
    const std::size_t base_start = base_name_start(name);
    const char* base = name + base_start;
    const std::size_t base_length = std::strlen(base);
    const std::string directory(name, base_start);

    directory_listing scratch;
    const std::vector<std::string>* files = directory_names_of(known, directory, &scratch);
    const std::string* best = nullptr;
    if (files != nullptr) {
        for (const std::string& file : *files) {
            // the name first; the disk only for a member that would win
            if (!is_numbered_member(file, base, base_length)) continue;
            if (best != nullptr && file.compare(base_length + 1, extension_length, *best, base_length + 1,
                                                extension_length) <= 0) {
                continue;
            }
            if (is_ordinary_file(directory, file)) best = &file;
        }
    }
    if (best == nullptr) {
        std::snprintf(path, path_size, "%s", name);
    } else {
        std::snprintf(path, path_size, "%s%s", directory.c_str(), best->c_str());
    }
}

void resolve_node_list_name(const char* list, char* path, std::size_t path_size, directory_listings* known)
{
    if (std::strchr(list, '.') == nullptr) {
        select_node_list_file(list, path, path_size, known);
    } else {
        std::snprintf(path, path_size, "%s", list);
    }
}
