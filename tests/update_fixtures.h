// Small node lists and diffs for talvern-update's tests: lists of a test
// network whose first lines state the CRC of their text, and the first
// lines themselves, so that a diff can be written by hand around them; the
// built talvern-update run in a folder, with the list that talvern would
// then choose there; and a week of a network (the test network's, or the
// real week of FidoNet) laid out in a series folder with its arrivals, with
// the checks that a run installed its new list or left the series alone.
#pragma once

#include "config/node_list_selection.h"
#include "listtext/list_text.h"
#include "platform/console.h"
#include "platform/plain_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A list as published: first line, the body with CR LF, one Ctrl-Z. The
// first line states the body's CRC, plus `crc_off_by` (so that 1 makes a
// damaged list).
inline std::string fixture_list(const std::string& date, int day_number, const std::vector<std::string>& body,
                                int crc_off_by = 0, const std::string& network = "TestNet")
{
    std::string rest;
    for (const std::string& line : body) rest += line + "\r\n";
    const unsigned crc = (crc16_bytes(0, rest.data(), rest.size()) + static_cast<unsigned>(crc_off_by)) & 0xFFFF;
    char header[256];
    std::snprintf(header, sizeof header, ";A %s Nodelist for %s -- Day number %03d : %05u", network.c_str(),
                  date.c_str(), day_number, crc);
    return std::string(header) + "\r\n" + rest + "\x1A";
}

// A list whose first line states no date, only its day number and CRC, as
// some networks publish them.
inline std::string undated_list(int day_number, const std::vector<std::string>& body)
{
    std::string rest;
    for (const std::string& line : body) rest += line + "\r\n";
    char header[128];
    std::snprintf(header, sizeof header, ";A TestNet Nodelist -- Day number %03d : %05u", day_number,
                  static_cast<unsigned>(crc16_bytes(0, rest.data(), rest.size())));
    return std::string(header) + "\r\n" + rest + "\x1A";
}

// The first line of a text, its line end left out.
inline std::string first_line_of(const std::string& text)
{
    return text.substr(0, first_line_length(text.data(), text.size()));
}

// Lines joined with CR LF, each ended.
inline std::string crlf_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// `text` with every CR LF made a plain LF.
inline std::string without_cr(std::string text)
{
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
    return text;
}

// Three weeks of the test network: each week drops one node and adds one.
inline const std::vector<std::string>& week_body(int week)
{
    static const std::vector<std::string> bodies[3] = {
        {";A", "Zone,99,Test_Zone,Nowhere,Z,000-0,300", ",1,One,Here,A,000-1,300", ",2,Two,Here,B,000-2,300"},
        {";A", "Zone,99,Test_Zone,Nowhere,Z,000-0,300", ",1,One,Here,A,000-1,300", ",3,Three,There,C,000-3,300"},
        {";A", "Zone,99,Test_Zone,Nowhere,Z,000-0,300", ",1,One,Here,A,000-1,300", ",4,Four,There,D,000-4,300"},
    };
    return bodies[week];
}

// The same three weeks of another network, OtherNet, whose lists are also
// called NODELIST: the same dates and the same shape, other nodes.
inline const std::vector<std::string>& other_week_body(int week)
{
    static const std::vector<std::string> bodies[3] = {
        {";A", "Zone,98,Other_Zone,Elsewhere,Z,000-0,300", ",7,Seven,Far,E,000-7,300", ",8,Eight,Far,F,000-8,300"},
        {";A", "Zone,98,Other_Zone,Elsewhere,Z,000-0,300", ",7,Seven,Far,E,000-7,300", ",9,Nine,Away,G,000-9,300"},
        {";A", "Zone,98,Other_Zone,Elsewhere,Z,000-0,300", ",7,Seven,Far,E,000-7,300", ",10,Ten,Away,H,000-10,300"},
    };
    return bodies[week];
}

// Week `week` of a network: its date, day number and CRC in the first line.
inline std::string network_week_list(const std::string& network, const std::vector<std::string>& body, int week,
                                     int crc_off_by = 0)
{
    static const char* const dates[3] = {"Friday, December 20, 1996", "Friday, December 27, 1996",
                                         "Friday, January 3, 1997"};
    static const int days[3] = {355, 362, 3};
    return fixture_list(dates[week], days[week], body, crc_off_by, network);
}

inline std::string week_list(int week, int crc_off_by = 0)
{
    return network_week_list("TestNet", week_body(week), week, crc_off_by);
}

inline std::string other_week_list(int week, int crc_off_by = 0)
{
    return network_week_list("OtherNet", other_week_body(week), week, crc_off_by);
}

// The diff from week `week` to the next: the old first line, then the
// commands that give the new list.
// `old_first` replaces the old list's first line where it is given.
// The diff from a list whose first line is `old_first` to `new_list`, whose
// body differs from the old one's in its fourth line only, as the bodies of
// week_body and other_week_body do.
inline std::string fixture_diff(const std::string& old_first, const std::string& new_list,
                                const std::vector<std::string>& new_body)
{
    return crlf_lines({old_first, "D1", "A1", first_line_of(new_list), "C3", "D1", "A1", new_body[3]});
}

inline std::string week_diff(int week, int new_crc_off_by = 0, const std::string& old_first = "")
{
    return fixture_diff(old_first.empty() ? first_line_of(week_list(week)) : old_first,
                        week_list(week + 1, new_crc_off_by), week_body(week + 1));
}

// OtherNet's diff from week `week` to the next.
inline std::string other_week_diff(int week)
{
    return fixture_diff(first_line_of(other_week_list(week)), other_week_list(week + 1), other_week_body(week + 1));
}

// talvern-update's two streams caught in strings for the life of a test.
struct caught_update_console {
    std::string output;
    std::string errors;
    const console_form form{true, true};
    caught_update_console() { capture_console(&output, &errors); }
    ~caught_update_console() { capture_console(nullptr, nullptr); }
    caught_update_console(const caught_update_console&) = delete;
    caught_update_console& operator=(const caught_update_console&) = delete;
};

// Runs the built talvern-update in `directory` with these arguments.
inline run_outcome run_update(const std::string& directory, const std::vector<std::string>& arguments = {},
                              const run_options& options = {})
{
    return run_program(TALVERN_UPDATE_BINARY, arguments, directory, options);
}

// The member of the series `base` in `directory` that talvern would read.
inline std::string chosen_by_talvern(const std::string& directory, const std::string& base = "NODELIST")
{
    char path[node_list_path_size];
    inside_directory inside(directory);
    select_node_list_file(base.c_str(), path, sizeof path);
    return path;
}

// The configuration of the test network's one series, NODELIST.
inline const std::string one_series = "DOMAIN------>testnet 99 NODELIST\r\n";

// A week of a network as a run takes it: the configuration that names its
// series NODELIST, the current list and the week's diff, and the list that a
// run must make of them, byte for byte, each with its name.
struct update_week {
    std::string network;        // as the run's lines name it
    std::string configuration;  // TALVERN.CFG
    std::string old_name;       // the current list, "NODELIST.362"
    std::string diff_name;      // the week's diff, "NODEDIFF.003"
    std::string new_name;       // the list the run makes, "NODELIST.003"
    std::string new_crc;        // the CRC that the new list's first line states, five digits
    std::string new_date;       // the new list's date as the run says it

    std::string old_list;  // their bytes
    std::string diff;
    std::string new_list;
};

// The test network's week `week` (0 or 1) and the next: NODELIST.355 +
// NODEDIFF.362 -> NODELIST.362, or NODELIST.362 + NODEDIFF.003 ->
// NODELIST.003.
inline const update_week& test_week(int week = 1)
{
    // the CRC that a list's first line states: its last five characters
    const auto stated = [](const std::string& list) {
        const std::string first = first_line_of(list);
        return first.substr(first.size() - 5);
    };
    static const update_week weeks[2] = {
        {"testnet", one_series, "NODELIST.355", "NODEDIFF.362", "NODELIST.362", stated(week_list(1)),
         "December 27, 1996", week_list(0), week_diff(0), week_list(1)},
        {"testnet", one_series, "NODELIST.362", "NODEDIFF.003", "NODELIST.003", stated(week_list(2)), "January 3, 1997",
         week_list(1), week_diff(1), week_list(2)},
    };
    return weeks[week];
}

// Where the real week of FidoNet across New Year 1996 is: NODELIST.362,
// NODEDIFF.003 and expected/NODELIST.003.
inline const std::string real_week_folder = TALVERN_SHARED_DATA "/fidonet-1996-nodediff/";

// The real week, read once; nullptr where the shared data is absent (the
// test then skips, naming real_week_folder).
inline const update_week* real_week()
{
    static const std::optional<update_week> week = []() -> std::optional<update_week> {
        update_week read;
        read.network = "fidonet";
        read.configuration = "DOMAIN------>fidonet 1 NODELIST\r\n";
        read.old_name = "NODELIST.362";
        read.diff_name = "NODEDIFF.003";
        read.new_name = "NODELIST.003";
        read.new_crc = "02616";
        read.new_date = "January 3, 1997";
        int error = 0;
        for (const auto& [name, bytes] :
             {std::pair{"NODELIST.362", &read.old_list}, std::pair{"NODEDIFF.003", &read.diff},
              std::pair{"expected/NODELIST.003", &read.new_list}}) {
            if (read_whole_file((real_week_folder + name).c_str(), 64u << 20, bytes, &error) !=
                whole_file_result::read) {
                return std::nullopt;
            }
        }
        return read;
    }();
    return week ? &*week : nullptr;
}

// A file that arrives: its path below the scratch folder ("NODEDIFF.003",
// "in/NODEDIFF.Z03") and its bytes.
struct arrival {
    std::string path;
    std::string bytes;
};

// Writes the arrival below `dir`, its folders made first.
inline void place(const scratch_dir& dir, const arrival& file)
{
    std::filesystem::create_directories(std::filesystem::path(dir.at(file.path)).parent_path());
    write_file(dir.at(file.path), file.bytes);
}

// Lays out `week`'s series in `dir`: TALVERN.CFG and the current list in
// the series folder `series` ("" for `dir` itself, or a folder below it such
// as "nodelist/"), then each arrival by its path below `dir`.
inline void lay_out_week(const scratch_dir& dir, const update_week& week, const std::vector<arrival>& arrivals = {},
                         const std::string& series = "")
{
    place(dir, {series + "TALVERN.CFG", week.configuration});
    place(dir, {series + week.old_name, week.old_list});
    for (const arrival& file : arrivals) place(dir, file);
}

// What a run says as it makes `week`'s new list from the arrival it shows
// as `shown` ("NODEDIFF.003", "in/NODEDIFF.Z03:NODEDIFF.003"): a diff
// applied to the current list, or a full list installed; then the current
// list moved to old/. `series` as for lay_out_week.
inline std::string week_installed_output(const update_week& week, const std::string& shown, bool is_diff,
                                         const std::string& series = "")
{
    const std::string from = is_diff ? series + week.old_name + " + " + shown : shown;
    return week.network + ": " + from + " -> " + series + week.new_name + " (CRC " + week.new_crc + " ok)\n" +
           week.network + ": " + series + week.old_name + " -> " + series + "old/" + week.old_name + "\n";
}

// The run said `output` on standard output, nothing on standard error, and
// exited 0.
inline ::testing::AssertionResult said_only(const run_outcome& outcome, const std::string& output)
{
    if (outcome.output == output && outcome.errors.empty() && outcome.exit_code == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "exit code " << outcome.exit_code << " (0 expected)\nstandard output:\n"
                                         << outcome.output << "expected:\n"
                                         << output << "standard error:\n"
                                         << outcome.errors;
}

// Success where `faults` is empty; else a failure that says `what`, then
// each fault.
inline ::testing::AssertionResult without_faults(const char* what, const std::string& faults)
{
    if (faults.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << faults;
}

// The list that talvern reads in the series folder `series` below `dir`.
inline std::string read_by_talvern(const scratch_dir& dir, const std::string& series)
{
    return chosen_by_talvern(series.empty() ? dir.path : dir.at(series));
}

// The series folder `series` below `dir` holds `week`'s new list, byte for
// byte; the list it replaced is kept in old/ and has left the series folder;
// talvern reads the new list.
inline ::testing::AssertionResult week_installed(const scratch_dir& dir, const update_week& week,
                                                 const std::string& series = "")
{
    std::string faults;
    const std::string installed = series + week.new_name;
    if (!file_exists(dir.at(installed))) {
        faults += " no " + installed + ";";
    } else if (read_file(dir.at(installed)) != week.new_list) {
        faults += " " + installed + " is not the week's new list, byte for byte;";
    }
    if (read_file(dir.at(series + "old/" + week.old_name)) != week.old_list) {
        faults += " " + series + "old/" + week.old_name + " is not the list it replaced;";
    }
    if (file_exists(dir.at(series + week.old_name))) faults += " " + series + week.old_name + " is still there;";
    if (const std::string chosen = read_by_talvern(dir, series); chosen != week.new_name) {
        faults += " talvern reads " + chosen + ";";
    }
    return without_faults("the week is not installed:", faults);
}

// The series below `dir` is as `week` began: the current list as it was,
// the list talvern reads, and no new list beside it.
inline ::testing::AssertionResult week_left_as_it_was(const scratch_dir& dir, const update_week& week,
                                                      const std::string& series = "")
{
    std::string faults;
    if (read_file(dir.at(series + week.old_name)) != week.old_list) {
        faults += " " + series + week.old_name + " is not as it was;";
    }
    if (file_exists(dir.at(series + week.new_name))) faults += " a " + series + week.new_name + " is there;";
    if (const std::string chosen = read_by_talvern(dir, series); chosen != week.old_name) {
        faults += " talvern reads " + chosen + ";";
    }
    return without_faults("the series has moved:", faults);
}

// A second run with `arguments` after `week`'s new list was installed in
// `dir`: it says the series is up to date, and nothing else, and changes no
// file.
inline ::testing::AssertionResult second_run_does_nothing(const scratch_dir& dir, const update_week& week,
                                                          const std::vector<std::string>& arguments = {})
{
    const auto before = snapshot(dir.path);
    const run_outcome again = run_update(dir.path, arguments);
    const ::testing::AssertionResult said =
        said_only(again, week.network + ": up to date (" + week.new_name + ", " + week.new_date + ")\n");
    if (!said) return ::testing::AssertionFailure() << "the second run: " << said.message();
    if (snapshot(dir.path) != before) return ::testing::AssertionFailure() << "the second run changed a file";
    return ::testing::AssertionSuccess();
}
