// talvern-query: reads a node index back. Looks addresses up by net and node
// the way a mailer does, lists the rows, summarises the file, or checks it.
// Reads the index through the node index reader, and for --details the
// configuration and node lists beside it (details.h); says its results on
// standard output and its complaints and notes on standard error through the
// console (platform/console.h), which a test catches to call it in-process;
// never writes a file. main() hands it the command line.
#pragma once

#include "index/node_index_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* query_program_name = "talvern-query";

// Exit codes.
constexpr int query_succeeded = 0;   // every address was found; the file is sound
constexpr int query_not_found = 1;   // an address was not found
constexpr int query_failed = 2;      // bad usage, or an unreadable or invalid file

// An address as asked for: net and node always, zone and domain when given.
struct query_address {
    std::string text;  // as written on the command line
    std::int16_t net = 0;
    std::int16_t node = 0;
    bool has_zone = false;
    std::int16_t zone = 0;
    bool has_domain = false;
    std::string domain;  // cut at its first '.' and to 8 characters, as talvern names domains
    bool has_point = false;  // a point of the node (not in the index: the node answers for it)
    std::uint16_t point = 0;
    std::string boss;        // the address without its point, as written
};

enum class query_mode { look_up, list, stats, check, help, version, by_name };

// What the command line asks for.
struct query_request {
    query_mode mode = query_mode::look_up;
    std::string file = index_file_name;
    std::vector<query_address> addresses;
    bool details = false;  // --details: each row's node list line
    bool connect = false;  // --connect: the ways to reach each row's system
    std::string config;    // -c: the configuration to read for them; "" for TALVERN.CFG beside the index
    std::string sysop;     // --sysop: the text that the sysop field holds (mode by_name)
    std::string system;    // --system: the text that the system name field holds (mode by_name)
};

// Parses "net", "net/node", "zone:net/node", "net/node@domain" or
// "zone:net/node@domain", the node with an optional ".point"; each number
// is decimal within -32768 to 32767, a point within 0 to 65535 (point 0 is
// the node itself). False, with the reason in `reason`, for anything else.
bool parse_address(const std::string& text, query_address* address, std::string* reason);

// Parses the arguments after the program name with getopt_long (long
// options may be abbreviated, short ones clustered). Options may stand
// anywhere before "--"; an argument that begins with '-' and a digit is an
// address. --help and --version end the parse where they stand. False after
// the usage fault (the complaint and a pointer to --help).
bool parse_query_arguments(const std::vector<std::string>& arguments, query_request* request);

// Finds the rows with the address's net and node that also have its zone
// and domain, by a binary search, and appends them to `rows`. Notes a point
// (answered for by its node) and a net/node that is stored more than once;
// complains of an address that is not found. False when nothing matched.
bool find_address_rows(const node_index_image& index, const query_address& address, std::vector<index_row>* rows);

// find_address_rows, then the rows said one a line.
bool look_up_address(const node_index_image& index, const query_address& address);

// Says every row in file order, one zone:net/node@domain a line.
void list_rows(const node_index_image& index);

// Says the header words, the counts, each domain with its rows, the number
// of distinct nets, and every net/node stored more than once.
void print_stats(const node_index_image& index);

// The configuration that --details reads when -c names none: TALVERN.CFG
// in the index file's directory.
std::string default_config_path(const std::string& index_file);

// Says, for each row, its node list line as fields (details.h), read from
// the configuration at `config_path` and its lists; the rows whose line is
// not found there now, and the lists that cannot be read now, are noted.
// False after the complaint when the configuration cannot be read.
bool print_details(const node_index_image& index, const std::vector<index_row>& rows, const std::string& config_path);

// Says, for each row, one line per way to reach its system, most direct
// first ("2:5020/545@fidonet binkp fido.example.net 24554"), or that its node
// list line gives no Internet address, from the line found as for
// print_details; every Internet flag left out is noted, as are rows whose
// line is not found now. False after the complaint when the configuration
// cannot be read.
bool print_connections(const node_index_image& index, const std::vector<index_row>& rows,
                       const std::string& config_path);

// Does the field (as written in the list) hold `text` as a whole or in part,
// letters compared without regard to case and '_' the same as a blank?
bool name_field_matches(const char* field, std::size_t length, const std::string& text);

// Says, as print_details does, every node list line of the configuration
// at `config_path` whose sysop field holds `sysop` and whose system name
// holds `system` (an empty text matches any). The exit code: succeeded when
// a line matched, not_found when none did (after the complaint), failed when
// the configuration cannot be read (the same).
int find_by_name(const std::string& config_path, const std::string& sysop, const std::string& system);

// Says the usage text.
void print_usage();

// The whole program: parses `arguments`, loads the index where the mode
// needs it, does what was asked, and returns the exit code. Takes the
// console's form for the run (failures to standard error) and leaves it as
// it found it; never quiet.
int run_query(const std::vector<std::string>& arguments);
