// Small node lists and diffs for talvern-update's tests: lists of a test
// network whose first lines state the CRC of their text, and the first
// lines themselves, so that a diff can be written by hand around them; and
// the built talvern-update run in a folder, with the list that talvern would
// then choose there.
#pragma once

#include "config/node_list_selection.h"
#include "listtext/list_text.h"
#include "test_support.h"
#include "platform/console.h"

#include <cstdio>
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
