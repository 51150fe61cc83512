// The series' rules over what its lists say, with no file touched.
#include "update/series_rules.h"

#include "config/node_list_selection.h"

#include "talvern/shared.h"
#include "update/node_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t extension_length = 3;

}  // namespace

bool damaged(const list_header& header, std::uint16_t crc) { return header.has_crc && header.stated_crc != crc; }

long date_of(const list_header& header)
{
    return header.has_date ? date_ordinal(header.year, header.month, header.day) : -1;
}

long today()
{
    const std::time_t now = std::time(nullptr);
    return static_cast<long>(now / 86400);
}

bool holds_a_row(const list_lines& text)
{
    for (std::size_t i = 1; i < text.lines.size(); ++i) {
        const text_line& line = text.lines[i];
        if (line.length > 0 && text.data[line.offset] != ';') return true;
    }
    return false;
}

std::string network_text(const list_header& header)
{
    if (!header.has_network || header.network[0] == '\0') return "none";
    return header.network;
}

bool states_date_or_day(const list_header& header) { return header.has_date || header.has_day_number; }

std::string stated_crc_text(const list_lines& text)
{
    if (text.lines.empty()) return "none";
    const char* line = text.data + text.lines[0].offset;
    const std::size_t length = text.lines[0].length;
    std::size_t colon = length;
    for (std::size_t i = 0; i < length; ++i) {
        if (line[i] == ':') colon = i;
    }
    if (colon == length) return "none";
    std::size_t at = colon + 1;
    while (at < length && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < length && line[end] >= '0' && line[end] <= '9') ++end;
    return end > at ? std::string(line + at, end - at) : "none";
}

std::string date_text(const list_header& header)
{
    if (!header.has_date) return "no date";
    char text[64];
    std::snprintf(text, sizeof text, "%s %d, %d", month_name(header.month), header.day, header.year);
    return text;
}

std::string crc_text(const list_header& header)
{
    if (!header.has_crc) return "none";
    char text[32];
    std::snprintf(text, sizeof text, "%05u", static_cast<unsigned>(header.stated_crc));
    return text;
}

std::string unfit_reason(const list_header& header, std::uint16_t crc, const list_lines& text, long today)
{
    if (!header.has_crc) return "its first line states no CRC";
    if (header.stated_crc != crc) {
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "CRC %05u, its first line states %s", static_cast<unsigned>(crc),
                      stated_crc_text(text).c_str());
        return numbers;
    }
    if (!header.has_date && !header.has_day_number) return "its first line states no date";
    if (header.has_date && date_of(header) > today + most_days_ahead) {
        return "it is dated " + date_text(header) + ", more than two weeks ahead of the system clock";
    }
    if (!holds_a_row(text)) return "it holds no node";
    return "";
}

bool prunable_list(const list_header& header, std::uint16_t crc, long today)
{
    return header.has_crc && header.stated_crc == crc && date_of(header) <= today + most_days_ahead &&
           (header.has_date || header.has_day_number);
}

void mend_text(std::string* bytes, bool* byte_order_mark, bool* line_ends_mended)
{
    *byte_order_mark = bytes->size() >= 3 && bytes->compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (*byte_order_mark) bytes->erase(0, 3);
    std::size_t end = bytes->find(static_cast<char>(list_text_end));
    if (end == std::string::npos) end = bytes->size();
    // lines ended by CR alone: no LF, and a CR; by CR CR LF: an LF, and every
    // one after two CRs (an everyday list fails that at its first line end)
    const char* data = bytes->data();
    const void* first_line_feed = std::memchr(data, '\n', end);
    const bool cr_only = first_line_feed == nullptr && std::memchr(data, '\r', end) != nullptr;
    bool cr_cr_lf = first_line_feed != nullptr;
    for (std::size_t i = cr_cr_lf ? static_cast<std::size_t>(static_cast<const char*>(first_line_feed) - data) : end;
         i < end;) {
        if (i < 2 || data[i - 1] != '\r' || data[i - 2] != '\r') {
            cr_cr_lf = false;
            break;
        }
        const void* next = std::memchr(data + i + 1, '\n', end - i - 1);
        i = next == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(next) - data);
    }
    const std::size_t returns = cr_only ? static_cast<std::size_t>(std::count(data, data + end, '\r')) : 0;
    *line_ends_mended = cr_only || cr_cr_lf;
    if (!*line_ends_mended) return;
    std::string mended;
    mended.reserve(bytes->size() + (cr_only ? returns : 0));
    for (std::size_t i = 0; i < end; ++i) {
        const char c = (*bytes)[i];
        if (cr_only && c == '\r') {
            mended += "\r\n";
        } else if (cr_cr_lf && c == '\r' && i + 2 < end && (*bytes)[i + 1] == '\r' && (*bytes)[i + 2] == '\n') {
            // the first CR of CR CR LF goes
        } else {
            mended += c;
        }
    }
    mended.append(*bytes, end, std::string::npos);
    *bytes = std::move(mended);
}

bool base_matches(const std::string& name, const std::string& base)
{
    return name.size() > base.size() && name[base.size()] == '.' &&
           ascii_equal_blind(name.c_str(), base.c_str(), base.size());
}

bool is_series_member_name(const std::string& name, const std::string& base)
{
    return is_series_member(name, base.c_str(), base.size());
}

bool is_kept_name(const std::string& name, const std::string& base)
{
    const std::size_t member_length = base.size() + 1 + extension_length;
    if (name.size() < member_length || !is_series_member_name(name.substr(0, member_length), base)) return false;
    if (name.size() == member_length) return true;
    if (name[member_length] != '.' || name.size() == member_length + 1) return false;
    for (std::size_t i = member_length + 1; i < name.size(); ++i) {
        if (!is_decimal_digit(name[i])) return false;
    }
    return true;
}

bool is_arrival_name(const std::string& name)
{
    if (name.size() < 5 || name[name.size() - 4] != '.') return false;
    const char* tail = name.c_str() + name.size() - 3;
    const bool letter = ascii_upper(tail[0]) != ascii_lower(tail[0]);
    return (is_decimal_digit(tail[0]) || letter) && is_decimal_digit(tail[1]) && is_decimal_digit(tail[2]);
}

bool is_plausible_arrival(const std::string& name, const std::vector<std::string>& series_bases)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t length = dot == std::string::npos ? name.size() : dot;
    static const char diff_ending[] = "DIFF";
    const std::size_t ending = sizeof diff_ending - 1;
    if (length >= ending && ascii_equal_blind(name.c_str() + length - ending, diff_ending, ending)) return true;
    for (const std::string& base : series_bases) {
        if (base.size() == length && ascii_equal_blind(name.c_str(), base.c_str(), length)) return true;
    }
    return false;
}

int extension_day(const std::string& name, std::size_t base_length)
{
    int day = 0;
    for (std::size_t i = base_length + 1; i < name.size(); ++i) day = day * 10 + (name[i] - '0');
    return day;
}

bool day_follows(long later, long earlier)
{
    const long ahead = ((later - earlier) % 366 + 366) % 366;
    // exactly half the round apart, either way is as far: the greater day
    // number is the later, so that of two days one follows the other
    if (ahead == 183) return later > earlier;
    return ahead > 0 && ahead < 183;
}

standing standing_against(const current_standing* current, const list_header& header, const std::int64_t* time_ns)
{
    if (current == nullptr || damaged(current->header, current->crc)) return standing::newer;
    long mine = 0;
    long theirs = 0;
    if (current->header.has_date) {
        if (!header.has_date) return standing::unordered;
        mine = date_of(header);
        theirs = date_of(current->header);
    } else {
        if (header.has_date) return standing::newer;
        if (!header.has_day_number) return standing::unordered;
        mine = header.day_number;
        theirs = current->extension_day;
    }
    if (mine != theirs) {
        const bool later = current->header.has_date ? mine > theirs : day_follows(mine, theirs);
        return later ? standing::newer : standing::not_newer;
    }
    return time_ns != nullptr && *time_ns > current->time_ns ? standing::newer : standing::not_newer;
}

bool member_preferred(const list_header& a, std::int64_t a_time_ns, const std::string& a_name, const list_header& b,
                      std::int64_t b_time_ns, const std::string& b_name)
{
    if (date_of(a) != date_of(b)) return date_of(a) > date_of(b);
    if (a_time_ns != b_time_ns) return a_time_ns > b_time_ns;
    return a_name > b_name;
}

bool arrival_preferred(const list_header& a, std::int64_t a_time_ns, const list_header& b, std::int64_t b_time_ns)
{
    if (date_of(a) != date_of(b)) return date_of(a) > date_of(b);
    if (a.has_day_number != b.has_day_number) return a.has_day_number;
    if (a.has_day_number && a.day_number != b.day_number) return day_follows(a.day_number, b.day_number);
    return a_time_ns > b_time_ns;
}

int target_day(const list_header& header, std::string* refusal)
{
    if (header.has_day_number && header.day_number >= 1 && header.day_number <= 999) return header.day_number;
    if (header.has_date && !header.has_day_number) return day_of_year(header.year, header.month, header.day);
    *refusal = "its first line states no day number from 1 to 999";
    return 0;
}

std::string member_name_for(const std::string& base, int day)
{
    char extension[8];
    std::snprintf(extension, sizeof extension, "%03d", day);
    return base + "." + extension;
}

bool list_a_diff_makes_first(const list_lines& diff, std::string* line)
{
    const list_lines& text = diff;
    for (std::size_t i = 1; i < text.lines.size(); ++i) {
        diff_command command;
        if (!read_diff_command(text.data + text.lines[i].offset, text.lines[i].length, &command)) return false;
        if (command.letter == 'C') return false;
        if (command.letter == 'A') {
            if (i + 1 >= text.lines.size()) return false;
            line->assign(text.data + text.lines[i + 1].offset, text.lines[i + 1].length);
            return true;
        }
    }
    return false;
}
