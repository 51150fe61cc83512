// The arrivals of a series gathered from its folders.
#include "update/series_arrivals.h"

#include "platform/console.h"
#include "platform/directory_search.h"
#include "platform/plain_file.h"
#include "update/arrival_reader.h"
#include "update/series_rules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Why `name` in `folder`, which is no regular file nor a link to one, cannot
// be read as a list: it is never opened (a named pipe would hold the run).
std::string not_a_file_text(const std::string& folder, const std::string& name)
{
    const std::string path = joined(folder, name);
    std::int64_t time_ns = 0;
    if (is_symbolic_link(path.c_str()) && !file_modification_time(path.c_str(), &time_ns)) {
        return "a symbolic link to nothing";
    }
    return "not a regular file";
}

bool is_packed_member(const series_run& run, const std::string& name)
{
    for (const auto& member : run.members) {
        if (member->packed && member->copy.name == name) return true;
    }
    return false;
}

}  // namespace

void gather_arrivals(series_run* run, const std::string& folder, bool is_series_folder, bool from_inbound,
                     std::vector<arrived_file*>* files)
{
    // the inbound folder is listed once a run (the run changes nothing there
    // before its end); a series folder afresh, since earlier series write
    directory_listing listing;
    directory_listings* known = is_series_folder ? nullptr : &run->state->inbound_listing;
    const std::vector<std::string>* names = directory_names_of(known, folder, &listing);
    if (names == nullptr) {
        run->sound =
            fail_with("%s: cannot list the %s folder %s: %s\n", run->label, is_series_folder ? "series" : "inbound",
                      folder_path(folder).c_str(), std::strerror(errno));
        return;
    }
    // the names of lists and diffs first, so that what they hold is read
    // before other files can use up what the run may unpack
    std::vector<std::string> ordered;
    for (const bool plausible : {true, false}) {
        for (const std::string& name : *names) {
            if (arrival_concerns_run(name, run->state->series_bases, run->state->packs) == plausible) {
                ordered.push_back(name);
            }
        }
    }
    for (const std::string& name : ordered) {
        if (!is_arrival_form(name, run->state->packs)) continue;
        // the members of the series are no arrivals, but for an archive
        // under a member's name
        if (is_series_folder && is_series_member_name(name, run->series.base) && !is_packed_member(*run, name)) {
            continue;
        }
        const std::string path = joined(folder, name);
        arrived_file* file = nullptr;
        for (auto& known : run->state->files) {
            if (known->path == path) file = known.get();
        }
        if (file == nullptr) {
            run->state->files.push_back(std::make_unique<arrived_file>());
            file = run->state->files.back().get();
            file->path = path;
            file->name = name;
            file->from_inbound = from_inbound;
            file->first_label = run->series.label;
            file->concerns = arrival_concerns_run(name, run->state->series_bases, run->state->packs);
            if (is_ordinary_file(folder, name)) {
                // read against the folder held open, never through a link
                const int held = is_series_folder ? run->series_folder : run->state->inbound_folder.descriptor;
                load_arrival(file, held >= 0 ? held : AT_FDCWD, &run->state->unpacking_left);
            } else {
                file->loaded = true;
                file->problem = path + ": " + not_a_file_text(folder, name);
            }
        }
        // what the inbound folder holds beside lists and diffs is none of the run's business
        const bool concerns_the_run =
            is_series_folder || arrival_concerns_run(name, run->state->series_bases, run->state->packs);
        if (!file->problem.empty() && !file->problem_reported && concerns_the_run) {
            file->problem_reported = true;
            file->accounted = true;
            // one line for each fault, each under the series' name
            std::size_t at = 0;
            while (at < file->problem.size()) {
                std::size_t end = file->problem.find('\n', at);
                if (end == std::string::npos) end = file->problem.size();
                run->sound = fail_with("%s: %s\n", run->label, file->problem.substr(at, end - at).c_str());
                at = end + 1;
            }
        }
        if (!file->notice.empty() && concerns_the_run) {
            // one line for each, under the series' name, once
            for (std::size_t at = 0; at < file->notice.size();) {
                std::size_t end = file->notice.find('\n', at);
                if (end == std::string::npos) end = file->notice.size();
                say("%s: %s\n", run->label, file->notice.substr(at, end - at).c_str());
                at = end + 1;
            }
            file->notice.clear();
        }
        if (std::find(files->begin(), files->end(), file) == files->end()) files->push_back(file);
    }
}

void note_applied(series_run* run, const arrived_file* file)
{
    if (!file->from_inbound) return;
    auto& applied = run->state->applied_inbound_files;
    for (const applied_inbound_file& known : applied) {
        if (known.path == file->path) return;
    }
    applied.push_back(applied_inbound_file{file->path, run->series.label});
}
