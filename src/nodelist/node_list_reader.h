// Node list reader: reads one domain's node list line by line, moves the
// address state with its Zone, Region and Host lines and hands every entry's
// address to the node table. Opens and closes the node list file; called by
// the DOMAIN statement handler once the address state is set.
#pragma once

#include "driver/compile_state.h"
#include "platform/dos_text_file.h"

#include <cstdint>

// Reads the node list at `name` for `domain`. Prints "\nProcessing domain:
// ..." first and "\n%s contained %u unique nodes.\n" at the end. False after
// "\nDomain %s: invalid node list name %s\n" when the file cannot be opened,
// after "\nError in nodelist following %d:%d/%d@%s\n" when a line fails, and
// after "\nError reading node list %s\n" when a read fails part way.
bool read_node_list(compile_state* state, const domain_record* domain, const char* name);

// read_node_list in two steps, for a caller that watches the blocks read
// (text_file's watch_block, set before the open): the open, false after
// "\nDomain %s: invalid node list name %s\n"; then everything after it.
// After a failed read_opened_node_list the file stays open where the
// reading stopped.
bool open_node_list(text_file* file, const domain_record* domain, const char* name);
bool read_opened_node_list(compile_state* state, const domain_record* domain, const char* name, text_file* file);

// What one node list line makes.
enum class node_line_outcome {
    skipped,  // a blank line or a ';' comment: no row, the address stays
    row,      // the address has moved to the line's entry, which is its row
    refused,  // a keyword without a number, or a number outside 1 to 32767
};

// Reads one node list line, as read into the line buffer or handed out by
// the file (its newline included or not; it is not changed), and moves
// `*address` as the line says: a Zone line to zone:zone/0, a Region or Host
// line to zone:net/0, any other entry to zone:net/node. The fields are
// separated by commas, blanks and the newline, never by a tab; only the
// first two are read. Touches no table and prints nothing, so that a reader
// of the lists other than the compiler (the query tool's details) reads every
// line exactly as the compiler does.
node_line_outcome interpret_node_list_line(const char* line, address_state* address);

// Interprets one node list line and adds the row it makes to the node table.
// False when a keyword has no number, the number is not within 1 to 32767,
// or the node table fails.
bool parse_node_list_line(compile_state* state, const char* line, std::uint16_t* file_unique_count);
