// Strict checks: the everyday mistakes that a run with --strict refuses
// although the plain run accepts them: a configuration whose DOMAIN
// statements are mistyped or stand after the Ctrl-Z that ends its text, a
// node list whose first line states a CRC that its text does not give, and a
// series whose chosen member is older than another one. Reads the files as
// bytes (plain files); each check prints one message line naming the file and
// the cause when it fails. Called by the run driver and the DOMAIN statement
// handler, only with --strict.
#pragma once

#include "platform/directory_search.h"

#include <cstddef>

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

// Reads the node list at `path` as bytes. False after "\n%s: the first line
// states CRC %05u, the text gives %05u.\n" when its first line is a comment
// that states a CRC (the digits after its last ':') and the text after it
// gives another. A list whose first line states none is not checked; one
// that cannot be read is left to the node list reader.
bool check_node_list_crc(const char* path);

// For a node list chosen from its series (`name` had no '.', `chosen` is the
// member picked): false after "\n%s: chosen from its series, but older
// (...) than %s (...); ...\n" when another member's first line gives a later
// date than the chosen one's. Members whose first line gives no date are not
// compared.
bool check_series_dates(const char* name, const char* chosen, directory_listings* known);
