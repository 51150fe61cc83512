// The arrival reader: plain texts, archives, compressed streams and the
// archives inside them, and the choice between two lists of one series.
#include "update/arrival_reader.h"

#include "listtext/list_text.h"
#include "platform/console.h"
#include "platform/shown_text.h"
#include "update/archive_reader.h"
#include "update/node_diff.h"
#include "update/series_folder.h"

#include <fnmatch.h>

#include <cstdio>
#include <utility>

namespace {

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The part of a name before its last '.', in capitals: the series it is of.
std::string base_of(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    return upper(dot == std::string::npos ? name : name.substr(0, dot));
}

// A fault line, a control byte of a name in it shown as \xNN.
void add_fault(std::string* faults, const std::string& line) { *faults += shown_safely(line) + "\n"; }

// A packed member: refused by name where nothing reads its packing.
bool is_readable_packing(packing kind) { return kind != packing::plain && !is_unread_packing(kind); }

// Takes the members of the archive `path` + `within` into `texts`; a
// member itself packed is opened where `levels` allows.
bool take_members(const std::string& path, const std::string& within, const std::string& bytes, int levels,
                  std::vector<unpacked_text>* texts, std::string* faults, std::size_t* budget)
{
    const std::string shown = path + within;
    std::vector<archive_member> members;
    bool sound = read_archive_members(shown.c_str(), bytes.data(), bytes.size(), &members, faults, budget, true);
    for (archive_member& member : members) {
        const std::string member_within = member.whole ? within : within + ":" + member.name;
        const packing kind = detect_packing(member.bytes.data(), member.bytes.size());
        if (kind == packing::plain) {
            texts->push_back(unpacked_text{member.name, member_within, std::move(member.bytes)});
            continue;
        }
        if (!is_readable_packing(kind)) {
            add_fault(faults, path + (within.empty() && member.whole ? "" : ": member " + member_within.substr(1)) +
                                  ": " + packing_name(kind) + " archives are not supported");
            sound = false;
            continue;
        }
        if (levels == 0) {
            const std::string what =
                kind == packing::readable || kind == packing::arc ? "an archive" : packing_name(kind);
            add_fault(faults, path + ": member " + member_within.substr(1) + " is itself packed (" + what +
                                  "); an archive inside an archive is opened, one inside that is not");
            sound = false;
            continue;
        }
        const std::string inner = std::move(member.bytes);
        if (!take_members(path, member_within, inner, levels - 1, texts, faults, budget)) sound = false;
    }
    return sound;
}

struct list_look {
    bool is_list = false;  // not a diff, and its first line states a date
    list_header header;
};

list_look look_at(const unpacked_text& text)
{
    list_look look;
    list_lines lines;
    split_list_lines(text.bytes.data(), text.bytes.size(), &lines);
    if (lines.lines.empty() || looks_like_node_diff(lines)) return look;
    read_list_header(text.bytes.data() + lines.lines[0].offset, lines.lines[0].length, &look.header);
    look.is_list = look.header.has_date;
    return look;
}

std::string date_words(const list_header& header)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %d, %d", month_name(header.month), header.day, header.year);
    return text;
}

// Of two lists of one series, keeps the newer by its first line (the same
// list twice, once) and names the one passed over.
void choose_lists(const std::string& path, std::vector<unpacked_text>* texts, std::string* notices)
{
    std::vector<list_look> looks;
    for (const unpacked_text& text : *texts) looks.push_back(look_at(text));
    std::vector<bool> dropped(texts->size(), false);
    for (std::size_t i = 0; i < texts->size(); ++i) {
        for (std::size_t j = i + 1; j < texts->size() && !dropped[i]; ++j) {
            if (dropped[j] || !looks[i].is_list || !looks[j].is_list) continue;
            const unpacked_text& a = (*texts)[i];
            const unpacked_text& b = (*texts)[j];
            if (base_of(a.name) != base_of(b.name)) continue;
            if (a.bytes == b.bytes) {
                dropped[j] = true;
                continue;
            }
            const list_header& ha = looks[i].header;
            const list_header& hb = looks[j].header;
            const long da = date_ordinal(ha.year, ha.month, ha.day);
            const long db = date_ordinal(hb.year, hb.month, hb.day);
            if (da == db) continue;  // one date, two texts: the series judges them both
            const std::size_t newer = da > db ? i : j;
            const std::size_t older = da > db ? j : i;
            dropped[older] = true;
            *notices += path + (*texts)[newer].within + " (" + date_words(looks[newer].header) + ") is taken; " + path +
                        (*texts)[older].within + " (" + date_words(looks[older].header) + ") is an older list of " +
                        base_of((*texts)[older].name) + " in the same archive and is passed over\n";
        }
    }
    std::vector<unpacked_text> kept;
    for (std::size_t i = 0; i < texts->size(); ++i) {
        if (!dropped[i]) kept.push_back(std::move((*texts)[i]));
    }
    *texts = std::move(kept);
}

}  // namespace

bool read_arrival(const std::string& path, const std::string& name, std::string bytes,
                  std::vector<unpacked_text>* texts, std::string* faults, std::string* notices, std::size_t* budget)
{
    texts->clear();
    const packing kind = detect_packing(bytes.data(), bytes.size());
    if (kind == packing::plain) {
        texts->push_back(unpacked_text{name, "", std::move(bytes)});
        return true;
    }
    if (!is_readable_packing(kind)) {
        add_fault(faults, path + ": " + packing_name(kind) + " archives are not supported");
        return false;
    }
    // an archive, and one level of archives inside it
    const bool sound = take_members(path, "", bytes, 1, texts, faults, budget);
    if (notices != nullptr) choose_lists(path, texts, notices);
    return sound;
}

bool is_named_pack(const std::string& name, const std::vector<std::string>& packs)
{
    for (const std::string& pattern : packs) {
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
    }
    return false;
}

bool is_arrival_form(const std::string& name, const std::vector<std::string>& packs)
{
    return is_arrival_name(name) || is_arrival_name(without_compression_suffix(name)) || is_named_pack(name, packs);
}

bool arrival_concerns_run(const std::string& name, const std::vector<std::string>& series_bases,
                          const std::vector<std::string>& packs)
{
    return is_plausible_arrival(without_compression_suffix(name), series_bases) || is_named_pack(name, packs);
}
