// The series' rules over first lines and names, without a file: the
// standing of a list against the current one, the round-the-year order of
// day numbers, which list is preferred, the fitness of a full list, the
// name a list goes under and the names of members and arrivals.
#include "update/series_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

list_header header_of(const std::string& line)
{
    list_header header;
    read_list_header(line.data(), line.size(), &header);
    return header;
}

const char* standing_name(standing s)
{
    switch (s) {
    case standing::newer:
        return "newer";
    case standing::not_newer:
        return "not newer";
    case standing::unordered:
        return "unordered";
    }
    return "?";
}

TEST(SeriesRules, ListStandsAgainstTheCurrentOne)
{
    constexpr std::int64_t earlier = 1000;
    constexpr std::int64_t later = 2000;
    struct row {
        const char* current;          // the current list's first line; null for no current list
        bool current_damaged;         // its text has another CRC than its first line states
        int current_extension;        // the day its name BASE.nnn gives
        const char* arriving;         // the first line of the list that arrived (or that a diff makes)
        const std::int64_t* time_ns;  // its modification time; null for a list a diff makes
        standing expected;
    };
    const std::int64_t* const made_by_a_diff = nullptr;
    const row rows[] = {
        // dated against dated: by the date, then as a newer file
        {";A Friday, June 5, 2026 -- Day number 156 : 11111", false, 156,
         ";A Friday, June 12, 2026 -- Day number 163 : 22222", &earlier, standing::newer},
        {";A Friday, June 12, 2026 -- Day number 163 : 11111", false, 163,
         ";A Friday, June 5, 2026 -- Day number 156 : 22222", &later, standing::not_newer},
        {";A Friday, June 5, 2026 -- Day number 156 : 11111", false, 156,
         ";A Friday, June 5, 2026 -- Day number 156 : 22222", &later, standing::newer},
        {";A Friday, June 5, 2026 -- Day number 156 : 11111", false, 156,
         ";A Friday, June 5, 2026 -- Day number 156 : 22222", &earlier, standing::not_newer},
        {";A Friday, June 5, 2026 -- Day number 156 : 11111", false, 156,
         ";A Friday, June 5, 2026 -- Day number 156 : 22222", made_by_a_diff, standing::not_newer},
        // across New Year the date decides, not the day number
        {";A Friday, December 25, 2026 -- Day number 359 : 11111", false, 359,
         ";A Friday, January 1, 2027 -- Day number 001 : 22222", &earlier, standing::newer},
        // an undated list cannot be ordered against a dated current list
        {";A Friday, June 5, 2026 -- Day number 156 : 11111", false, 156, ";A Day number 163 : 22222", &later,
         standing::unordered},
        // an undated current list: a dated list is newer, an undated one by
        // its day number round the year against the current one's extension
        {";A Day number 362 : 11111", false, 362, ";A Friday, June 5, 2026 -- Day number 156 : 22222", &earlier,
         standing::newer},
        {";A Day number 362 : 11111", false, 362, ";A Day number 003 : 22222", &earlier, standing::newer},
        {";A Day number 003 : 11111", false, 3, ";A Day number 362 : 22222", &later, standing::not_newer},
        {";A Day number 003 : 11111", false, 3, ";A Day number 010 : 22222", &earlier, standing::newer},
        {";A Day number 010 : 11111", false, 10, ";A Day number 003 : 22222", &later, standing::not_newer},
        {";A Day number 010 : 11111", false, 10, ";A Day number 010 : 22222", &later, standing::newer},
        {";A Day number 010 : 11111", false, 10, ";A Day number 010 : 22222", made_by_a_diff, standing::not_newer},
        {";A Day number 010 : 11111", false, 10, ";A no day, no date : 22222", &later, standing::unordered},
        // the extension counts, not the day number the current list states
        {";A Day number 200 : 11111", false, 3, ";A Day number 010 : 22222", &earlier, standing::newer},
        // no current list, or a damaged one: anything is newer
        {nullptr, false, 0, ";A Friday, June 5, 2026 -- Day number 156 : 22222", &earlier, standing::newer},
        {";A Friday, June 12, 2026 -- Day number 163 : 11111", true, 163,
         ";A Friday, June 5, 2026 -- Day number 156 : 22222", &earlier, standing::newer},
        {";A Friday, June 12, 2026 -- Day number 163 : 11111", true, 163, ";A Day number 003 : 22222", &earlier,
         standing::newer},
    };
    for (const row& r : rows) {
        current_standing current;
        if (r.current != nullptr) {
            current.header = header_of(r.current);
            ASSERT_TRUE(current.header.has_crc) << r.current;
            current.crc = static_cast<std::uint16_t>(current.header.stated_crc + (r.current_damaged ? 1 : 0));
            current.extension_day = r.current_extension;
            current.time_ns = 1500;
        }
        const standing got =
            standing_against(r.current != nullptr ? &current : nullptr, header_of(r.arriving), r.time_ns);
        EXPECT_EQ(standing_name(got), std::string(standing_name(r.expected)))
            << "current " << (r.current != nullptr ? r.current : "none") << " (." << r.current_extension << ")"
            << (r.current_damaged ? " damaged" : "") << ", arriving " << r.arriving << ", time "
            << (r.time_ns != nullptr ? std::to_string(*r.time_ns) : "none");
    }
}

TEST(SeriesRules, DayNumbersFollowRoundTheYear)
{
    struct row {
        long later;
        long earlier;
        bool follows;
    };
    const row rows[] = {
        {10, 3, true},
        {3, 10, false},
        {3, 362, true},
        {362, 3, false},
        {3, 3, false},
        // half a year is the edge: 182 days ahead follows, 184 days ahead
        // is read as the other way round (184 days behind counts as ahead);
        // exactly 183 apart, the greater number is the later
        {184, 1, true},
        {1, 184, false},
        {200, 17, true},
        {17, 200, false},
        {185, 1, false},
        {1, 185, true},
        {365, 182, true},
        {366, 182, false},
        // day 366, the last of a leap year
        {366, 365, true},
        {1, 366, true},
        {366, 1, false},
        {366, 200, true},
        {183, 366, false},
        {366, 183, true},
        {184, 366, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(day_follows(r.later, r.earlier), r.follows) << r.later << " after " << r.earlier;
    }
    // of two different days exactly one is the later, so that two lists
    // can never each stand as newer than the other
    for (long a = 1; a <= 366; ++a) {
        for (long b = 1; b <= 366; ++b) {
            if (a == b) continue;
            ASSERT_NE(day_follows(a, b), day_follows(b, a)) << a << " and " << b;
        }
    }
}

TEST(SeriesRules, PreferredListsAmongArrivalsAndMembers)
{
    const list_header june5 = header_of(";A Friday, June 5, 2026 -- Day number 156 : 1");
    const list_header june12 = header_of(";A Friday, June 12, 2026 -- Day number 163 : 1");
    const list_header day3 = header_of(";A Day number 003 : 1");
    const list_header day362 = header_of(";A Day number 362 : 1");
    const list_header neither = header_of(";A nothing here : 1");
    // the later date, whatever the files' times
    EXPECT_TRUE(arrival_preferred(june12, 1, june5, 9));
    EXPECT_FALSE(arrival_preferred(june5, 9, june12, 1));
    // a dated list before an undated one
    EXPECT_TRUE(arrival_preferred(june5, 1, day3, 9));
    EXPECT_FALSE(arrival_preferred(day3, 9, june5, 1));
    // among undated lists a day number before none, then round the year
    EXPECT_TRUE(arrival_preferred(day3, 1, neither, 9));
    EXPECT_TRUE(arrival_preferred(day3, 1, day362, 9));
    EXPECT_FALSE(arrival_preferred(day362, 9, day3, 1));
    // the same day: the newer file
    EXPECT_TRUE(arrival_preferred(june5, 9, june5, 1));
    EXPECT_FALSE(arrival_preferred(june5, 1, june5, 1));

    // members: the later date, then the newer file, then the greater name
    EXPECT_TRUE(member_preferred(june12, 1, "NODELIST.163", june5, 9, "NODELIST.156"));
    EXPECT_TRUE(member_preferred(june5, 9, "NODELIST.156", june5, 1, "NODELIST.157"));
    EXPECT_TRUE(member_preferred(june5, 1, "NODELIST.157", june5, 1, "NODELIST.156"));
    EXPECT_FALSE(member_preferred(june5, 1, "NODELIST.156", june5, 1, "NODELIST.156"));
}

TEST(SeriesRules, FullListFitToBeCurrent)
{
    const long june5 = date_ordinal(2026, 6, 5);
    auto reason = [](const std::string& text, long today) {
        list_lines lines;
        split_list_lines(text.data(), text.size(), &lines);
        list_header header;
        read_list_header(text.data() + lines.lines[0].offset, lines.lines[0].length, &header);
        return unfit_reason(header, list_text_crc(text.data(), text.size()), lines, today);
    };
    auto with_crc = [](std::string first, const std::string& rest) {
        std::string probe = first + " : 00000\r\n" + rest;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(list_text_crc(probe.data(), probe.size())));
        return first + " : " + digits + "\r\n" + rest;
    };
    const std::string rows = "Zone,1,Zone_One,Somewhere,Someone,-Unpublished-,300\r\n";
    const std::string fit = with_crc(";A Friday, June 5, 2026 -- Day number 156", rows);
    EXPECT_EQ(reason(fit, june5), "");
    EXPECT_EQ(reason(fit, june5 - 14), "");
    EXPECT_EQ(reason(fit, june5 - 15), "it is dated June 5, 2026, more than two weeks ahead of the system clock");
    EXPECT_EQ(reason(with_crc(";A Day number 156", rows), 0), "");
    EXPECT_EQ(reason(with_crc(";A no date", rows), june5), "its first line states no date");
    EXPECT_EQ(reason(with_crc(";A Friday, June 5, 2026", ";S only a comment\r\n"), june5), "it holds no node");
    EXPECT_EQ(reason(";A Friday, June 5, 2026\r\n" + rows, june5), "its first line states no CRC");
    const std::string damaged_text = ";A Friday, June 5, 2026 : 00001\r\n" + rows;
    char expected[96];
    std::snprintf(expected, sizeof expected, "CRC %05u, its first line states 00001",
                  static_cast<unsigned>(list_text_crc(damaged_text.data(), damaged_text.size())));
    EXPECT_EQ(reason(damaged_text, june5), expected);
}

TEST(SeriesRules, NameAListGoesUnder)
{
    struct row {
        const char* first_line;
        const char* name;  // "" where it is refused
    };
    const row rows[] = {
        {";A Friday, June 5, 2026 -- Day number 156 : 1", "NODELIST.156"},
        // the stated day number wins over the date's day of the year
        {";A Friday, June 5, 2026 -- Day number 150 : 1", "NODELIST.150"},
        {";A Friday, June 5, 2026 : 1", "NODELIST.156"},
        {";A Thursday, December 31, 2026 : 1", "NODELIST.365"},
        {";A Friday, December 31, 2027 : 1", "NODELIST.365"},
        {";A Sunday, December 31, 2028 : 1", "NODELIST.366"},
        {";A Day number 007 : 1", "NODELIST.007"},
        {";A Day number 999 : 1", "NODELIST.999"},
        {";A Friday, June 5, 2026 -- Day number 1000 : 1", ""},
        {";A no day, no date : 1", ""},
    };
    for (const row& r : rows) {
        std::string refusal;
        const int day = target_day(header_of(r.first_line), &refusal);
        if (*r.name == '\0') {
            EXPECT_EQ(day, 0) << r.first_line;
            EXPECT_EQ(refusal, "its first line states no day number from 1 to 999") << r.first_line;
        } else {
            EXPECT_EQ(member_name_for("NODELIST", day), r.name) << r.first_line;
            EXPECT_EQ(refusal, "") << r.first_line;
        }
    }
}

TEST(SeriesRules, NamesOfMembersKeptFilesAndArrivals)
{
    struct row {
        const char* name;
        bool member;   // of the series NODELIST
        bool kept;     // a file of it in old/
        bool arrival;  // of an arrival's form
        bool plausible;
    };
    const row rows[] = {
        {"NODELIST.156", true, true, true, true},       {"nodelist.003", true, true, true, true},
        {"NODELIST.156.2", false, true, false, false},  {"NODELIST.156.", false, false, false, false},
        {"NODELIST.156.x", false, false, false, false}, {"NODELIST.Z56", false, false, true, true},
        {"NODELIST.15", false, false, false, true},     {"NODELISTS.156", false, false, true, false},
        {"NODEDIFF.163", false, false, true, true},     {"pointdiff.a63", false, false, true, true},
        {"MOVIE.001", false, false, true, false},       {"TOOLS.A01", false, false, true, false},
        {"NODELIST.TXT", false, false, false, true},
    };
    const std::vector<std::string> bases{"NODELIST", "POINTS"};
    for (const row& r : rows) {
        EXPECT_EQ(is_series_member_name(r.name, "NODELIST"), r.member) << r.name;
        EXPECT_EQ(is_kept_name(r.name, "NODELIST"), r.kept) << r.name;
        EXPECT_EQ(is_arrival_name(r.name), r.arrival) << r.name;
        EXPECT_EQ(is_plausible_arrival(r.name, bases), r.plausible) << r.name;
    }
    EXPECT_EQ(extension_day("NODELIST.007", 8), 7);
    EXPECT_EQ(extension_day("nodelist.366", 8), 366);
}

TEST(SeriesRules, LineEndsAndByteOrderMarkMended)
{
    struct row {
        const char* given;
        const char* mended;
        bool mark;
        bool line_ends;
    };
    const row rows[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n", false, false},
        {"a\nb\n", "a\nb\n", false, false},
        {"a\rb\r", "a\r\nb\r\n", false, true},
        {"a\r\r\nb\r\r\n", "a\r\nb\r\n", false, true},
        {"a\r\r\nb\r\n", "a\r\r\nb\r\n", false, false},  // not every line doubled: a CR in a line stays
        {"\xEF\xBB\xBF"
         "a\r\n",
         "a\r\n", true, false},
        {"a\rb\r\x1A"
         "c\rd",
         "a\r\nb\r\n\x1A"
         "c\rd",
         false, true},  // nothing after the end mark is touched
    };
    for (const row& r : rows) {
        std::string bytes = r.given;
        bool mark = false;
        bool line_ends = false;
        mend_text(&bytes, &mark, &line_ends);
        EXPECT_EQ(bytes, r.mended);
        EXPECT_EQ(mark, r.mark);
        EXPECT_EQ(line_ends, r.line_ends);
    }
}

}  // namespace
