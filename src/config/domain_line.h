// DOMAIN line: reads one configuration line as a DOMAIN statement, into
// its fields, without acting on it: no registry, no table, no file, no
// message. Every program that reads TALVERN.CFG (talvern's DOMAIN statement
// handler and strict checks, talvern-query --details, talvern-update) reads
// a statement through it, so that all of them read it alike.
#pragma once

#include "talvern/shared.h"

#include <cstddef>
#include <cstdint>

// The marker that opens a DOMAIN statement, in any letter case.
constexpr const char* domain_marker = "DOMAIN------>";
constexpr std::size_t domain_marker_length = 13;

// What a configuration line is, read without acting on it.
enum class domain_line_kind {
    ignored,    // not a DOMAIN statement (or a marker with nothing after it)
    statement,  // name, zone and node list all given
    improper,   // no domain name
    missing_zone_and_list,
    missing_zone,  // the zone does not begin with a digit
    missing_list,
};

// The fields of a DOMAIN statement; the pointers point into the line.
struct domain_statement_fields {
    char name[longest_domain_name + 1] = {};  // cut at its first '.', to 8 characters, lower case
    const char* long_name = nullptr;          // where the name was cut to 8: the name as written,
    std::size_t long_name_length = 0;         // this long (up to its first '.')
    std::int16_t zone = 0;
    const char* list = nullptr;  // the node list as written
};

// Reads one configuration line (it is cut up in place) into `fields`, so
// far as the line goes. Prints nothing. Shared by every program that reads
// TALVERN.CFG, so that all of them read a statement alike.
domain_line_kind read_domain_statement(char* line, domain_statement_fields* fields);
