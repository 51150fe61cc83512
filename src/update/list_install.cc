// A list installed whole in its series, the one it replaces kept.
#include "update/list_install.h"

#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/plain_file.h"
#include "talvern/shared.h"
#include "update/old_folder.h"
#include "update/series_rules.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

// Opens `path` to be replaced whole by a rename. A list is never written in
// place: where the folder takes no new files, the writer would rewrite the
// old file where it stands, which another name (in old/) may share and which
// a crash part way would leave half written. False with the reason in
// `*reason`, and nothing changed.
bool open_by_rename(output_file* output, const std::string& path, const std::string& folder, std::string* reason)
{
    errno = 0;
    if (!open_output_file(output, path.c_str())) {
        *reason = errno != 0 ? std::strerror(errno) : "it cannot be opened for writing";
        return false;
    }
    if (output->mode != output_mode::replace_by_rename) {
        abandon_output_file(output);
        *reason = (folder == "." ? std::string("the series folder") : "the folder " + folder) + " takes no new files";
        return false;
    }
    return true;
}

// Writes `bytes` whole under `path` in `folder`, through the one
// replace-whole writer.
bool write_whole(const std::string& path, const std::string& folder, const std::string& bytes, std::string* reason)
{
    output_file output;
    if (!open_by_rename(&output, path, folder, reason)) return false;
    if (!write_output(&output, bytes.data(), bytes.size()) || !commit_output_file(&output)) {
        *reason = std::strerror(errno);
        abandon_output_file(&output);
        return false;
    }
    return true;
}

// Keeps the file `name` of the series folder that a new list replaces in
// old/ under a free name (a second name where the file system has them,
// else a copy): `*kept` is that name. False with the reason, old/ as it was.
bool keep_replaced(series_run* run, const std::string& name, std::string* kept, std::string* reason)
{
    const std::string old = old_folder(*run);
    if (!ready_old_folder(run)) {
        *reason = "cannot make the folder " + old + ": " + std::strerror(errno);
        return false;
    }
    if (!free_old_name_in(*run, old, name, kept)) {
        *reason = "no free name for it there";
        drop_made_old_folder(run);
        return false;
    }
    if (add_file_name_at(run->series_folder, name.c_str(), run->old.descriptor, kept->c_str())) return true;
    // no hard links here: a copy, written as any list is
    std::string old_bytes;
    int error = 0;
    const whole_file_result read =
        read_whole_file_at(run->series_folder, name.c_str(), static_cast<std::size_t>(-1), &old_bytes, &error);
    if (read != whole_file_result::read) {
        *reason = read_failure_text(read, error);
    } else if (write_whole(joined(old, *kept), old, old_bytes, reason)) {
        return true;
    }
    kept->clear();
    drop_made_old_folder(run);
    return false;
}

// Where the new list under `name` would leave other members (or replace a
// file), old/ must take them: made, or found sound, before anything is
// written (in a dry run, found able to take files). False after the
// refusal, every file as it was.
bool old_folder_ready_for(series_run* run, const std::string& name, bool replacing, const char* what)
{
    // the other members go into old/ once the new list is current: where
    // old/ cannot take them, nothing is written, so that the folder never
    // holds an older list beside the new one (talvern takes the greatest
    // extension, and across New Year that is the older list)
    bool leaves_members = false;
    for (const auto& member : run->members) {
        if (member->copy.name != name) leaves_members = true;
    }
    // old/ is made, or found sound, before anything is written
    const bool old_needed = leaves_members || replacing;
    const bool old_ready =
        !old_needed || (run->options.dry_run ? directory_would_take_files(old_folder(*run).c_str(),
                                                                          folder_path(run->series.directory).c_str())
                                             : ready_old_folder(run));
    if (!old_ready && errno == EACCES && ::faccessat(run->series_folder, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        return fail_with("%s: %s: the series folder %s may not be written by this user; every file is as it was\n",
                         run->label, what, folder_path(run->series.directory).c_str());
    }
    if (!old_ready) {
        return fail_with("%s: %s: cannot move the lists it replaces into %s (%s); every file is as it was\n",
                         run->label, what, old_folder(*run).c_str(), std::strerror(errno));
    }
    return true;
}

// A dry run's install: the name in old/ that the file it replaces would
// take, counted with old/ when the dry run says what it would prune. False
// after the refusal.
bool plan_keeping(series_run* run, const std::string& name, const char* what, bool replacing,
                  const series_list* replaced, std::string* kept)
{
    const std::string shown = shown_member(*run, name);
    open_existing_old_folder(run);
    if (replacing && !free_old_name_in(*run, old_folder(*run), name, kept)) {
        return fail_with("%s: %s: cannot keep the %s it replaces in %s (no free name for it there)\n", run->label, what,
                         shown.c_str(), old_folder(*run).c_str());
    }
    // counted with old/ when the dry run says what it would prune
    if (replacing && replaced != nullptr) {
        run->kept_when_replaced.push_back(kept_list{*kept, date_of(replaced->copy.header), replaced->copy.time_ns});
    }
    return true;
}

// Writes the new list under `name` whole, and keeps the file it replaces
// in old/ (`*kept`: its name there). False after the refusal, every file
// as it was.
bool write_list(series_run* run, const std::string& name, const char* what, const std::string& bytes, bool replacing,
                std::string* kept)
{
    const std::string path = run->series.directory + name;
    const std::string shown = shown_member(*run, name);
    // the new list is written first; the one it replaces is kept in old/
    // only once the new one is ready to take its name
    output_file output;
    std::string reason;
    bool written = open_by_rename(&output, path, folder_path(run->series.directory), &reason);
    if (written && !write_output(&output, bytes.data(), bytes.size())) {
        reason = std::strerror(errno);
        abandon_output_file(&output);
        written = false;
    }
    if (!written) {
        run->write_failed = true;
        drop_made_old_folder(run);
        return fail_with("%s: %s: cannot write %s (%s); every file is as it was\n", run->label, what, shown.c_str(),
                         reason.c_str());
    }
    const std::string old = old_folder(*run);
    if (replacing && !keep_replaced(run, name, kept, &reason)) {
        abandon_output_file(&output);
        drop_made_old_folder(run);
        run->write_failed = true;
        return fail_with("%s: %s: cannot keep the %s it replaces in %s (%s); every file is as it was\n", run->label,
                         what, shown.c_str(), old.c_str(), reason.c_str());
    }
    if (!commit_output_file(&output)) {
        const int error = errno;
        abandon_output_file(&output);
        if (!kept->empty()) remove_file_name_at(run->old.descriptor, kept->c_str());
        drop_made_old_folder(run);
        run->write_failed = true;
        return fail_with("%s: %s: cannot write %s (%s); every file is as it was\n", run->label, what, shown.c_str(),
                         std::strerror(error));
    }
    return true;
}

}  // namespace

bool target_name(series_run* run, const list_header& header, const char* shown, std::string* name)
{
    std::string refusal;
    const int day = target_day(header, &refusal);
    if (day == 0) return fail_with("%s: %s: %s\n", run->label, shown, refusal.c_str());
    *name = member_name_for(run->series.base, day);
    for (auto& member : run->members) {
        if (member->copy.name.size() == name->size() &&
            ascii_equal_blind(member->copy.name.c_str(), name->c_str(), name->size())) {
            *name = member->copy.name;
        }
    }
    return true;
}

bool install_list(series_run* run, const std::string& name, std::string bytes, const char* what,
                  const list_header& header, std::uint16_t crc, bool* identical)
{
    *identical = false;
    const std::string path = run->series.directory + name;
    const std::string shown = shown_member(*run, name);
    series_list* replaced = nullptr;
    for (auto& member : run->members) {
        if (member->copy.name == name) replaced = member.get();
    }
    if (replaced != nullptr && replaced->readable) {
        // the same list in another form (LF line ends, no Ctrl-Z) is the same list
        std::string existing;
        append_list_form(lines_of(&replaced->copy), &existing);
        if (existing == bytes) {
            *identical = true;
            run->current = replaced;
            return true;
        }
    }
    // a link in the series folder is never written through, and nothing but
    // a file is replaced
    if (is_symbolic_link(path.c_str())) {
        return fail_with("%s: %s: %s is a symbolic link; it is not replaced\n", run->label, what, shown.c_str());
    }
    const bool replacing = path_exists(path.c_str());
    if (replacing && !is_ordinary_file(run->series.directory, name)) {
        return fail_with("%s: %s: %s is not a regular file; it is not replaced\n", run->label, what, shown.c_str());
    }
    if (!old_folder_ready_for(run, name, replacing, what)) return false;
    std::string kept;
    const bool placed = run->options.dry_run ? plan_keeping(run, name, what, replacing, replaced, &kept)
                                             : write_list(run, name, what, bytes, replacing, &kept);
    if (!placed) return false;
    const std::string checked = header.has_crc ? "CRC " + crc_text(header) + " ok" : "no CRC stated";
    say("%s%s: %s -> %s (%s)\n", run->dry, run->label, what, shown.c_str(), checked.c_str());
    if (!kept.empty()) {
        say("%s%s: the %s it replaces is kept as %s/%s\n", run->dry, run->label, shown.c_str(),
            old_folder(*run).c_str(), kept.c_str());
    }
    if (replaced == nullptr) {
        run->members.push_back(std::make_unique<series_list>());
        replaced = run->members.back().get();
        replaced->copy.name = name;
    }
    replaced->readable = true;
    take_written_list(&replaced->copy, std::move(bytes), header, crc);
    // written now, it is newer than anything that arrived
    if (run->options.dry_run || !file_modification_time(path.c_str(), &replaced->copy.time_ns)) {
        replaced->copy.time_ns = std::numeric_limits<std::int64_t>::max();
    }
    run->current = replaced;
    run->changed = true;
    return true;
}

void remove_applied_inbound_files(const update_options& options, update_run_state* state)
{
    if (!options.remove_inbound) return;
    for (const applied_inbound_file& file : state->applied_inbound_files) {
        const char* path = file.path.c_str();
        if (!options.dry_run && !remove_file_name(path)) {
            fail_with("%s: %s: cannot remove it from the inbound folder: %s\n", file.label.c_str(), path,
                      std::strerror(errno));
            continue;
        }
        say("%s%s: removed %s from the inbound folder\n", options.dry_run ? "dry run: " : "", file.label.c_str(), path);
    }
}
