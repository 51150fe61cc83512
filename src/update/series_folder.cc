// The series folder: the members read and the current one chosen, the
// arrivals gathered, a loop that installs newer full lists and applies the
// diffs that fit until nothing more fits, then the other members moved into
// old/ and old/ cut to its --keep newest files.
#include "update/series_folder.h"

#include "config/node_list_selection.h"

#include "platform/directory_search.h"
#include "platform/output_file.h"
#include "platform/plain_file.h"
#include "platform/series_files.h"
#include "talvern/shared.h"
#include "update/archive_reader.h"
#include "update/arrival_reader.h"
#include "update/list_copy.h"
#include "update/series_rules.h"
#include "update/update_console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <new>
#include <unistd.h>

namespace {

constexpr std::size_t extension_length = 3;
constexpr int most_old_names = 1000;

// One list of the series: a member of the folder, or a list that this run
// made or installed (then it is a member too once written).
struct series_list {
    list_copy copy;  // its name in the series folder, its text, first line, CRC and time
    bool readable = false;
    bool packed = false;  // an archive under a list's name: read as an arrival
};

// The folder as a path to open: "." for the current one.
std::string folder_path(const std::string& directory) { return directory.empty() ? "." : directory; }

std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder == ".") return name;
    return folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + "/" + name;
}

// A list of the series in old/: its name there, the date its first line
// gives (-1 where none) and its modification time.
struct kept_list {
    std::string name;
    long date = -1;
    std::int64_t time_ns = 0;
};

struct series_run {
    const update_options& options;
    const series_name& series;
    update_run_state* state;
    const char* label;  // the domain's name, which opens every line
    const char* dry;    // "dry run: " or ""
    std::vector<std::unique_ptr<series_list>> members = {};
    series_list* current = nullptr;
    bool changed = false;                       // a new list became current
    bool sound = true;                          // nothing refused
    bool write_failed = false;                  // a write failed: the series is refused as a whole
    bool member_unreadable = false;             // a member could not be read: the series is left alone
    std::vector<kept_list> kept_when_replaced = {};  // a dry run's editions that a new list would keep in old/
    int series_folder = AT_FDCWD;               // the series folder, open for the run
    folder_descriptor old = {};                 // old/, once made or found sound
    bool old_made = false;                      // this run made old/ (removed again where nothing went in)
};

// Makes old/ (or finds it sound: a folder itself, that this user may
// write) and holds it open; false with the reason in errno.
bool ready_old_folder(series_run* run)
{
    if (run->old.descriptor >= 0) return true;
    const bool existed = name_exists_at(run->series_folder, "old");
    if (!make_folder_at(&run->old, run->series_folder, "old")) return false;
    run->old_made = !existed;
    return true;
}

// Opens old/ where it is there already (a dry run, or pruning); false where not.
bool open_existing_old_folder(series_run* run)
{
    if (run->old.descriptor >= 0) return true;
    return open_folder_at(&run->old, run->series_folder, "old", false);
}

// Takes away an old/ that this run made and nothing went into.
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

// A name in old/ that nothing holds yet: NAME, else NAME.1, NAME.2, ...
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

std::string shown_member(const series_run& run, const std::string& file_name)
{
    return run.series.directory + file_name;
}

std::string old_folder(const series_run& run) { return run.series.directory + "old"; }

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

// Reads the members. A member that cannot be read is refused by name, and
// the run then leaves the series alone: nothing is known of what it holds,
// so it is neither moved, nor pruned, nor replaced. Something else under a
// member's name (a folder, a named pipe, a link to nothing) is no member, as
// talvern takes none of it either; it is refused only where a new list would
// take its name. False, with the refusal, where the series folder cannot be
// listed.
bool read_members(series_run* run)
{
    directory_listing listing;
    const std::vector<std::string>* names = directory_names_of(nullptr, run->series.directory, &listing);
    if (names == nullptr) {
        run->sound = refuse("%s: cannot list the series folder %s: %s\n", run->label,
                            folder_path(run->series.directory).c_str(), std::strerror(errno));
        return false;
    }
    for (const std::string& name : *names) {
        if (!is_series_member_name(name, run->series.base)) continue;
        const std::string path = run->series.directory + name;
        // a link under a member's name is never followed: others may write
        // the folder; nothing is written through it either
        if (is_symbolic_link(path.c_str())) {
            run->sound = refuse("%s: %s: a symbolic link; it is not followed\n", run->label, path.c_str());
            continue;
        }
        if (!is_ordinary_file(run->series.directory, name)) {
            run->sound = refuse("%s: %s: not a regular file\n", run->label, path.c_str());
            continue;
        }
        auto member = std::make_unique<series_list>();
        member->copy.name = name;
        int error = 0;
        const whole_file_result read =
            read_whole_file_at(AT_FDCWD, path.c_str(), largest_archive_member, &member->copy.bytes, &error);
        if (read == whole_file_result::read &&
            detect_packing(member->copy.bytes.data(), member->copy.bytes.size()) != packing::plain) {
            // an archive under a list's name is an arrival: its content may
            // be the week's list (it is read as one, and moves out of the
            // way as an unread member does where nothing of it is taken)
            member->packed = true;
            member->copy.bytes.clear();
            member->copy.bytes.shrink_to_fit();
        } else if (read == whole_file_result::read) {
            read_list_copy(&member->copy, true);
            // a diff under a list's name is no list: it only moves out of the way
            member->readable = !member->copy.is_diff;
        } else {
            run->sound = refuse("%s: %s: %s; the series is left as it is\n", run->label, path.c_str(),
                                read_failure_text(read, error).c_str());
            run->member_unreadable = true;
        }
        file_modification_time(path.c_str(), &member->copy.time_ns);
        run->members.push_back(std::move(member));
    }
    return true;
}

bool preferred(const series_list& a, const series_list& b)
{
    return member_preferred(a.copy.header, a.copy.time_ns, a.copy.name, b.copy.header, b.copy.time_ns, b.copy.name);
}

// Why a member may not be current ("" where it may): what a full list
// needs (unfit_reason), and what talvern needs to read it as it stands.
std::string member_unfit_reason(const series_list& member)
{
    if (member.packed) return "an archive under a list's name";
    if (!member.readable) return member.copy.text.lines.empty() ? "an empty file" : "a diff under a list's name";
    if (member.copy.byte_order_mark) return "it begins with a byte order mark, which talvern does not read";
    if (member.copy.line_ends_mended) return "its lines end in CR alone or in CR CR LF, which talvern does not read";
    return unfit_reason(member.copy.header, member.copy.crc, member.copy.text, today());
}

void choose_current(series_run* run)
{
    // a member that may be current: the latest date wins
    series_list* best_fit = nullptr;
    for (auto& member : run->members) {
        if (!member_unfit_reason(*member).empty() || !member->copy.header.has_date) continue;
        if (best_fit == nullptr || preferred(*member, *best_fit)) best_fit = member.get();
    }
    if (best_fit != nullptr) {
        run->current = best_fit;
        // every other member moves into old/; one that is unfit is said by
        // name with the reason, unless it is an older list that only
        // states no CRC (as lists of earlier years may)
        for (auto& member : run->members) {
            // an archive is read as an arrival, and said as one where nothing of it is taken
            if (member.get() == best_fit || member->packed) continue;
            const std::string reason = member_unfit_reason(*member);
            if (reason.empty()) continue;
            const bool older =
                member->readable && member->copy.header.has_date && date_of(member->copy.header) < date_of(best_fit->copy.header);
            if (older && !member->copy.header.has_crc) continue;
            const bool is_damaged = member->readable && damaged(member->copy.header, member->copy.crc);
            run->sound = refuse("%s: %s: %s%s\n", run->label, shown_member(*run, member->copy.name).c_str(),
                                reason.c_str(), is_damaged ? "" : "; it is not made current");
        }
        return;
    }
    series_list* best_sound = nullptr;
    series_list* best_damaged = nullptr;
    bool any_dated = false;
    for (auto& member : run->members) {
        if (!member->readable) continue;
        if (damaged(member->copy.header, member->copy.crc)) {
            run->sound = refuse("%s: %s: CRC %05u, its first line states %s\n", run->label,
                                shown_member(*run, member->copy.name).c_str(), static_cast<unsigned>(member->copy.crc),
                                stated_crc_text(member->copy.text).c_str());
        }
        if (!member->copy.header.has_date) continue;
        any_dated = true;
        series_list** best = damaged(member->copy.header, member->copy.crc) ? &best_damaged : &best_sound;
        if (*best == nullptr || preferred(*member, **best)) *best = member.get();
    }
    run->current = best_sound != nullptr ? best_sound : best_damaged;
    if (any_dated || run->members.empty()) return;
    // no first line with a date: the greatest extension, as talvern takes it
    for (auto& member : run->members) {
        if (!member->readable) continue;
        if (run->current == nullptr ||
            member->copy.name.compare(run->series.base.size() + 1, extension_length, run->current->copy.name,
                                      run->series.base.size() + 1, extension_length) > 0) {
            run->current = member.get();
        }
    }
    if (run->current != nullptr) {
        tell("%s: no member's first line has a date; %s is taken by its extension\n", run->label,
             shown_member(*run, run->current->copy.name).c_str());
    }
}

// Lets a text's bytes go once it was used; its first line stays known.
void release_text(arrived_text* text)
{
    release_list_copy(&text->copy);
    text->released = true;
}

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

void load_arrival(arrived_file* file, int folder, std::size_t* unpacking_left)
{
    try {
        load_arrival_bytes(file, folder, unpacking_left);
    } catch (const std::bad_alloc&) {
        file->texts.clear();
        file->problem = file->path + ": cannot be read: not enough memory";
    }
}

// Why a file of a list's or a diff's form was not used; `*for_another` is
// true where it holds a list or a diff that another series may take.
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
    return "a node list (" + network_text(useful->copy.header) + ", " + date_text(useful->copy.header) + ") that no series takes";
}

bool is_packed_member(const series_run& run, const std::string& name)
{
    for (const auto& member : run.members) {
        if (member->packed && member->copy.name == name) return true;
    }
    return false;
}

// The arrivals of one folder that may concern the series.
void gather_arrivals(series_run* run, const std::string& folder, bool is_series_folder, bool from_inbound,
                     std::vector<arrived_file*>* files)
{
    // the inbound folder is listed once a run (the run changes nothing there
    // before its end); a series folder afresh, since earlier series write
    directory_listing listing;
    directory_listings* known = is_series_folder ? nullptr : &run->state->inbound_listing;
    const std::vector<std::string>* names = directory_names_of(known, folder, &listing);
    if (names == nullptr) {
        run->sound = refuse("%s: cannot list the %s folder %s: %s\n", run->label,
                            is_series_folder ? "series" : "inbound", folder_path(folder).c_str(),
                            std::strerror(errno));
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
                run->sound = refuse("%s: %s\n", run->label, file->problem.substr(at, end - at).c_str());
                at = end + 1;
            }
        }
        if (!file->notice.empty() && concerns_the_run) {
            // one line for each, under the series' name, once
            for (std::size_t at = 0; at < file->notice.size();) {
                std::size_t end = file->notice.find('\n', at);
                if (end == std::string::npos) end = file->notice.size();
                tell("%s: %s\n", run->label, file->notice.substr(at, end - at).c_str());
                at = end + 1;
            }
            file->notice.clear();
        }
        if (std::find(files->begin(), files->end(), file) == files->end()) files->push_back(file);
    }
}

// The file name that a list goes under: BASE.nnn, nnn from its day number
// (or from its date), an existing member's spelling of it kept.
bool target_name(series_run* run, const list_header& header, const char* shown, std::string* name)
{
    std::string refusal;
    const int day = target_day(header, &refusal);
    if (day == 0) return refuse("%s: %s: %s\n", run->label, shown, refusal.c_str());
    *name = member_name_for(run->series.base, day);
    for (auto& member : run->members) {
        if (member->copy.name.size() == name->size() &&
            ascii_equal_blind(member->copy.name.c_str(), name->c_str(), name->size())) {
            *name = member->copy.name;
        }
    }
    return true;
}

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

// Puts a new list into the series under `name`. A file of that name that
// holds something else is kept in old/ first; an identical one means there
// is nothing to write. False after a refusal, with every file as it was.
bool install_list(series_run* run, const std::string& name, std::string bytes, const char* what,
                  const list_header& header, bool* identical)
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
        return refuse("%s: %s: %s is a symbolic link; it is not replaced\n", run->label, what, shown.c_str());
    }
    const bool replacing = path_exists(path.c_str());
    if (replacing && !is_ordinary_file(run->series.directory, name)) {
        return refuse("%s: %s: %s is not a regular file; it is not replaced\n", run->label, what, shown.c_str());
    }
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
        return refuse("%s: %s: the series folder %s may not be written by this user; every file is as it was\n",
                      run->label, what, folder_path(run->series.directory).c_str());
    }
    if (!old_ready) {
        return refuse("%s: %s: cannot move the lists it replaces into %s (%s); every file is as it was\n", run->label,
                      what, old_folder(*run).c_str(), std::strerror(errno));
    }
    if (run->options.dry_run) open_existing_old_folder(run);
    std::string kept;
    if (run->options.dry_run) {
        if (replacing && !free_old_name_in(*run, old_folder(*run), name, &kept)) {
            return refuse("%s: %s: cannot keep the %s it replaces in %s (no free name for it there)\n", run->label,
                          what, shown.c_str(), old_folder(*run).c_str());
        }
        // counted with old/ when the dry run says what it would prune
        if (replacing && replaced != nullptr) {
            run->kept_when_replaced.push_back(kept_list{kept, date_of(replaced->copy.header), replaced->copy.time_ns});
        }
    } else {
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
            return refuse("%s: %s: cannot write %s (%s); every file is as it was\n", run->label, what, shown.c_str(),
                          reason.c_str());
        }
        const std::string old = old_folder(*run);
        if (replacing && !keep_replaced(run, name, &kept, &reason)) {
            abandon_output_file(&output);
            drop_made_old_folder(run);
            run->write_failed = true;
            return refuse("%s: %s: cannot keep the %s it replaces in %s (%s); every file is as it was\n", run->label,
                          what, shown.c_str(), old.c_str(), reason.c_str());
        }
        if (!commit_output_file(&output)) {
            const int error = errno;
            abandon_output_file(&output);
            if (!kept.empty()) remove_file_name_at(run->old.descriptor, kept.c_str());
            drop_made_old_folder(run);
            run->write_failed = true;
            return refuse("%s: %s: cannot write %s (%s); every file is as it was\n", run->label, what, shown.c_str(),
                          std::strerror(error));
        }
    }
    const std::string checked = header.has_crc ? "CRC " + crc_text(header) + " ok" : "no CRC stated";
    tell("%s%s: %s -> %s (%s)\n", run->dry, run->label, what, shown.c_str(), checked.c_str());
    if (!kept.empty()) {
        tell("%s%s: the %s it replaces is kept as %s/%s\n", run->dry, run->label, shown.c_str(),
             old_folder(*run).c_str(), kept.c_str());
    }
    if (replaced == nullptr) {
        run->members.push_back(std::make_unique<series_list>());
        replaced = run->members.back().get();
        replaced->copy.name = name;
    }
    replaced->copy.bytes = std::move(bytes);
    replaced->readable = true;
    read_list_copy(&replaced->copy, false);
    // written now, it is newer than anything that arrived
    if (run->options.dry_run || !file_modification_time(path.c_str(), &replaced->copy.time_ns)) {
        replaced->copy.time_ns = std::numeric_limits<std::int64_t>::max();
    }
    run->current = replaced;
    run->changed = true;
    return true;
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

struct arrival_use {
    arrived_text* text;
    arrived_file* file;
    bool done = false;   // installed, applied, refused or passed over
    bool shaped = true;  // a diff: a command on its second line
};

// How a list with this first line (and this modification time; null for a
// list that a diff makes) stands against the current list (standing_against).
standing against_current(const series_run& run, const list_header& header, const std::int64_t* time_ns)
{
    if (run.current == nullptr) return standing_against(nullptr, header, time_ns);
    const current_standing current{run.current->copy.header, run.current->copy.crc,
                                   extension_day(run.current->copy.name, run.series.base.size()),
                                   run.current->copy.time_ns};
    return standing_against(&current, header, time_ns);
}

// The report on a sound full list of the series that was not installed
// because no list may be made current that talvern could not use or that
// is dated far ahead (unfit_reason): true, with the report's line.
bool unfit_list_report(const series_run& run, const arrived_text& text, std::string* report)
{
    const list_header& header = text.copy.header;
    if (text.released || !states_date_or_day(header) || !header.has_crc || damaged(header, text.copy.crc)) return false;
    const std::string reason = unfit_reason(header, text.copy.crc, text.copy.text, today());
    if (reason.empty()) return false;
    *report = run.series.label + ": " + text.shown + ": " + reason + "; it is not installed\n";
    return true;
}

// Does this list's first line name its network (words before "Nodelist")?
bool names_a_network(const series_list* list)
{
    return list != nullptr && list->copy.header.has_network && list->copy.header.network[0] != '\0';
}

// The report on a full list of the series that was not installed, where it
// is unsound (damaged, or stating no CRC) and not older than the current
// list, so that it would have been taken: true, with the report's line.
bool unsound_list_report(const series_run& run, const arrived_text& text, std::string* report)
{
    const list_header& header = text.copy.header;
    if (!states_date_or_day(header) || (header.has_crc && !damaged(header, text.copy.crc))) return false;
    if (against_current(run, header, &text.copy.time_ns) == standing::not_newer) return false;
    char numbers[80];
    if (!header.has_crc) {
        std::snprintf(numbers, sizeof numbers, "its first line states no CRC (its CRC is %05u)",
                      static_cast<unsigned>(text.copy.crc));
    } else {
        std::snprintf(numbers, sizeof numbers, "CRC %05u", static_cast<unsigned>(text.copy.crc));
        std::snprintf(numbers + std::strlen(numbers), sizeof numbers - std::strlen(numbers),
                      ", its first line states ");
    }
    const std::string stated = header.has_crc ? stated_crc_text(text.copy.text) : std::string();
    *report = run.series.label + ": " + text.shown + ": " + numbers + stated + "\n";
    return true;
}

// The report on a sound full list of the series that was not installed
// because it cannot be ordered against the current list (it states no
// date, the current list does): true, with the report's line.
bool unordered_list_report(const series_run& run, const arrived_text& text, std::string* report)
{
    const list_header& header = text.copy.header;
    if (!states_date_or_day(header) || !header.has_crc || damaged(header, text.copy.crc)) return false;
    if (against_current(run, header, &text.copy.time_ns) != standing::unordered) return false;
    *report = run.series.label + ": " + text.shown + ": its first line states no date, so it cannot be ordered " +
              "against " + shown_member(run, run.current->copy.name) + "\n";
    return true;
}

// Installs the newest sound full list that beats the current one. True
// when one was installed.
bool install_newer_list(series_run* run, std::vector<arrival_use>* lists)
{
    arrival_use* best = nullptr;
    for (arrival_use& use : *lists) {
        // every list is checked before it is written: one that states no CRC cannot be
        if (use.done || !use.text->copy.header.has_crc || damaged(use.text->copy.header, use.text->copy.crc)) continue;
        // nor one that talvern could not use, or that would keep every true week out
        if (use.text->released || !unfit_reason(use.text->copy.header, use.text->copy.crc, use.text->copy.text, today()).empty()) continue;
        if (against_current(*run, use.text->copy.header, &use.text->copy.time_ns) != standing::newer) continue;
        if (best == nullptr || arrival_preferred(use.text->copy.header, use.text->copy.time_ns, best->text->copy.header, best->text->copy.time_ns)) best = &use;
    }
    if (best == nullptr) return false;
    best->done = true;
    arrived_text* text = best->text;
    std::string name;
    if (!target_name(run, text->copy.header, text->shown.c_str(), &name)) {
        run->sound = false;
        return true;
    }
    std::string bytes;
    append_list_form(lines_of(&text->copy), &bytes);
    // what is written is what was checked
    if (list_text_crc(bytes.data(), bytes.size()) != text->copy.crc) {
        run->sound = refuse("%s: %s: its CRC does not hold once written with CR LF line ends\n", run->label,
                            text->shown.c_str());
        return true;
    }
    bool identical = false;
    if (!install_list(run, name, std::move(bytes), text->shown.c_str(), text->copy.header, &identical)) {
        run->sound = false;
        return !run->write_failed;
    }
    // the list there may be this one already (a run killed before it
    // removed it from the inbound folder): taken all the same
    if (identical) run->current->copy.time_ns = std::max(run->current->copy.time_ns, text->copy.time_ns);
    note_applied(run, best->file);
    return true;
}

// Applies a diff whose first line is the current list's. True when one was
// applied (or refused: it is then done with).
bool apply_fitting_diff(series_run* run, std::vector<arrival_use>* diffs)
{
    if (run->current == nullptr || !run->current->readable) return false;
    const list_lines& old_list = lines_of(&run->current->copy);
    for (arrival_use& use : *diffs) {
        if (use.done) continue;
        const list_lines& diff = lines_of(&use.text->copy);
        if (old_list.lines.empty() || diff.lines.empty() || !same_line(diff, 0, old_list, 0)) continue;
        use.done = true;
        const std::string old_shown = shown_member(*run, run->current->copy.name);
        if (damaged(run->current->copy.header, run->current->copy.crc)) {
            run->sound = refuse("%s: %s: not applied: %s has CRC %05u, its first line states %s\n", run->label,
                                use.text->shown.c_str(), old_shown.c_str(), static_cast<unsigned>(run->current->copy.crc),
                                stated_crc_text(run->current->copy.text).c_str());
            return true;
        }
        applied_diff result;
        if (!apply_node_diff(run->label, use.text->shown.c_str(), old_shown.c_str(), old_list, diff, &result)) {
            run->sound = false;
            return true;
        }
        // the CRC leaves the first line out, so what a diff says of the
        // network and the date is checked here: one diff must not carry the
        // series off to another network or to a date that no true week
        // could follow
        const list_header& was = run->current->copy.header;
        if (!same_network(result.header, was)) {
            run->sound = refuse("%s: %s: the list it makes names another network (%s) than %s (%s)\n", run->label,
                                use.text->shown.c_str(), network_text(result.header).c_str(), old_shown.c_str(),
                                network_text(was).c_str());
            return true;
        }
        if (result.header.has_date && was.has_date && date_of(result.header) > date_of(was) + most_days_ahead) {
            run->sound = refuse("%s: %s: the list it makes is dated %s, more than two weeks after %s (%s)\n",
                                run->label, use.text->shown.c_str(), date_text(result.header).c_str(),
                                old_shown.c_str(), date_text(was).c_str());
            return true;
        }
        if (result.header.has_date && date_of(result.header) > today() + most_days_ahead) {
            run->sound = refuse("%s: %s: the list it makes is dated %s, more than two weeks ahead of the system "
                                "clock\n",
                                run->label, use.text->shown.c_str(), date_text(result.header).c_str());
            return true;
        }
        // a diff takes the series forward only
        const standing made = against_current(*run, result.header, nullptr);
        if (made == standing::unordered) {
            run->sound = refuse("%s: %s: the list it makes states no date, so it cannot be ordered against %s\n",
                                run->label, use.text->shown.c_str(), old_shown.c_str());
            return true;
        }
        if (made == standing::not_newer) {
            const std::string made_date = result.header.has_date
                                              ? date_text(result.header)
                                              : "day number " + std::to_string(result.header.day_number);
            const std::string current_date = run->current->copy.header.has_date
                                                 ? date_text(run->current->copy.header)
                                                 : "day number " + std::to_string(extension_day(run->current->copy.name, run->series.base.size()));
            run->sound = refuse("%s: %s: the list it makes (%s) is not newer than %s (%s)\n", run->label,
                                use.text->shown.c_str(), made_date.c_str(), old_shown.c_str(), current_date.c_str());
            return true;
        }
        std::string name;
        if (!target_name(run, result.header, use.text->shown.c_str(), &name)) {
            run->sound = false;
            return true;
        }
        const std::string what = old_shown + " + " + use.text->shown;
        bool identical = false;
        if (!install_list(run, name, std::move(result.list), what.c_str(), result.header, &identical)) {
            run->sound = false;
            return !run->write_failed;
        }
        note_applied(run, use.file);
        return true;
    }
    return false;
}

// The diffs of this network that fit no list: passed over where they are
// older than the current list, refused with the reason otherwise.
void judge_left_diffs(series_run* run, std::vector<arrival_use>* diffs)
{
    if (run->current == nullptr || !run->current->readable) return;
    const list_header& current = run->current->copy.header;
    const std::string current_shown = shown_member(*run, run->current->copy.name);
    for (arrival_use& use : *diffs) {
        if (use.done || !use.shaped || use.text->released) continue;
        const list_header& needs = use.text->copy.header;
        if (!same_network(needs, current)) continue;
        use.done = true;
        if (!needs.has_date || !current.has_date) {
            run->sound = refuse("%s: %s: fits no list of the series (its first line or that of %s has no date)\n",
                                run->label, use.text->shown.c_str(), current_shown.c_str());
        } else if (date_of(needs) < date_of(current)) {
            // applied before; where what it makes is the current list, a
            // run killed before it removed it from the inbound folder left
            // it there, and this run removes it
            std::string made;
            if (list_a_diff_makes_first(use.text->copy.text, &made) && !run->current->copy.text.lines.empty() &&
                made == std::string(run->current->copy.bytes.data() + run->current->copy.text.lines[0].offset,
                                    run->current->copy.text.lines[0].length)) {
                note_applied(run, use.file);
            }
            continue;
        } else if (date_of(needs) == date_of(current)) {
            if (needs.has_crc && current.has_crc && needs.stated_crc == current.stated_crc) {
                run->sound = refuse("%s: %s line 1: its first line is not the first line of %s\n", run->label,
                                    use.text->shown.c_str(), current_shown.c_str());
            } else {
                run->sound = refuse("%s: %s: made against another edition of the list of %s: it needs CRC %s, %s "
                                    "states CRC %s\n",
                                    run->label, use.text->shown.c_str(), date_text(needs).c_str(),
                                    crc_text(needs).c_str(), current_shown.c_str(), crc_text(current).c_str());
            }
        } else {
            run->sound = refuse("%s: %s: a week is missing: it needs the list of %s, the current list %s is of %s; "
                                "a full list resolves it\n",
                                run->label, use.text->shown.c_str(), date_text(needs).c_str(), current_shown.c_str(),
                                date_text(current).c_str());
        }
    }
}

// Moves every member but the current one into old/.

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
                run->sound = refuse("%s: cannot make the folder %s: %s\n", run->label, old.c_str(),
                                    std::strerror(errno));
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
            run->sound = refuse("%s: cannot move %s into %s: %s\n", run->label, path.c_str(), old.c_str(),
                                std::strerror(errno));
            continue;
        }
        tell("%s%s: %s -> %s/%s\n", run->dry, run->label, path.c_str(), old.c_str(), kept.c_str());
        moved->push_back(kept_list{kept, date_of(member->copy.header), member->copy.time_ns});
    }
}

// Keeps the `keep` newest lists of the series in old/ and removes the rest:
// newest by the date of their first lines, since lists that one run wrote
// or moved may share a modification time (and across New Year the greater
// name is the older list); then by that time, then by name. Only sound
// lists count and go (date_of_kept_file).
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
            run->sound = refuse("%s: cannot remove %s: %s\n", run->label, path.c_str(), std::strerror(errno));
            continue;
        }
        tell("%s%s: removed %s (more than %u kept)\n", run->dry, run->label, path.c_str(), run->options.keep);
    }
}

} // namespace

series_name split_series_name(const char* label, const char* list)
{
    const std::size_t start = series_base_start(list);
    return series_name{label, std::string(list, start), std::string(list + start)};
}

std::string read_failure_text(whole_file_result read, int error)
{
    if (read == whole_file_result::too_large) return "larger than 64 MiB";
    if (read == whole_file_result::cannot_open && is_no_regular_file_error(error)) return "not a regular file";
    return std::string("cannot be read: ") + std::strerror(error);
}

bool update_series(const update_options& options, const series_name& series, update_run_state* state)
{
    series_run run{.options = options,
                   .series = series,
                   .state = state,
                   .label = series.label.c_str(),
                   .dry = options.dry_run ? "dry run: " : ""};
    // one run at a time in a series folder
    folder_lock lock;
    const std::string folder = folder_path(series.directory);
    // the folder as the sysop gave it: the -C folder and the series' own
    std::string shown_folder = series.directory;
    if (!options.shown_directory.empty()) {
        shown_folder =
            series.directory.empty() ? options.shown_directory : joined(options.shown_directory, series.directory);
    }
    if (shown_folder.empty()) shown_folder = ".";
    bool locked = lock_folder(&lock, folder.c_str());
    if (!locked && errno == EWOULDBLOCK) {
        // talvern or another update holds it: a bounded wait, said once
        notice("%s: waiting for the lock of %s (at most %u seconds)\n", run.label, shown_folder.c_str(),
               options.wait_seconds);
        for (unsigned waited = 0; !locked && errno == EWOULDBLOCK && waited < options.wait_seconds * 10; ++waited) {
            ::usleep(100000);
            locked = lock_folder(&lock, folder.c_str());
        }
        if (!locked && errno == EWOULDBLOCK) {
            return refuse("%s: another run holds the lock of %s; nothing was done\n", run.label, shown_folder.c_str());
        }
    }
    // the series folder, held open for the run (the lock's own descriptor)
    folder_descriptor opened;
    if (locked) {
        run.series_folder = lock.descriptor;
    } else if (open_folder_at(&opened, AT_FDCWD, folder.c_str(), true)) {
        run.series_folder = opened.descriptor;
    }
    if (!read_members(&run) || run.member_unreadable) return false;
    // a killed run's temporary file of a list of the series goes, so that
    // such files never pile up
    if (locked && !options.dry_run) {
        auto is_member = [](const std::string& name, const void* base) {
            return is_series_member_name(name, *static_cast<const std::string*>(base));
        };
        remove_stale_temporaries_in(folder.c_str(), is_member, &series.base);
    }
    choose_current(&run);

    // what arrived, in the series folder and the inbound folder
    std::vector<arrived_file*> files;
    const bool own_inbound = options.inbound.empty() || same_directory(options.inbound.c_str(), folder.c_str());
    gather_arrivals(&run, series.directory.empty() ? std::string() : series.directory, true, own_inbound, &files);
    if (!own_inbound) gather_arrivals(&run, options.inbound, false, true, &files);

    // where the current list names its network, a full list of the base
    // name must name the same one: two networks may both call their lists
    // NODELIST and arrive in one inbound folder
    list_header network;
    const bool network_named = names_a_network(run.current);
    if (network_named) network = run.current->copy.header;

    std::vector<arrival_use> lists;
    std::vector<arrival_use> diffs;
    std::vector<arrived_text*> other_networks;
    for (arrived_file* file : files) {
        for (auto& text : file->texts) {
            if (text->released) continue;
            if (text->copy.is_diff) {
                diffs.push_back(arrival_use{text.get(), file});
            } else if (base_matches(text->copy.name, series.base) || base_matches(file->name, series.base)) {
                if (network_named && !same_network(text->copy.header, network)) {
                    other_networks.push_back(text.get());
                    continue;
                }
                text->taken = true;
                lists.push_back(arrival_use{text.get(), file});
            } else if (text->copy.header.has_crc && text->copy.header.stated_crc != text->copy.crc) {
                // no list of the series, and no sound list at all: where its
                // first line is a list's, a diff whose second line was lost
                // or garbled, which is refused there
                diffs.push_back(arrival_use{text.get(), file, false, false});
            }
        }
    }

    // newer full lists and fitting diffs, until nothing more fits
    for (;;) {
        if (run.write_failed) break;
        if (install_newer_list(&run, &lists)) continue;
        if (run.write_failed) break;
        if (apply_fitting_diff(&run, &diffs)) continue;
        break;
    }
    if (run.write_failed) {
        // refused as a whole: nothing more is said of what arrived
        for (arrived_file* file : files) file->accounted = true;
        return false;
    }

    // the damaged (or unchecked) full lists that would have been taken;
    // the others not installed are older than the current list, had before
    std::string report;
    for (arrival_use& use : lists) {
        use.file->accounted = true;
        if (use.done) continue;
        // the current list itself (a run killed before it removed it from
        // the inbound folder installed it): removed as an installed one is
        if (run.current != nullptr && run.current->readable && !use.text->released &&
            use.text->copy.header.has_crc && !damaged(use.text->copy.header, use.text->copy.crc) &&
            use.text->copy.crc == run.current->copy.crc && !use.text->copy.text.lines.empty() && !run.current->copy.text.lines.empty() &&
            same_line(lines_of(&use.text->copy), 0, lines_of(&run.current->copy), 0)) {
            note_applied(&run, use.file);
            continue;
        }
        if (unsound_list_report(run, *use.text, &report) || unordered_list_report(run, *use.text, &report) ||
            unfit_list_report(run, *use.text, &report)) {
            run.sound = refuse("%s", report.c_str());
        }
    }
    // another network's are its own series' to report; kept for the end of
    // the run in case no series takes them
    for (arrived_text* text : other_networks) {
        if (!text->taken && text->untaken_report.empty() && unsound_list_report(run, *text, &report)) {
            text->untaken_report = report;
        }
    }
    judge_left_diffs(&run, &diffs);
    for (arrival_use& use : diffs) {
        if (!use.done) continue;
        use.file->accounted = true;
        release_text(use.text);
    }
    for (arrival_use& use : lists) {
        if (use.done) release_text(use.text);
    }
    // what is of a list's or a diff's form and none of the above took is
    // said by name: junk at once; a list or a diff where another series of
    // the run may yet take it at the end of the run
    for (arrived_file* file : files) {
        if (file->accounted || !file->concerns) continue;
        bool for_another = false;
        const std::string reason = unaccounted_reason(*file, &for_another);
        if (for_another && state->series_bases.size() > 1) continue;
        file->accounted = true;
        // with no list at all, that refusal below says why no diff fits
        if (for_another && run.current == nullptr) continue;
        run.sound = refuse("%s: %s: %s\n", run.label, file->path.c_str(), reason.c_str());
    }

    if (run.current == nullptr) {
        return refuse("%s: no list of the series %s%s (%s.nnn) is there, and none arrived\n", run.label,
                      series.directory.c_str(), series.base.c_str(), series.base.c_str());
    }

    std::vector<kept_list> moved = run.kept_when_replaced;
    move_other_members(&run, &moved);
    prune_old_folder(&run, moved);

    if (!run.changed && run.sound) {
        tell("%s%s: up to date (%s, %s)\n", run.dry, run.label, shown_member(run, run.current->copy.name).c_str(),
             date_text(run.current->copy.header).c_str());
    }
    return run.sound;
}

void report_unaccounted_files(update_run_state* state)
{
    for (auto& file : state->files) {
        if (file->accounted || !file->concerns) continue;
        bool for_another = false;
        const std::string reason = unaccounted_reason(*file, &for_another);
        file->accounted = true;
        refuse("%s: %s: %s\n", file->first_label.c_str(), file->path.c_str(), reason.c_str());
    }
}

void report_untaken_lists(update_run_state* state)
{
    for (auto& file : state->files) {
        for (auto& text : file->texts) {
            if (!text->taken && !text->untaken_report.empty()) {
                refuse("%s", text->untaken_report.c_str());
                file->accounted = true;
            }
        }
    }
}

void remove_applied_inbound_files(const update_options& options, update_run_state* state)
{
    if (!options.remove_inbound) return;
    for (const applied_inbound_file& file : state->applied_inbound_files) {
        const char* path = file.path.c_str();
        if (!options.dry_run && !remove_file_name(path)) {
            refuse("%s: %s: cannot remove it from the inbound folder: %s\n", file.label.c_str(), path,
                   std::strerror(errno));
            continue;
        }
        tell("%s%s: removed %s from the inbound folder\n", options.dry_run ? "dry run: " : "", file.label.c_str(),
             path);
    }
}
