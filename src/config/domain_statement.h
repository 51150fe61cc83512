// DOMAIN statement: acts on the configuration lines that begin with
// "DOMAIN------>" and ignores every other line. Registers the domain, sets
// the starting address, picks the node list from its series where only a
// base name is given, and has the node list read. Called by the run driver
// once per configuration line.
#pragma once

#include "driver/compile_state.h"

#include <cstdint>

// The marker that opens a DOMAIN statement, in any letter case.
constexpr const char* domain_marker = "DOMAIN------>";
constexpr std::size_t domain_marker_length = 13;

// What a configuration line is, read without acting on it.
enum class domain_line_kind {
    ignored,                 // not a DOMAIN statement (or a marker with nothing after it)
    statement,               // name, zone and node list all given
    improper,                // no domain name
    missing_zone_and_list,
    missing_zone,            // the zone does not begin with a digit
    missing_list,
};

// The fields of a DOMAIN statement; the pointers point into the line.
struct domain_statement_fields {
    char name[longest_domain_name + 1] = {};  // cut at its first '.', to 8 characters, lower case
    const char* long_name = nullptr;          // where the name was cut to 8: the name as written,
    std::size_t long_name_length = 0;         // this long (up to its first '.')
    std::int16_t zone = 0;
    const char* list = nullptr;               // the node list as written
};

// Reads one configuration line (it is cut up in place) into `fields`, so
// far as the line goes. Prints nothing. Shared by every program that reads
// TALVERN.CFG, so that all of them read a statement alike.
domain_line_kind read_domain_statement(char* line, domain_statement_fields* fields);

// Handles one configuration line (it is cut up in place). True for a line
// that is not a DOMAIN statement, and for one whose node list was read. False
// after "\nImproper DOMAIN statement.\n", "\nMissing zone and node list file
// name for domain %s.\n", "\nMissing zone number for domain %s.\n" or
// "\nMissing node list file name for domain %s.\n", or when the registry or
// the node list reader failed (they print their own messages). Prints
// "\nDomain name %s will be truncated to 8 characters.\n" for a long name and
// goes on. With state->strict, the node list is first checked (its series'
// dates, its CRC: strict_checks.h), and one that adds no row fails after
// "\n%s: the node list adds no row.\n".
bool handle_domain_statement(compile_state* state, char* line);
