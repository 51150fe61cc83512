// talvern-query: reads a node index back. Looks addresses up by net and node
// the way a mailer does, lists the rows, summarises the file, or checks it.
// Reads the index through the node index reader, and for --details the
// configuration and node lists beside it (details.h); writes results to `out`
// and its complaints to `err`, so that a test can call it in-process; never
// writes a file. main() hands it the command line and the standard streams.
#pragma once

#include "index/node_index_reader.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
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
// printing the complaint and a pointer to --help on `err`.
bool parse_query_arguments(const std::vector<std::string>& arguments, query_request* request, std::ostream& err);

// Finds the rows with the address's net and node that also have its zone
// and domain, by a binary search, and appends them to `rows`. Notes on `err`
// a point (answered for by its node), an address that is not found and a
// net/node that is stored more than once. False when nothing matched.
bool find_address_rows(const node_index_image& index, const query_address& address,
                       std::vector<index_row>* rows, std::ostream& err);

// find_address_rows, then the rows printed one a line.
bool look_up_address(const node_index_image& index, const query_address& address, std::ostream& out,
                     std::ostream& err);

// Prints every row in file order, one zone:net/node@domain a line.
void list_rows(const node_index_image& index, std::ostream& out);

// Prints the header words, the counts, each domain with its rows, the number
// of distinct nets, and every net/node stored more than once.
void print_stats(const node_index_image& index, std::ostream& out);

// The configuration that --details reads when -c names none: TALVERN.CFG
// in the index file's directory.
std::string default_config_path(const std::string& index_file);

// Prints, for each row, its node list line as fields (details.h), read from
// the configuration at `config_path` and its lists; the rows whose line is
// not found there now are noted on `err`. False after a complaint on `err`
// when the configuration cannot be read.
bool print_details(const node_index_image& index, const std::vector<index_row>& rows,
                   const std::string& config_path, std::ostream& out, std::ostream& err);

// Prints, for each row, one line per way to reach its system, most direct
// first ("2:5020/545@fidonet binkp fido.example.net 24554"), or that its node
// list line gives no Internet address, from the line found as for
// print_details; every Internet flag left out is noted on `err`, as are rows
// whose line is not found now. False after a complaint on `err` when the
// configuration cannot be read.
bool print_connections(const node_index_image& index, const std::vector<index_row>& rows,
                       const std::string& config_path, std::ostream& out, std::ostream& err);

// Does the field (as written in the list) hold `text` as a whole or in part,
// letters compared without regard to case and '_' the same as a blank?
bool name_field_matches(const char* field, std::size_t length, const std::string& text);

// Prints, as print_details does, every node list line of the configuration
// at `config_path` whose sysop field holds `sysop` and whose system name
// holds `system` (an empty text matches any). The exit code: succeeded when
// a line matched, not_found when none did, failed when the configuration
// cannot be read.
int find_by_name(const std::string& config_path, const std::string& sysop, const std::string& system,
                 std::ostream& out, std::ostream& err);

// Prints the usage text.
void print_usage(std::ostream& out);

// The whole program: parses `arguments`, loads the index where the mode
// needs it, does what was asked, and returns the exit code.
int run_query(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
