// The series folder: the members read and the current one chosen, the
// arrivals gathered, a loop that installs newer full lists and applies the
// diffs that fit until nothing more fits, then the other members moved into
// old/ and old/ cut to its --keep newest files.
#include "update/series_folder.h"

#include "config/node_list_selection.h"

#include "platform/console.h"
#include "platform/directory_search.h"
#include "platform/output_file.h"
#include "platform/plain_file.h"
#include "platform/series_files.h"
#include "talvern/shared.h"
#include "update/archive_reader.h"
#include "update/arrival_reader.h"
#include "update/list_copy.h"
#include "update/list_install.h"
#include "update/node_diff.h"
#include "update/old_folder.h"
#include "update/series_arrivals.h"
#include "update/series_rules.h"
#include "update/series_run.h"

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
        run->sound = fail_with("%s: cannot list the series folder %s: %s\n", run->label,
                               folder_path(run->series.directory).c_str(), std::strerror(errno));
        return false;
    }
    for (const std::string& name : *names) {
        if (!is_series_member_name(name, run->series.base)) continue;
        const std::string path = run->series.directory + name;
        // a link under a member's name is never followed: others may write
        // the folder; nothing is written through it either
        if (is_symbolic_link(path.c_str())) {
            run->sound = fail_with("%s: %s: a symbolic link; it is not followed\n", run->label, path.c_str());
            continue;
        }
        if (!is_ordinary_file(run->series.directory, name)) {
            run->sound = fail_with("%s: %s: not a regular file\n", run->label, path.c_str());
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
            run->sound = fail_with("%s: %s: %s; the series is left as it is\n", run->label, path.c_str(),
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
            run->sound = fail_with("%s: %s: %s%s\n", run->label, shown_member(*run, member->copy.name).c_str(),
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
            run->sound = fail_with("%s: %s: CRC %05u, its first line states %s\n", run->label,
                                   shown_member(*run, member->copy.name).c_str(),
                                   static_cast<unsigned>(member->copy.crc), stated_crc_text(member->copy.text).c_str());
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
        say("%s: no member's first line has a date; %s is taken by its extension\n", run->label,
            shown_member(*run, run->current->copy.name).c_str());
    }
}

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
        run->sound = fail_with("%s: %s: its CRC does not hold once written with CR LF line ends\n", run->label,
                               text->shown.c_str());
        return true;
    }
    bool identical = false;
    if (!install_list(run, name, std::move(bytes), text->shown.c_str(), text->copy.header, text->copy.crc, &identical)) {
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
            run->sound =
                fail_with("%s: %s: not applied: %s has CRC %05u, its first line states %s\n", run->label,
                          use.text->shown.c_str(), old_shown.c_str(), static_cast<unsigned>(run->current->copy.crc),
                          stated_crc_text(lines_of(&run->current->copy)).c_str());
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
            run->sound = fail_with("%s: %s: the list it makes names another network (%s) than %s (%s)\n", run->label,
                                   use.text->shown.c_str(), network_text(result.header).c_str(), old_shown.c_str(),
                                   network_text(was).c_str());
            return true;
        }
        if (result.header.has_date && was.has_date && date_of(result.header) > date_of(was) + most_days_ahead) {
            run->sound = fail_with("%s: %s: the list it makes is dated %s, more than two weeks after %s (%s)\n",
                                   run->label, use.text->shown.c_str(), date_text(result.header).c_str(),
                                   old_shown.c_str(), date_text(was).c_str());
            return true;
        }
        if (result.header.has_date && date_of(result.header) > today() + most_days_ahead) {
            run->sound = fail_with("%s: %s: the list it makes is dated %s, more than two weeks ahead of the system "
                                   "clock\n",
                                   run->label, use.text->shown.c_str(), date_text(result.header).c_str());
            return true;
        }
        // a diff takes the series forward only
        const standing made = against_current(*run, result.header, nullptr);
        if (made == standing::unordered) {
            run->sound = fail_with("%s: %s: the list it makes states no date, so it cannot be ordered against %s\n",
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
            run->sound = fail_with("%s: %s: the list it makes (%s) is not newer than %s (%s)\n", run->label,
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
        if (!install_list(run, name, std::move(result.list), what.c_str(), result.header, result.crc, &identical)) {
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
            run->sound = fail_with("%s: %s: fits no list of the series (its first line or that of %s has no date)\n",
                                   run->label, use.text->shown.c_str(), current_shown.c_str());
        } else if (date_of(needs) < date_of(current)) {
            // applied before; where what it makes is the current list, a
            // run killed before it removed it from the inbound folder left
            // it there, and this run removes it
            std::string made;
            const list_lines& current_lines = lines_of(&run->current->copy);
            if (list_a_diff_makes_first(use.text->copy.text, &made) && !current_lines.lines.empty() &&
                made == std::string(current_lines.data + current_lines.lines[0].offset,
                                    current_lines.lines[0].length)) {
                note_applied(run, use.file);
            }
            continue;
        } else if (date_of(needs) == date_of(current)) {
            if (needs.has_crc && current.has_crc && needs.stated_crc == current.stated_crc) {
                run->sound = fail_with("%s: %s line 1: its first line is not the first line of %s\n", run->label,
                                       use.text->shown.c_str(), current_shown.c_str());
            } else {
                run->sound = fail_with("%s: %s: made against another edition of the list of %s: it needs CRC %s, %s "
                                       "states CRC %s\n",
                                       run->label, use.text->shown.c_str(), date_text(needs).c_str(),
                                       crc_text(needs).c_str(), current_shown.c_str(), crc_text(current).c_str());
            }
        } else {
            run->sound = fail_with("%s: %s: a week is missing: it needs the list of %s, the current list %s is of %s; "
                                   "a full list resolves it\n",
                                   run->label, use.text->shown.c_str(), date_text(needs).c_str(), current_shown.c_str(),
                                   date_text(current).c_str());
        }
    }
}

// Takes the lock of the series folder (one run at a time there, talvern's
// or an update's), waiting for it at most --wait seconds and saying so
// once. False, with the refusal, where another run still holds it; true
// otherwise, with `*locked` false where the folder takes no lock.
bool take_series_lock(const series_run& run, folder_lock* lock, const std::string& folder, bool* locked)
{
    // the folder as the sysop gave it: the -C folder and the series' own
    std::string shown_folder = run.series.directory;
    if (!run.options.shown_directory.empty()) {
        shown_folder = run.series.directory.empty() ? run.options.shown_directory
                                                    : joined(run.options.shown_directory, run.series.directory);
    }
    if (shown_folder.empty()) shown_folder = ".";
    // talvern or another update holds it: the bounded wait, said once
    *locked = lock_folder(lock, folder.c_str(), run.options.wait_seconds, run.label, shown_folder.c_str());
    if (!*locked && errno == EWOULDBLOCK) {
        return fail_with("%s: another run holds the lock of %s; nothing was done\n", run.label, shown_folder.c_str());
    }
    return true;
}

// What arrived for the series, sorted: its full lists, the diffs (and the
// damaged texts of a list's first line, which are diffs whose second line
// was lost), and the full lists of its base name that name another network.
struct sorted_arrivals {
    std::vector<arrival_use> lists;
    std::vector<arrival_use> diffs;
    std::vector<arrived_text*> other_networks;
};

void sort_arrivals(series_run* run, const std::vector<arrived_file*>& files, sorted_arrivals* sorted)
{
    // where the current list names its network, a full list of the base
    // name must name the same one: two networks may both call their lists
    // NODELIST and arrive in one inbound folder
    list_header network;
    const bool network_named = names_a_network(run->current);
    if (network_named) network = run->current->copy.header;
    const std::string& base = run->series.base;
    for (arrived_file* file : files) {
        for (auto& text : file->texts) {
            if (text->released) continue;
            if (text->copy.is_diff) {
                sorted->diffs.push_back(arrival_use{text.get(), file});
            } else if (base_matches(text->copy.name, base) || base_matches(file->name, base)) {
                if (network_named && !same_network(text->copy.header, network)) {
                    sorted->other_networks.push_back(text.get());
                    continue;
                }
                text->taken = true;
                sorted->lists.push_back(arrival_use{text.get(), file});
            } else if (text->copy.header.has_crc && text->copy.header.stated_crc != text->copy.crc) {
                // no list of the series, and no sound list at all: where its
                // first line is a list's, a diff whose second line was lost
                // or garbled, which is refused there
                sorted->diffs.push_back(arrival_use{text.get(), file, false, false});
            }
        }
    }
}

// Newer full lists and fitting diffs, until nothing more fits. False where
// a write failed: the series is then refused as a whole.
bool bring_forward(series_run* run, sorted_arrivals* sorted)
{
    for (;;) {
        if (run->write_failed) return false;
        if (install_newer_list(run, &sorted->lists)) continue;
        if (run->write_failed) return false;
        if (apply_fitting_diff(run, &sorted->diffs)) continue;
        return !run->write_failed;
    }
}

// Says what of the arrivals was not used: the damaged (or unchecked) full
// lists that would have been taken (the others not installed are older
// than the current list, had before), the diffs that fit no list; and lets
// go of the texts that were used.
void judge_left_arrivals(series_run* run, sorted_arrivals* sorted)
{
    std::string report;
    for (arrival_use& use : sorted->lists) {
        use.file->accounted = true;
        if (use.done) continue;
        // the current list itself (a run killed before it removed it from
        // the inbound folder installed it): removed as an installed one is
        const list_copy& text = use.text->copy;
        if (run->current != nullptr && run->current->readable && !use.text->released && text.header.has_crc &&
            !damaged(text.header, text.crc) && text.crc == run->current->copy.crc && !text.text.lines.empty() &&
            !lines_of(&run->current->copy).lines.empty() &&
            same_line(lines_of(&use.text->copy), 0, lines_of(&run->current->copy), 0)) {
            note_applied(run, use.file);
            continue;
        }
        if (unsound_list_report(*run, *use.text, &report) || unordered_list_report(*run, *use.text, &report) ||
            unfit_list_report(*run, *use.text, &report)) {
            run->sound = fail_with("%s", report.c_str());
        }
    }
    // another network's are its own series' to report; kept for the end of
    // the run in case no series takes them
    for (arrived_text* text : sorted->other_networks) {
        if (!text->taken && text->untaken_report.empty() && unsound_list_report(*run, *text, &report)) {
            text->untaken_report = report;
        }
    }
    judge_left_diffs(run, &sorted->diffs);
    for (arrival_use& use : sorted->diffs) {
        if (!use.done) continue;
        use.file->accounted = true;
        release_text(use.text);
    }
    for (arrival_use& use : sorted->lists) {
        if (use.done) release_text(use.text);
    }
}

// What is of a list's or a diff's form and none of the above took is said
// by name: junk at once; a list or a diff where another series of the run
// may yet take it at the end of the run.
void refuse_unaccounted(series_run* run, const std::vector<arrived_file*>& files)
{
    for (arrived_file* file : files) {
        if (file->accounted || !file->concerns) continue;
        bool for_another = false;
        const std::string reason = unaccounted_reason(*file, &for_another);
        if (for_another && run->state->series_bases.size() > 1) continue;
        file->accounted = true;
        // with no list at all, that refusal below says why no diff fits
        if (for_another && run->current == nullptr) continue;
        run->sound = fail_with("%s: %s: %s\n", run->label, file->path.c_str(), reason.c_str());
    }
}

} // namespace

series_name split_series_name(const char* label, const char* list)
{
    const std::size_t start = series_base_start(list);
    return series_name{label, std::string(list, start), std::string(list + start)};
}

bool update_series(const update_options& options, const series_name& series, update_run_state* state)
{
    series_run run{.options = options,
                   .series = series,
                   .state = state,
                   .label = series.label.c_str(),
                   .dry = options.dry_run ? "dry run: " : ""};
    folder_lock lock;
    const std::string folder = folder_path(series.directory);
    bool locked = false;
    if (!take_series_lock(run, &lock, folder, &locked)) return false;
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
    gather_arrivals(&run, series.directory, true, own_inbound, &files);
    if (!own_inbound) gather_arrivals(&run, options.inbound, false, true, &files);
    sorted_arrivals sorted;
    sort_arrivals(&run, files, &sorted);

    if (!bring_forward(&run, &sorted)) {
        // refused as a whole: nothing more is said of what arrived
        for (arrived_file* file : files) file->accounted = true;
        return false;
    }
    judge_left_arrivals(&run, &sorted);
    refuse_unaccounted(&run, files);
    if (run.current == nullptr) {
        return fail_with("%s: no list of the series %s%s (%s.nnn) is there, and none arrived\n", run.label,
                         series.directory.c_str(), series.base.c_str(), series.base.c_str());
    }

    std::vector<kept_list> moved = run.kept_when_replaced;
    move_other_members(&run, &moved);
    prune_old_folder(&run, moved);
    if (!run.changed && run.sound) {
        say("%s%s: up to date (%s, %s)\n", run.dry, run.label, shown_member(run, run.current->copy.name).c_str(),
            date_text(run.current->copy.header).c_str());
    }
    return run.sound;
}

