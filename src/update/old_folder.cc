// old/: made, filled with the members that are no longer current, pruned.
#include "update/old_folder.h"

#include "platform/console.h"
#include "platform/plain_file.h"
#include "platform/series_files.h"
#include "update/archive_reader.h"
#include "update/series_rules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int most_old_names = 1000;

// The date that the first line of the file `name` in `folder` gives (-1 where it gives
// none), and whether the file is a sound list that may be pruned: its
// first line states a CRC that its text has, and a date not far ahead of
// the clock. False where the file cannot be read, so that nothing is known
// of its age. What is not a sound list (an archive or a planted file moved
// here out of talvern's way) is never removed, nor counted among the kept.
bool date_of_kept_file(int folder, const std::string& name, long* date, bool* prunable)
{
    *date = -1;
    *prunable = false;
    std::string bytes;
    int error = 0;
    if (read_whole_file_at(folder, name.c_str(), largest_archive_member, &bytes, &error) != whole_file_result::read) {
        return false;
    }
    if (detect_packing(bytes.data(), bytes.size()) != packing::plain) return true;
    list_header header;
    read_list_header(bytes.data(), first_line_length(bytes.data(), bytes.size()), &header);
    *date = date_of(header);
    *prunable = prunable_list(header, list_text_crc(bytes.data(), bytes.size()), today());
    return true;
}

}  // namespace

bool ready_old_folder(series_run* run)
{
    if (run->old.descriptor >= 0) return true;
    const bool existed = name_exists_at(run->series_folder, "old");
    if (!make_folder_at(&run->old, run->series_folder, "old")) return false;
    run->old_made = !existed;
    return true;
}

bool open_existing_old_folder(series_run* run)
{
    if (run->old.descriptor >= 0) return true;
    return open_folder_at(&run->old, run->series_folder, "old", false);
}

void drop_made_old_folder(series_run* run)
{
    if (!run->old_made || run->old.descriptor < 0) return;
    std::vector<std::string> names;
    if (!list_regular_files_at(run->old.descriptor, &names) || !names.empty()) return;
    if (remove_empty_folder_at(run->series_folder, "old")) {
        ::close(run->old.descriptor);
        run->old.descriptor = -1;
        run->old_made = false;
    }
}

bool free_old_name_in(const series_run& run, const std::string& old_path, const std::string& name, std::string* chosen)
{
    for (int attempt = 0; attempt < most_old_names; ++attempt) {
        std::string candidate = name;
        if (attempt > 0) candidate += "." + std::to_string(attempt);
        const bool taken = run.old.descriptor >= 0 ? name_exists_at(run.old.descriptor, candidate.c_str())
                                                   : path_exists(joined(old_path, candidate).c_str());
        if (!taken) {
            *chosen = candidate;
            return true;
        }
    }
    return false;
}

void move_other_members(series_run* run, std::vector<kept_list>* moved)
{
    const std::string old = old_folder(*run);
    bool folder_ready = false;
    for (auto& member : run->members) {
        if (member.get() == run->current) continue;
        const std::string path = run->series.directory + member->copy.name;
        if (!folder_ready) {
            if (run->options.dry_run) {
                open_existing_old_folder(run);
            } else if (!ready_old_folder(run)) {
                run->sound =
                    fail_with("%s: cannot make the folder %s: %s\n", run->label, old.c_str(), std::strerror(errno));
                return;
            }
            folder_ready = true;
        }
        std::string kept;
        bool placed = false;
        for (int attempt = 0; attempt < 8 && !placed; ++attempt) {
            if (!free_old_name_in(*run, old, member->copy.name, &kept)) break;
            if (run->options.dry_run) {
                placed = true;
                break;
            }
            // against the folders held open: a folder swapped for a link
            // meanwhile cannot send the list elsewhere
            placed = move_without_replacing_at(run->series_folder, member->copy.name.c_str(), run->old.descriptor,
                                               kept.c_str());
            if (!placed && errno != EEXIST) break;
        }
        if (!placed) {
            run->sound = fail_with("%s: cannot move %s into %s: %s\n", run->label, path.c_str(), old.c_str(),
                                   std::strerror(errno));
            continue;
        }
        say("%s%s: %s -> %s/%s\n", run->dry, run->label, path.c_str(), old.c_str(), kept.c_str());
        moved->push_back(kept_list{kept, date_of(member->copy.header), member->copy.time_ns});
    }
}

void prune_old_folder(series_run* run, const std::vector<kept_list>& moved)
{
    if (run->options.keep == 0) return;
    const std::string old = old_folder(*run);
    std::vector<kept_list> kept;
    std::vector<std::string> names;
    if (open_existing_old_folder(run)) {
        list_regular_files_at(run->old.descriptor, &names);
    } else if (!run->options.dry_run || moved.empty()) {
        return;
    }
    for (const std::string& name : names) {
        if (!is_kept_name(name, run->series.base)) continue;
        // a file that cannot be read may be of any age: it is left where it is
        kept_list list{name, -1, 0};
        bool prunable = false;
        if (!date_of_kept_file(run->old.descriptor, name, &list.date, &prunable) || !prunable) continue;
        file_modification_time_at(run->old.descriptor, name.c_str(), &list.time_ns);
        kept.push_back(std::move(list));
    }
    if (run->options.dry_run) kept.insert(kept.end(), moved.begin(), moved.end());
    std::sort(kept.begin(), kept.end(), [](const kept_list& a, const kept_list& b) {
        if (a.date != b.date) return a.date > b.date;
        return a.time_ns != b.time_ns ? a.time_ns > b.time_ns : a.name > b.name;
    });
    for (std::size_t i = run->options.keep; i < kept.size(); ++i) {
        const std::string path = joined(old, kept[i].name);
        if (!run->options.dry_run && !remove_file_name_at(run->old.descriptor, kept[i].name.c_str())) {
            run->sound = fail_with("%s: cannot remove %s: %s\n", run->label, path.c_str(), std::strerror(errno));
            continue;
        }
        say("%s%s: removed %s (more than %u kept)\n", run->dry, run->label, path.c_str(), run->options.keep);
    }
}
