// What arrived: each file read once a run, plain or packed, its texts
// read as lists or diffs, and what no series of the run accounted for.
#include "update/arrivals.h"

#include "platform/console.h"
#include "update/archive_reader.h"
#include "update/arrival_reader.h"
#include "update/series_rules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>

namespace {

// A text that arrived, read: its line ends mended, its first line and
// its CRC; one that is neither a diff nor a list (no date, no day number)
// is let go at once, so that junk holds no memory.
std::unique_ptr<arrived_text> arrived_text_of(std::string shown, std::string name, std::string bytes,
                                              std::int64_t time_ns)
{
    auto text = std::make_unique<arrived_text>();
    text->shown = std::move(shown);
    text->copy.name = std::move(name);
    text->copy.bytes = std::move(bytes);
    text->copy.time_ns = time_ns;
    read_list_copy(&text->copy, true);
    if (!text->copy.is_diff && !states_date_or_day(text->copy.header)) release_text(text.get());
    return text;
}

// Reads an arrival once: a plain text, or the members of an archive. Never
// through a link, and judged by fstat on what was opened before any read.
void load_arrival_bytes(arrived_file* file, int folder, std::size_t* unpacking_left)
{
    file->loaded = true;
    std::string bytes;
    int error = 0;
    const whole_file_result read = read_whole_file_at(
        folder, folder == AT_FDCWD ? file->path.c_str() : file->name.c_str(), largest_archive_member, &bytes, &error);
    if (read != whole_file_result::read) {
        file->problem =
            file->path + ": " +
            (read == whole_file_result::cannot_open && error == ELOOP ? "a symbolic link; it is not followed"
                                                                      : read_failure_text(read, error));
        return;
    }
    file->empty = bytes.empty();
    std::int64_t time_ns = 0;
    file_modification_time_at(folder, folder == AT_FDCWD ? file->path.c_str() : file->name.c_str(), &time_ns);
    std::vector<unpacked_text> texts;
    // the archive's faults are the file's problem, reported once as any
    // other; what it could take is still used
    std::string faults;
    if (!read_arrival(file->path, file->name, std::move(bytes), &texts, &faults, &file->notice, unpacking_left)) {
        if (!faults.empty() && faults.back() == '\n') faults.pop_back();
        file->problem = faults.empty() ? file->path + ": cannot read the archive" : faults;
    }
    if (!file->notice.empty() && file->notice.back() == '\n') file->notice.pop_back();
    for (unpacked_text& text : texts) {
        file->texts.push_back(arrived_text_of(file->path + text.within, text.name, std::move(text.bytes), time_ns));
    }
}

}  // namespace

void release_text(arrived_text* text)
{
    release_list_copy(&text->copy);
    text->released = true;
}

void load_arrival(arrived_file* file, int folder, std::size_t* unpacking_left)
{
    try {
        load_arrival_bytes(file, folder, unpacking_left);
    } catch (const std::bad_alloc&) {
        file->texts.clear();
        file->problem = file->path + ": cannot be read: not enough memory";
    }
}

std::string unaccounted_reason(const arrived_file& file, bool* for_another)
{
    *for_another = false;
    if (file.empty) return "an empty file (a transfer cut short?); nothing of it is used";
    const arrived_text* useful = nullptr;
    for (const auto& text : file.texts) {
        if (!text->released && useful == nullptr) useful = text.get();
    }
    const bool archive = file.texts.size() != 1 || file.texts[0]->shown != file.path;
    if (useful == nullptr) {
        if (file.texts.empty()) return "an archive that holds no file";
        return archive ? "none of its members is a node list or a diff" : "neither a node list nor a diff";
    }
    *for_another = true;
    if (useful->copy.is_diff) {
        return "a diff (" + network_text(useful->copy.header) + ", " + date_text(useful->copy.header) +
               ") that fits no list of any series";
    }
    return "a node list (" + network_text(useful->copy.header) + ", " + date_text(useful->copy.header) +
           ") that no series takes";
}

std::string read_failure_text(whole_file_result read, int error)
{
    if (read == whole_file_result::too_large) return "larger than 64 MiB";
    if (read == whole_file_result::cannot_open && is_no_regular_file_error(error)) return "not a regular file";
    return std::string("cannot be read: ") + std::strerror(error);
}

void report_unaccounted_files(update_run_state* state)
{
    for (auto& file : state->files) {
        if (file->accounted || !file->concerns) continue;
        bool for_another = false;
        const std::string reason = unaccounted_reason(*file, &for_another);
        file->accounted = true;
        fail_with("%s: %s: %s\n", file->first_label.c_str(), file->path.c_str(), reason.c_str());
    }
}

void report_untaken_lists(update_run_state* state)
{
    for (auto& file : state->files) {
        for (auto& text : file->texts) {
            if (!text->taken && !text->untaken_report.empty()) {
                fail_with("%s", text->untaken_report.c_str());
                file->accounted = true;
            }
        }
    }
}
