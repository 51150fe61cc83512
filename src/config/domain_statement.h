// DOMAIN statement: acts on the configuration lines that begin with
// "DOMAIN------>" and ignores every other line. Registers the domain, sets
// the starting address, picks the node list from its series where only a
// base name is given, and has the node list read. Called by the run driver
// once per configuration line.
#pragma once

#include "config/compile_state.h"
#include "config/domain_line.h"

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
