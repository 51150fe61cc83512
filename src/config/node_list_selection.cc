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

} // namespace

std::size_t series_base_start(const char* name)
{
    // on Linux only '/' divides a path: a drive ("C:") or a backslash is
    // part of a file's name, so the folder listed is the one the chosen
    // path opens in
    std::size_t start = 0;
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
        if (name[i] == '/') start = i + 1;
    }
    return start;
}

bool is_series_member(const std::string& file, const char* base, std::size_t base_length)
{
    if (file.size() != base_length + 1 + extension_length) return false;
    if (!ascii_equal_blind(file.c_str(), base, base_length) || file[base_length] != '.') return false;
    for (std::size_t i = base_length + 1; i < file.size(); ++i) {
        if (!is_decimal_digit(file[i])) return false;
    }
    return true;
}

namespace {

// A series as its name gives it: the directory part (with its separator)
// and the base name after it.
struct series_parts {
    std::string directory;
    const char* base;
    std::size_t base_length;
};

series_parts split_series(const char* name)
{
    const std::size_t base_start = series_base_start(name);
    return series_parts{std::string(name, base_start), name + base_start, std::strlen(name + base_start)};
}

} // namespace

void list_series_members(const char* name, std::vector<std::string>* paths, directory_listings* known)
{
    paths->clear();
    const series_parts series = split_series(name);
    directory_listing scratch;
    const std::vector<std::string>* files = directory_names_of(known, series.directory, &scratch);
    if (files == nullptr) return;
    for (const std::string& file : *files) {
        if (is_series_member(file, series.base, series.base_length) && is_ordinary_file(series.directory, file)) {
            paths->push_back(series.directory + file);
        }
    }
}

void select_node_list_file(const char* name, char* path, std::size_t path_size, directory_listings* known)
{
    const series_parts series = split_series(name);
    directory_listing scratch;
    const std::vector<std::string>* files = directory_names_of(known, series.directory, &scratch);
    const std::string* best = nullptr;
    if (files != nullptr) {
        const std::size_t digits_at = series.base_length + 1;
        for (const std::string& file : *files) {
            // the name first; the disk only for a member that would win
            if (!is_series_member(file, series.base, series.base_length)) continue;
            if (best != nullptr && file.compare(digits_at, extension_length, *best, digits_at, extension_length) <= 0) {
                continue;
            }
            if (is_ordinary_file(series.directory, file)) best = &file;
        }
    }
    if (best == nullptr) {
        std::snprintf(path, path_size, "%s", name);
    } else {
        std::snprintf(path, path_size, "%s%s", series.directory.c_str(), best->c_str());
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
