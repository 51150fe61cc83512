// talvern-update over generated weeks: random node lists of several networks
// across New Year, each first line in one of the wordings that networks use
// and stating the CRC of its text (computed here bit by bit), the NODEDIFF
// from each week to the next made here by a longest-common-subsequence diff,
// and chains of them applied in one run and week by week, plain and packed,
// from the series folder and from an inbound folder; then damaged diffs and
// lists, missing weeks and re-issued editions, each refused with the file,
// the line and the reason that the generator knows of it, and the series
// brought up to date again by what a sysop would fetch next.
#include "config/node_list_selection.h"
#include "test_support.h"
#include "update_archives.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

namespace {

namespace chr = std::chrono;

// The CRC of a node list, bit by bit: CRC-16, polynomial 0x1021, initial 0,
// MSB first, no final XOR, over the CR LF form of the text after its first
// line, up to a Ctrl-Z.
unsigned crc_bitwise(const std::string& bytes)
{
    std::size_t at = bytes.find('\n');
    if (at == std::string::npos) return 0;
    unsigned crc = 0;
    auto feed = [&crc](unsigned char byte) {
        crc ^= static_cast<unsigned>(byte) << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    };
    char previous = '\n';
    for (++at; at < bytes.size() && bytes[at] != '\x1A'; ++at) {
        if (bytes[at] == '\n' && previous != '\r') feed('\r');
        feed(static_cast<unsigned char>(bytes[at]));
        previous = bytes[at];
    }
    return crc;
}

std::string five_digits(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%05u", value);
    return text;
}

// The wordings of a first line that the generated networks use.
enum class wording { standard, unnamed, spaced, lower_case, two_digit_day, abbreviated, day_first, ordinal };
constexpr int wording_count = 8;

const char* const network_names[wording_count] = {"FidoNet", "", "AgoraNet", "fsxNet",
                                                  "AmigaNet", "Fido Net", "RetroNet", "tqwNet"};

const char* const month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const weekday_names[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

unsigned day_number_of(const chr::year_month_day& date)
{
    const chr::sys_days first = chr::year_month_day{date.year(), chr::January, chr::day{1}};
    return static_cast<unsigned>((chr::sys_days(date) - first).count()) + 1;
}

std::string date_words(const chr::year_month_day& date)
{
    return std::string(month_names[static_cast<unsigned>(date.month()) - 1]) + " " +
           std::to_string(static_cast<unsigned>(date.day())) + ", " + std::to_string(static_cast<int>(date.year()));
}

std::string header_line(wording style, const chr::year_month_day& date, unsigned crc)
{
    const int year = static_cast<int>(date.year());
    const unsigned month = static_cast<unsigned>(date.month());
    const unsigned day = static_cast<unsigned>(date.day());
    const char* weekday = weekday_names[chr::weekday(chr::sys_days(date)).c_encoding()];
    const char* month_word = month_names[month - 1];
    const unsigned number = day_number_of(date);
    const char* network = network_names[static_cast<int>(style)];
    char line[256];
    switch (style) {
    case wording::unnamed:
        std::snprintf(line, sizeof line, "Nodelist for %s, %s %u, %d -- Day number %03u : %05u", weekday, month_word,
                      day, year, number, crc);
        break;
    case wording::spaced:
        std::snprintf(line, sizeof line, ";A  %s   Nodelist  for  %s,   %s  %u,  %d  --  Day  number  %03u  :  %05u",
                      network, weekday, month_word, day, year, number, crc);
        break;
    case wording::lower_case:
        std::snprintf(line, sizeof line, ";a %s nodelist for %s, %s %u, %d -- day number %03u : %05u", network,
                      weekday, month_word, day, year, number, crc);
        for (char* c = line; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        break;
    case wording::two_digit_day:
        std::snprintf(line, sizeof line, ";A %s Nodelist for %s, %s %u, %d -- Day number %02u : %05u", network,
                      weekday, month_word, day, year, number, crc);
        break;
    case wording::abbreviated:
        std::snprintf(line, sizeof line, ";A %s Nodelist for %.3s, %.3s %u, %d -- Day number %u : %u", network,
                      weekday, month_word, day, year, number, crc);
        break;
    case wording::day_first:
        std::snprintf(line, sizeof line, ";A %s Nodelist for %s, %u %s %d -- Day number %03u : %05u", network,
                      weekday, day, month_word, year, number, crc);
        break;
    case wording::ordinal: {
        const char* suffix = (day % 10 == 1 && day != 11) ? "st"
                             : (day % 10 == 2 && day != 12) ? "nd"
                             : (day % 10 == 3 && day != 13) ? "rd"
                                                            : "th";
        std::snprintf(line, sizeof line, ";A %s Nodelist for %s, %s %u%s, %d -- Day number %03u : %05u", network,
                      weekday, month_word, day, suffix, year, number, crc);
        break;
    }
    default:
        std::snprintf(line, sizeof line, ";A %s Nodelist for %s, %s %u, %d -- Day number %03u : %05u", network,
                      weekday, month_word, day, year, number, crc);
        break;
    }
    return line;
}

// Lines joined as a file holds them.
std::string text_form(const std::vector<std::string>& lines, bool lf_only, bool ctrl_z)
{
    std::string text;
    for (const std::string& line : lines) text += line + (lf_only ? "\n" : "\r\n");
    if (ctrl_z) text += '\x1A';
    return text;
}

// What talvern-update writes: CR LF line ends and one Ctrl-Z.
std::string list_form(const std::vector<std::string>& lines) { return text_form(lines, false, true); }

// One week of a generated network: the first line, then the body.
struct generated_week {
    chr::year_month_day date;
    std::vector<std::string> lines;
    unsigned crc = 0;
    unsigned day_number = 0;
};

// The first line for a body, stating the body's CRC.
void state_crc(wording style, generated_week* week)
{
    const std::string rest = text_form(std::vector<std::string>(week->lines.begin() + 1, week->lines.end()), false,
                                       false);
    week->crc = crc_bitwise("\n" + rest);
    week->day_number = day_number_of(week->date);
    week->lines[0] = header_line(style, week->date, week->crc);
}

struct network_generator {
    std::mt19937 random;
    wording style;
    unsigned next_node = 1;

    network_generator(unsigned seed, wording chosen) : random(seed), style(chosen) {}

    unsigned below(unsigned bound) { return static_cast<unsigned>(random() % bound); }
    bool chance(unsigned percent) { return below(100) < percent; }

    // A line of the body: mostly node entries, now and then a line that
    // tests the reader and the diff (empty, long, shaped as a command,
    // tabs, bytes above 127, a lone CR inside).
    std::string body_line()
    {
        const unsigned node = next_node++;
        switch (below(40)) {
        case 0:
            return "";
        case 1:
            return ";S " + std::string(260 + below(500), static_cast<char>('a' + below(26)));
        case 2:
            return std::string(1, "ACD"[below(3)]) + std::to_string(1 + below(9));
        case 3:
            return ",\t" + std::to_string(node) + ",Tab\tSystem,Here,Sysop,-Unpublished-,300,";
        case 4:
            return "," + std::to_string(node) + ",M\x8E\x99nchen_BBS,M\x81nchen,J\xE1rgen,49-89-" +
                   std::to_string(node) + ",9600,CM";
        case 5:
            return ";S a lone\rCR " + std::to_string(node);
        case 6:
            return ";A";
        default:
            return std::string(chance(20) ? "Pvt" : chance(10) ? "Hold" : "") + "," + std::to_string(node) +
                   ",System_" + std::to_string(node) + ",City_" + std::to_string(below(50)) + ",Sysop_" +
                   std::to_string(node) + ",1-555-" + std::to_string(1000 + node) + "," +
                   (chance(50) ? "33600" : "9600") + ",CM,XA,V34";
        }
    }

    generated_week first_week(const chr::year_month_day& date)
    {
        generated_week week;
        week.date = date;
        week.lines = {"", ";A", ";A The " + std::string(network_names[static_cast<int>(style)]) + " node list",
                      ";A", "Zone," + std::to_string(1 + below(9)) + ",Zone_Coordinator,Somewhere,Z,1-555-0000,9600,CM"};
        const unsigned count = 20 + below(200);
        for (unsigned i = 0; i < count; ++i) week.lines.push_back(body_line());
        state_crc(style, &week);
        return week;
    }

    // The next week: lines dropped, changed and added, at least one added.
    generated_week next_week(const generated_week& last)
    {
        generated_week week;
        week.date = chr::sys_days(last.date) + chr::days{7};
        week.lines.push_back("");
        for (std::size_t i = 1; i < last.lines.size(); ++i) {
            const std::string& line = last.lines[i];
            if (i > 4 && chance(5)) continue;
            week.lines.push_back(i > 4 && chance(5) ? line + ",CHANGED" : line);
            if (chance(4)) week.lines.push_back(body_line());
        }
        week.lines.insert(week.lines.begin() + 5 + below(static_cast<unsigned>(week.lines.size() - 4)), body_line());
        state_crc(style, &week);
        return week;
    }

    // Weeks from a Friday late in the year of a random year, so that most
    // chains cross New Year.
    std::vector<generated_week> weeks(unsigned count)
    {
        // (years before the clock's: a list dated more than two weeks ahead
        // of it is refused)
        const int year = 1990 + static_cast<int>(below(36));
        chr::sys_days day = chr::year_month_day{chr::year{year}, chr::November, chr::day{10 + below(21)}};
        day += chr::days{below(25)};
        while (chr::weekday(day) != chr::Friday) day += chr::days{1};
        std::vector<generated_week> result{first_week(chr::year_month_day{day})};
        while (result.size() < count) result.push_back(next_week(result.back()));
        return result;
    }
};

// One command of a diff, with the line it stands on.
struct diff_command_line {
    char letter;
    std::size_t count;
    std::size_t first_new;  // A: the index in the new list of its first line
    std::size_t line;       // its line number in the diff
};

struct generated_diff {
    std::vector<std::string> lines;
    std::vector<diff_command_line> commands;
};

// The diff from `old_lines` to `new_lines`: a longest common subsequence of
// lines, the rest deleted and added, runs now and then split in two.
generated_diff make_diff(const std::vector<std::string>& old_lines, const std::vector<std::string>& new_lines,
                         std::mt19937* random)
{
    const std::size_t n = old_lines.size();
    const std::size_t m = new_lines.size();
    std::vector<unsigned short> common((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> unsigned short& { return common[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = old_lines[i] == new_lines[j] ? static_cast<unsigned short>(at(i + 1, j + 1) + 1)
                                                    : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    struct step {
        char letter;
        std::size_t new_index;
    };
    std::vector<step> steps;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && old_lines[i] == new_lines[j] && at(i, j) == at(i + 1, j + 1) + 1) {
            steps.push_back({'C', j});
            ++i;
            ++j;
        } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
            steps.push_back({'D', j});
            ++i;
        } else {
            steps.push_back({'A', j});
            ++j;
        }
    }
    generated_diff diff;
    diff.lines.push_back(old_lines[0]);
    for (std::size_t s = 0; s < steps.size();) {
        std::size_t run = 1;
        while (s + run < steps.size() && steps[s + run].letter == steps[s].letter) ++run;
        if (run > 1 && (*random)() % 8 == 0) run = 1 + (*random)() % (run - 1);
        const diff_command_line command{steps[s].letter, run, steps[s].new_index, diff.lines.size() + 1};
        diff.lines.push_back(std::string(1, command.letter) + std::to_string(run));
        if (command.letter == 'A') {
            for (std::size_t k = 0; k < run; ++k) diff.lines.push_back(new_lines[command.first_new + k]);
        }
        diff.commands.push_back(command);
        s += run;
    }
    return diff;
}

// The files of a generated series: its base name, its label and the names
// its lists and diffs take.
struct series_names {
    std::string label;
    std::string base;
    std::string list(const generated_week& week) const
    {
        char extension[8];
        std::snprintf(extension, sizeof extension, ".%03u", week.day_number);
        return base + extension;
    }
};

std::string packed_name(const std::string& stem, unsigned day_number, bool lower)
{
    char name[64];
    std::snprintf(name, sizeof name, lower ? "%s.z%02u" : "%s.Z%02u", stem.c_str(), day_number % 100);
    return name;
}

std::string plain_name(const std::string& stem, unsigned day_number)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s.%03u", stem.c_str(), day_number);
    return name;
}

// An arrival laid down: plain, or packed as ZIP or 7-Zip, in the series
// folder ("") or the inbound folder; `shown` is how the output names it.
struct arrival {
    std::string path;   // below the scratch folder
    std::string bytes;
    std::string shown;
};

arrival deliver(const scratch_dir& dir, const std::string& folder, const std::string& stem, unsigned day_number,
                const std::string& text, int packing, bool lower)
{
    const std::string prefix = folder.empty() ? "" : folder + "/";
    const std::string member = plain_name(stem, day_number);
    arrival made;
    if (packing == 0) {
        made.path = prefix + member;
        made.bytes = text;
        made.shown = made.path;
    } else {
        // a member's folder is left out: only its base name counts
        const std::string stored = packing == 2 ? "outbound/" + member : member;
        made.bytes = make_archive(packing == 2 ? "7zip" : "zip", {{stored, text}});
        made.path = prefix + packed_name(stem, day_number, lower);
        made.shown = made.path + ":" + member;
    }
    write_file(dir.at(made.path), made.bytes);
    return made;
}

const series_names series_of_seed[3] = {{"fidonet", "NODELIST"}, {"othernet", "nodelist"}, {"agora", "AGORANET"}};

// What old/ holds, as the model of the test knows it: each list's name and
// date; the newest four are kept.
struct old_folder_model {
    std::vector<std::pair<std::string, long>> lists;

    // Moves a list in and says which lines the run prints for it.
    std::string move_in(const series_names& names, const std::string& file, long date)
    {
        lists.emplace_back(file, date);
        return names.label + ": " + file + " -> old/" + file + "\n";
    }

    void forget(const std::string& file)
    {
        lists.erase(std::remove_if(lists.begin(), lists.end(), [&](const auto& list) { return list.first == file; }),
                    lists.end());
    }

    std::string prune(const series_names& names, unsigned keep = 4)
    {
        std::sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::string said;
        for (std::size_t i = keep; i < lists.size(); ++i) {
            said += names.label + ": removed old/" + lists[i].first + " (more than " + std::to_string(keep) +
                    " kept)\n";
        }
        if (lists.size() > keep) lists.resize(keep);
        return said;
    }
};

long ordinal(const chr::year_month_day& date) { return chr::sys_days(date).time_since_epoch().count(); }

TEST(UpdateGenerated, ChainsOfDiffsApplyByteForByteInOneRun)
{
    for (unsigned seed = 1; seed <= 32; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const wording style = static_cast<wording>(seed % wording_count);
        network_generator generator(seed, style);
        const series_names& names = series_of_seed[seed % 3];
        const std::vector<generated_week> weeks = generator.weeks(2 + generator.below(7));

        scratch_dir dir;
        std::filesystem::create_directory(dir.at("in"));
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>" + names.label + " 99 " + names.base + "\r\n");
        // the first list as it arrived once: CR LF or LF, with or without its Ctrl-Z
        const std::string first_text = text_form(weeks[0].lines, generator.chance(50), generator.chance(50));
        write_file(dir.at(names.list(weeks[0])), first_text);
        std::filesystem::last_write_time(dir.at(names.list(weeks[0])),
                                         std::filesystem::file_time_type::clock::now() - chr::hours(1000));

        std::map<std::string, std::string> expected_files = {{"TALVERN.CFG", read_file(dir.at("TALVERN.CFG"))},
                                                             {"in", "<folder>"}, {"old", "<folder>"}};
        std::string expected_output;
        for (std::size_t k = 1; k < weeks.size(); ++k) {
            const generated_diff diff = make_diff(weeks[k - 1].lines, weeks[k].lines, &generator.random);
            const std::string text = text_form(diff.lines, generator.chance(30), generator.chance(50));
            const arrival made = deliver(dir, generator.chance(50) ? "" : "in", generator.chance(50) ? "NODEDIFF" : "nodediff",
                                         weeks[k].day_number, text, static_cast<int>(generator.below(3)),
                                         generator.chance(30));
            expected_files[made.path] = made.bytes;
            expected_output += names.label + ": " + names.list(weeks[k - 1]) + " + " + made.shown + " -> " +
                               names.list(weeks[k]) + " (CRC " + five_digits(weeks[k].crc) + " ok)\n";
        }
        old_folder_model old;
        for (std::size_t k = 0; k + 1 < weeks.size(); ++k) {
            expected_output += old.move_in(names, names.list(weeks[k]), ordinal(weeks[k].date));
        }
        expected_output += old.prune(names);
        for (const auto& kept : old.lists) {
            // the first list was moved as it came; the others were written
            expected_files["old/" + kept.first] = first_text;
            for (std::size_t k = 1; k < weeks.size(); ++k) {
                if (names.list(weeks[k]) == kept.first) expected_files["old/" + kept.first] = list_form(weeks[k].lines);
            }
        }
        const generated_week& last = weeks.back();
        expected_files[names.list(last)] = list_form(last.lines);

        const run_outcome outcome = run_update(dir.path, {"--inbound", "in"});
        EXPECT_EQ(outcome.errors, "");
        EXPECT_EQ(outcome.output, expected_output);
        EXPECT_EQ(outcome.exit_code, 0);
        const auto after = snapshot(dir.path);
        EXPECT_TRUE(after == expected_files) << [&] {
            std::string listing = "files afterwards:";
            for (const auto& [path, bytes] : after) {
                const auto expected = expected_files.find(path);
                listing += " " + path + (expected == expected_files.end() ? " (not expected)"
                                         : expected->second != bytes ? " (differs)"
                                                                     : "");
            }
            return listing;
        }();
        EXPECT_EQ(chosen_by_talvern(dir.path, names.base), names.list(last));

        const run_outcome again = run_update(dir.path, {"--inbound", "in"});
        EXPECT_EQ(again.output, names.label + ": up to date (" + names.list(last) + ", " + date_words(last.date) + ")\n");
        EXPECT_EQ(again.errors, "");
        EXPECT_EQ(again.exit_code, 0);
        EXPECT_TRUE(snapshot(dir.path) == after);
    }
}

// The faults that a week of the weekly run may bring.
enum class fault {
    missing_week,          // a diff never arrived; the next one is refused until a full list comes
    result_crc,            // an added line damaged: the list it makes fails its CRC
    past_the_old_list,     // a C past the end of the old list
    cut_short,             // the diff's last line or command lost
    zero_count,            // a command with a count of 0
    not_a_command,         // a command line garbled
    other_edition,         // made against another edition of the same day's list
    other_first_line,      // same date and CRC, but not the same first line
    damaged_current,       // the current list cut short on the disk
    damaged_full_list,     // a full list arrived damaged
};
constexpr int fault_count = 10;

const char* const fault_names[fault_count] = {"MissingWeek", "ResultCrc",   "PastTheOldList", "CutShort",
                                              "ZeroCount",   "NotACommand", "OtherEdition",   "OtherFirstLine",
                                              "DamagedCurrent", "DamagedFullList"};

class UpdateGeneratedWeeks : public testing::TestWithParam<int> {};

// Each fault in every wording, week by week: a sound run each week but one,
// the fault's, and then the way back.
TEST_P(UpdateGeneratedWeeks, EachRefusalAndTheWayBack)
{
    for (unsigned seed = 100 + static_cast<unsigned>(GetParam()); seed < 100 + fault_count * wording_count;
         seed += fault_count) {
        const fault kind = static_cast<fault>(seed % fault_count);
        const wording style = static_cast<wording>((seed / fault_count) % wording_count);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", fault " + std::to_string(static_cast<int>(kind)) +
                     ", wording " + std::to_string(static_cast<int>(style)));
        network_generator generator(seed, style);
        const series_names& names = series_of_seed[seed % 3];
        const std::vector<generated_week> weeks = generator.weeks(4 + generator.below(4));
        const std::size_t faulty = 1 + generator.below(static_cast<unsigned>(weeks.size() - 2));
        const bool inbound = generator.chance(50);
        const std::string folder = inbound ? "in" : "";
        const std::vector<std::string> arguments = inbound ? std::vector<std::string>{"--inbound", "in"}
                                                           : std::vector<std::string>{};

        scratch_dir dir;
        std::filesystem::create_directory(dir.at("in"));
        write_file(dir.at("TALVERN.CFG"), "DOMAIN------>" + names.label + " 99 " + names.base + "\r\n");
        write_file(dir.at(names.list(weeks[0])), text_form(weeks[0].lines, generator.chance(50), generator.chance(50)));

        old_folder_model old;
        std::size_t current = 0;
        auto diff_text = [&](const generated_diff& diff) {
            return text_form(diff.lines, generator.chance(30), generator.chance(50));
        };
        auto deliver_diff = [&](std::size_t week, const std::string& text) {
            return deliver(dir, folder, "NODEDIFF", weeks[week].day_number, text,
                           static_cast<int>(generator.below(3)), generator.chance(30));
        };
        auto deliver_full = [&](std::size_t week, const std::string& text) {
            return deliver(dir, folder, names.base, weeks[week].day_number, text, 1 + static_cast<int>(generator.below(2)),
                           false);
        };
        auto applied = [&](std::size_t week, const arrival& made) {
            return names.label + ": " + names.list(weeks[week - 1]) + " + " + made.shown + " -> " +
                   names.list(weeks[week]) + " (CRC " + five_digits(weeks[week].crc) + " ok)\n";
        };
        auto installed = [&](std::size_t week, const arrival& made) {
            return names.label + ": " + made.shown + " -> " + names.list(weeks[week]) + " (CRC " +
                   five_digits(weeks[week].crc) + " ok)\n";
        };
        // the run, what it must say, and the current list afterwards
        auto expect_run = [&](const std::string& output, const std::string& errors, int exit_code, std::size_t now,
                              bool as_written = true) {
            const run_outcome outcome = run_update(dir.path, arguments);
            EXPECT_EQ(outcome.errors, errors);
            EXPECT_EQ(outcome.output, output);
            EXPECT_EQ(outcome.exit_code, exit_code);
            // the first list stays in the form it came in
            if (as_written && now > 0) {
                EXPECT_TRUE(read_file(dir.at(names.list(weeks[now]))) == list_form(weeks[now].lines));
            }
            EXPECT_EQ(chosen_by_talvern(dir.path, names.base), names.list(weeks[now]));
            current = now;
        };
        auto moved_on = [&](std::size_t from) {
            return old.move_in(names, names.list(weeks[from]), ordinal(weeks[from].date));
        };

        for (std::size_t week = 1; week < weeks.size(); ++week) {
            SCOPED_TRACE("week " + std::to_string(week));
            const generated_diff diff = make_diff(weeks[week - 1].lines, weeks[week].lines, &generator.random);
            if (week != faulty) {
                const arrival made = deliver_diff(week, diff_text(diff));
                const std::string said = applied(week, made) + moved_on(week - 1);
                expect_run(said + old.prune(names), "", 0, week);
                continue;
            }
            const std::string before = names.list(weeks[week - 1]);
            const std::string label = names.label + ": ";
            std::string damaged;
            std::string reason;
            bool damaged_is_full_list = false;
            std::vector<std::string> lines = diff.lines;
            switch (kind) {
            case fault::missing_week: {
                // nothing this week; next week's diff cannot be applied
                expect_run(label + "up to date (" + before + ", " + date_words(weeks[week - 1].date) + ")\n", "", 0,
                           week - 1);
                ++week;
                const generated_diff next = make_diff(weeks[week - 1].lines, weeks[week].lines, &generator.random);
                const arrival made = deliver_diff(week, diff_text(next));
                expect_run("",
                           label + made.shown + ": a week is missing: it needs the list of " +
                               date_words(weeks[week - 1].date) + ", the current list " + before + " is of " +
                               date_words(weeks[week - 2].date) + "; a full list resolves it\n",
                           1, week - 2);
                const arrival full = deliver_full(week, list_form(weeks[week].lines));
                const std::string said = installed(week, full) + moved_on(week - 2);
                expect_run(said + old.prune(names), "", 0, week);
                continue;
            }
            case fault::result_crc: {
                // the last line that an A adds, the new first line aside
                const auto added = std::find_if(diff.commands.begin(), diff.commands.end(), [](const auto& c) {
                    return c.letter == 'A' && c.first_new + c.count > 1;
                });
                ASSERT_NE(added, diff.commands.end());
                lines[added->line + added->count - 1] += "!";
                std::vector<std::string> made = weeks[week].lines;
                made[added->first_new + added->count - 1] += "!";
                reason = ": the list it makes has CRC " + five_digits(crc_bitwise(list_form(made))) +
                         ", its first line states " + five_digits(weeks[week].crc) + "\n";
                break;
            }
            case fault::past_the_old_list:
                lines.push_back("C1");
                reason = " line " + std::to_string(lines.size()) + ": C1 goes past the end of " + before + " (" +
                         std::to_string(weeks[week - 1].lines.size()) + " lines, 0 of them left)\n";
                break;
            case fault::cut_short: {
                const diff_command_line& last = diff.commands.back();
                if (last.letter == 'A') {
                    lines.pop_back();
                    reason = " line " + std::to_string(last.line) + ": A" + std::to_string(last.count) +
                             " goes past the end of the diff (" + std::to_string(last.count - 1) + " lines after it)\n";
                } else {
                    lines.pop_back();
                    reason = " line " + std::to_string(lines.size()) + ": " + std::to_string(last.count) + " lines of " +
                             before + " are left over at the end of the diff\n";
                }
                break;
            }
            case fault::zero_count: {
                const diff_command_line& chosen = diff.commands[generator.below(static_cast<unsigned>(diff.commands.size()))];
                lines[chosen.line - 1] = std::string(1, chosen.letter) + "0";
                reason = " line " + std::to_string(chosen.line) + ": " + std::string(1, chosen.letter) + "0: a count of 0\n";
                break;
            }
            case fault::not_a_command: {
                // the first command on every other seed: a diff is still known by its first line
                const diff_command_line& chosen =
                    diff.commands[seed % 20 < 10 ? 0 : generator.below(static_cast<unsigned>(diff.commands.size()))];
                const std::string count = std::to_string(chosen.count);
                const std::string garbled[] = {std::string(1, static_cast<char>(chosen.letter + 32)) + count,
                                               std::string(1, chosen.letter) + " " + count,
                                               std::string(1, chosen.letter) + count + "x",
                                               "Copy " + count,
                                               "",
                                               std::string(1, chosen.letter),
                                               std::string(1, chosen.letter) + "-" + count,
                                               "+" + count};
                lines[chosen.line - 1] = garbled[generator.below(8)];
                reason = " line " + std::to_string(chosen.line) + ": not a command (A, C or D and a count)\n";
                break;
            }
            case fault::other_edition: {
                generated_week edition = weeks[week - 1];
                edition.lines.push_back(";S re-issued");
                state_crc(style, &edition);
                lines = make_diff(edition.lines, weeks[week].lines, &generator.random).lines;
                reason = ": made against another edition of the list of " + date_words(edition.date) +
                         ": it needs CRC " + five_digits(edition.crc) + ", " + before + " states CRC " +
                         five_digits(weeks[week - 1].crc) + "\n";
                break;
            }
            case fault::other_first_line:
                lines[0] += " ";
                reason = " line 1: its first line is not the first line of " + before + "\n";
                break;
            case fault::damaged_current: {
                const std::string path = dir.at(before);
                const std::string cut = list_form(weeks[week - 1].lines).substr(0, 200 + generator.below(100));
                write_file(path, cut);
                const std::string crcs = "CRC " + five_digits(crc_bitwise(cut)) + ", its first line states " +
                                         five_digits(weeks[week - 1].crc);
                const arrival made = deliver_diff(week, diff_text(diff));
                expect_run("", label + before + ": " + crcs + "\n" + label + made.shown + ": not applied: " + before +
                                   " has " + crcs + "\n",
                           1, week - 1, false);
                // a full list brings the series back; the damaged list is still reported as it moves out
                const arrival full = deliver_full(week, list_form(weeks[week].lines));
                const std::string said = installed(week, full) + moved_on(week - 1);
                // a damaged list in old/ is no kept edition: never counted, never pruned
                old.forget(before);
                expect_run(said + old.prune(names), label + before + ": " + crcs + "\n", 1, week);
                continue;
            }
            case fault::damaged_full_list: {
                std::vector<std::string> made = weeks[week].lines;
                made.pop_back();
                lines = made;
                damaged_is_full_list = true;
                reason = ": CRC " + five_digits(crc_bitwise(list_form(made))) + ", its first line states " +
                         five_digits(weeks[week].crc) + "\n";
                break;
            }
            }
            // the damaged arrival is refused and nothing changes ...
            const arrival bad = damaged_is_full_list ? deliver_full(week, text_form(lines, generator.chance(30), true))
                                                     : deliver_diff(week, diff_text(generated_diff{lines, {}}));
            const auto before_run = snapshot(dir.path);
            const run_outcome refused = run_update(dir.path, arguments);
            EXPECT_EQ(refused.errors, label + bad.shown + reason);
            EXPECT_EQ(refused.output, "");
            EXPECT_EQ(refused.exit_code, 1);
            EXPECT_TRUE(snapshot(dir.path) == before_run) << "a refusal changes no file";
            // ... until the sound one replaces it, with next week's diff beside it
            std::filesystem::remove(dir.at(bad.path));
            const arrival good = damaged_is_full_list ? deliver_full(week, list_form(weeks[week].lines))
                                                      : deliver_diff(week, diff_text(diff));
            std::string said = damaged_is_full_list ? installed(week, good) : applied(week, good);
            if (week + 1 < weeks.size()) {
                ++week;
                const generated_diff next = make_diff(weeks[week - 1].lines, weeks[week].lines, &generator.random);
                said += applied(week, deliver_diff(week, diff_text(next)));
                said += moved_on(week - 2);
            }
            said += moved_on(week - 1);
            expect_run(said + old.prune(names), "", 0, week);
        }
        EXPECT_EQ(current, weeks.size() - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, UpdateGeneratedWeeks, testing::Range(0, fault_count),
                         [](const testing::TestParamInfo<int>& info) { return std::string(fault_names[info.param]); });

} // namespace
