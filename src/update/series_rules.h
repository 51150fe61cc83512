// The rules of a series over what its lists say, with no file touched: the
// names of members and arrivals, the date and the fitness of a list, the
// order of two lists, the standing of a list against the current one and
// the name a list goes under. The series folder reads the files and asks
// these.
#pragma once

#include "listtext/list_text.h"
#include "listtext/list_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The furthest a list may be dated ahead of the system clock, and a diff
// may take a list's date forward: a list dated later is a forgery or a
// mistake, and once current it would keep every true week out.
constexpr long most_days_ahead = 14;

// The system clock's day, counted as date_ordinal counts dates.
long today();

// Does the first line state a CRC that the text does not have?
bool damaged(const list_header& header, std::uint16_t crc);

// The date that a first line gives, as date_ordinal counts it; -1 for none.
long date_of(const list_header& header);

// Does the text hold a row that talvern would read (a line that is no comment)?
bool holds_a_row(const list_lines& text);

// The network that a first line names, for messages ("none" for none).
std::string network_text(const list_header& header);

// Does a first line read as a list's, with a date or a day number? A text
// of another kind (a FILE_ID.DIZ beside a list in its archive) is no list.
bool states_date_or_day(const list_header& header);

// The CRC that a first line states, as written: the digits after its last
// ':' ("none" where there are none).
std::string stated_crc_text(const list_lines& text);

// "June 5, 2026", or "no date".
std::string date_text(const list_header& header);

// The CRC a first line states, five digits, or "none".
std::string crc_text(const list_header& header);

// Why a full list may not be made current ("" where it may): its first
// line must state a CRC that its text has, and a date or a day number, no
// date more than two weeks ahead of `today` (the system clock's day), and
// it must hold a row for talvern.
std::string unfit_reason(const list_header& header, std::uint16_t crc, const list_lines& text, long today);

// Whether a file kept in old/ is a sound list that may be pruned: its first
// line states a CRC that its text has, a date or a day number, and no date
// far ahead of `today`.
bool prunable_list(const list_header& header, std::uint16_t crc, long today);

// Takes a UTF-8 byte order mark off the front of a text (the CRC does not
// cover the first line, so it changes no CRC), and reads a text whose lines
// all end in CR alone (no LF before its end), or all in CR CR LF (a text
// converted twice), as CR LF lines. A CR inside a line of LF or CR LF lines
// is an ordinary byte, as the CRC counts it, and stays.
void mend_text(std::string* bytes, bool* byte_order_mark, bool* line_ends_mended);

// True for a name of the form BASE.something, the base matched without
// regard to letter case.
bool base_matches(const std::string& name, const std::string& base);

// True for BASE.nnn, the base matched without regard to letter case.
bool is_series_member_name(const std::string& name, const std::string& base);

// The files of a series in old/: BASE.nnn, or BASE.nnn.k as a clash left them.
bool is_kept_name(const std::string& name, const std::string& base);

// True for a name ending in '.' and three digits, or '.', a letter and two
// digits: the names that lists and diffs arrive under.
bool is_arrival_name(const std::string& name);

// True where a file of the inbound folder named `name` may be meant as a
// list or a diff: the part before its last '.' is the base name of a series
// of the run, or ends in DIFF (NODEDIFF), letter case ignored. An inbound
// folder holds much else whose names only look like arrivals (MOVIE.001, an
// ARJ volume TOOLS.A01); such a file that cannot be read is passed over.
bool is_plausible_arrival(const std::string& name, const std::vector<std::string>& series_bases);

// The day number that a member's extension gives (BASE.nnn, the base
// `base_length` characters long).
int extension_day(const std::string& name, std::size_t base_length);

// Does day number `later` come after day number `earlier` (both 1 to 366)?
// Without a date there is no year, so the days count round the year: the
// one less than half a year ahead is the later, and the list of day 003
// follows that of day 362 across New Year as that of day 010 follows 003.
// Of two days exactly half a round (183 days) apart, the greater number is
// the later. Of two different days, always exactly one follows the other.
bool day_follows(long later, long earlier);

// How a list stands against the current one.
enum class standing { newer, not_newer, unordered };

// The current list as the order of lists sees it: its first line, its CRC,
// the day number its extension gives and its modification time.
struct current_standing {
    list_header header;
    std::uint16_t crc = 0;
    int extension_day = 0;
    std::int64_t time_ns = 0;
};

// Is a list with this first line (and, for one that arrived, this
// modification time; null for a list that a diff makes) newer than the
// current list (null for none)? By their dates; where the current list has
// none, a dated list is newer, and an undated one by its day number against
// the current list's extension, counted round the year (day_follows). A
// list of the same date (or day number) is newer only as a newer file. An
// undated list cannot be ordered against a dated current list; any list is
// newer than a damaged current one.
standing standing_against(const current_standing* current, const list_header& header, const std::int64_t* time_ns);

// Is the member `a` to be preferred to `b` as the current list? The later
// date, then the newer modification time, then the greater name.
bool member_preferred(const list_header& a, std::int64_t a_time_ns, const std::string& a_name, const list_header& b,
                      std::int64_t b_time_ns, const std::string& b_name);

// Is the full list `a` to be preferred to `b` among those that arrived? The
// later date (a dated list before an undated one), the later day number
// (counted round the year, day_follows), the newer file.
bool arrival_preferred(const list_header& a, std::int64_t a_time_ns, const list_header& b, std::int64_t b_time_ns);

// The day number a list goes under (BASE.nnn): its day number, else the day
// of the year of its date; 0 where it states neither (or a day number
// outside 1 to 999), with the refusal's text in `*refusal`.
int target_day(const list_header& header, std::string* refusal);

// BASE.nnn for day `day`.
std::string member_name_for(const std::string& base, int day);

// The first line of the list that a diff makes, where its commands give it
// before they copy anything of the old list.
bool list_a_diff_makes_first(const list_lines& diff, std::string* line);
