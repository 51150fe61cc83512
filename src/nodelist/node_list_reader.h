// Node list reader: reads one domain's node list line by line, moves the
// address state with its Zone, Region and Host lines and hands every entry's
// address to the node table. Opens and closes the node list file; called by
// the DOMAIN statement handler once the address state is set.
#pragma once

#include "config/domain_registry.h"
#include "nodelist/node_list_line.h"
#include "nodetable/node_table.h"
#include "platform/dos_text_file.h"
#include "talvern/shared.h"

#include <cstdint>

// What the node lists are read into: the domains (a new row counts in its
// domain's count), the node table, and the address that the lines move.
// The compile's state (config/compile_state.h) is this and more; the reader
// needs no more of it.
struct node_list_state {
    domain_registry domains;
    node_table table;
    address_state address{};
};

// Reads the node list at `name` for `domain`. Prints "\nProcessing domain:
// ..." first and "\n%s contained %u unique nodes.\n" at the end. False after
// "\nDomain %s: invalid node list name %s\n" when the file cannot be opened,
// after "\nError in nodelist following %d:%d/%d@%s\n" when a line fails, and
// after "\nError reading node list %s\n" when a read fails part way.
bool read_node_list(node_list_state* state, const domain_record* domain, const char* name);

// read_node_list in two steps, for a caller that watches the blocks read
// (text_file's watch_block, set before the open): the open, false after
// "\nDomain %s: invalid node list name %s\n"; then everything after it.
// After a failed read_opened_node_list the file stays open where the
// reading stopped.
bool open_node_list(text_file* file, const domain_record* domain, const char* name);
bool read_opened_node_list(node_list_state* state, const domain_record* domain, const char* name, text_file* file);

// Interprets one node list line (interpret_node_list_line) and adds the row
// it makes to the node table. False when a keyword has no number, the number
// is not within 1 to 32767, or the node table fails.
bool parse_node_list_line(node_list_state* state, const char* line, std::uint16_t* file_unique_count);
