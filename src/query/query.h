// talvern-query: reads a node index back. Looks addresses up by net and node
// the way a mailer does, lists the rows, summarises the file, or checks it.
// Reads the index through the node index reader; writes results to `out` and
// its complaints to `err`, so that a test can call it in-process; never
// writes a file. main() hands it the command line and the standard streams.
#pragma once

#include "index/node_index_reader.h"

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
};

enum class query_mode { look_up, list, stats, check, help, version };

// What the command line asks for.
struct query_request {
    query_mode mode = query_mode::look_up;
    std::string file = index_file_name;
    std::vector<query_address> addresses;
};

// Parses "net", "net/node", "zone:net/node" or "zone:net/node@domain"; each
// number is decimal within -32768 to 32767. False, with the reason in
// `reason`, for anything else.
bool parse_address(const std::string& text, query_address* address, std::string* reason);

// Parses the arguments after the program name. Options may stand anywhere
// before "--"; an argument that begins with '-' and a digit is an address.
// --help and --version end the parse where they stand. False after printing
// the complaint and a pointer to --help on `err`.
bool parse_query_arguments(const std::vector<std::string>& arguments, query_request* request, std::ostream& err);

// Prints the rows with the address's net and node that also have its zone
// and domain, found by a binary search. Notes on `err` an address that is
// not found and a net/node that is stored more than once. False when nothing
// matched.
bool look_up_address(const node_index_image& index, const query_address& address, std::ostream& out,
                     std::ostream& err);

// Prints every row in file order, one zone:net/node@domain a line.
void list_rows(const node_index_image& index, std::ostream& out);

// Prints the header words, the counts, each domain with its rows, the number
// of distinct nets, and every net/node stored more than once.
void print_stats(const node_index_image& index, std::ostream& out);

// Prints the usage text.
void print_usage(std::ostream& out);

// The whole program: parses `arguments`, loads the index where the mode
// needs it, does what was asked, and returns the exit code.
int run_query(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
