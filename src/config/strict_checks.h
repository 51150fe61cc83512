// Strict checks: the everyday mistakes that a run with --strict refuses
// although the plain run accepts them: a configuration whose DOMAIN
// statements are mistyped or stand after the Ctrl-Z that ends its text, a
// node list whose first line states a CRC that its text does not give, and a
// series whose chosen member is older than another one. Reads the
// configuration and the other members of a series as bytes (plain files),
// and takes the checks of a node list from the blocks that its reader reads;
// each check prints one message line naming the file and the cause when it
// fails. Called by the run driver and the DOMAIN statement
// handler, only with --strict.
#pragma once

#include "platform/directory_search.h"

#include <cstddef>
#include <memory>

// Does this configuration line, after an optional UTF-8 byte order mark and
// blanks, begin with DOMAIN in any letter case? (Only the first `length`
// bytes are looked at.)
bool looks_like_domain_statement(const char* line, std::size_t length);

// Reads the configuration at `path` as bytes. False after "\n%s line %lu: a
// mistyped DOMAIN statement ...\n" for a line before the Ctrl-Z that looks
// like a DOMAIN statement but does not begin with the marker itself, and
// after "\n%s line %lu: a DOMAIN statement after the Ctrl-Z ...\n" for one
// that stands after it. A file that cannot be read is left to the scan.
bool check_configuration_text(const char* path);

// The checks of one node list, made from the blocks that the node list
// reader reads (text_file's watch_block), so that they and the compile see
// the very same bytes: the series' dates from its first line, and the CRC
// that the first line states, over the text that was compiled.
struct node_list_check;
struct node_list_check_release {
    void operator()(node_list_check* check) const;
};
using node_list_check_record = std::unique_ptr<node_list_check, node_list_check_release>;

// A new check, or none when memory is short (the list is then refused).
node_list_check_record start_node_list_check();

// The watcher of the list's text_file: `check` is the node_list_check.
void watch_node_list_block(void* check, const unsigned char* block, std::size_t size);

// Once the list is open (its first block read): for a list chosen from its
// series (`name` had no '.', `chosen` is the member picked), false after
// "\n%s: chosen from its series, but older (...) than %s (...); ...\n"
// when another member's first line gives a later date than the chosen one's
// (members whose first line gives no date are not compared). Otherwise
// true, and when the first line states a CRC the console's messages are
// held from here on, since the list stands only if its text gives that CRC.
bool check_node_list_start(node_list_check* check, const char* name, const char* chosen, bool from_series,
                           directory_listings* known);

// Once the text has been read to its end (`read_whole`) or a read failed:
// false after "\n%s: the first line states CRC %05lu, the text gives
// %05u.\n" (the messages held since the start dropped) when the first line
// is a comment that states a CRC (the digits after its last ':') and the
// text read gives another; true otherwise, the held messages sent on. A
// list whose first line states none is not checked, nor one whose reading
// failed (the reader says so).
bool check_node_list_end(node_list_check* check, const char* path, bool read_whole);
