// Node index reader: reads TALVERN.NOD back into a plain record (the header
// words, the domain names, the rows) and checks it against the layout that
// index_format.h describes, field by field. Prints nothing: a fault comes back
// as one short line of text for the caller to print. Reads through the
// platform's plain files; part of talvern-query's library, not the
// compiler's. Called by talvern-query and by the tests of the writer.
#pragma once

#include "index/index_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


// An index as read: header[2] is the row count N and header[3] the domain
// count D as the header gives them; names[k - 1] is the name of domain k
// without its blanks.
struct node_index_image {
    std::uint16_t header[4] = {0, 0, 0, 0};
    std::vector<std::string> names;
    std::vector<index_row> rows;
};

// Reads the whole file at `path` into `bytes`, without waiting on a named
// pipe or a device. False with "cannot read: " and the system's reason in
// `fault` ("not a regular file" for a pipe or a device), or with "longer than
// any index (more than 1048568 bytes)" for a file that cannot be an index.
bool read_index_file(const char* path, std::string* bytes, std::string* fault);

// Decodes the bytes of an index file into `index` and checks them, in file
// order: the header, the length its counts give, every name record, every row
// (its domain number, then its order after the row before), and nothing left
// over. True for a sound file. False with the first fault in `fault`, such as
// "row 5 (offset 64) repeats the row before it: 1:100/5@fidonet"; `index`
// then holds what was decoded before it.
bool decode_node_index(const std::string& bytes, node_index_image* index, std::string* fault);

// Reads and decodes the file at `path`: read_index_file, then decode_node_index.
bool load_node_index(const char* path, node_index_image* index, std::string* fault);

// The position of the first row with this net and node, found by a binary
// search over the sorted rows, or the position where such a row would stand
// (rows.size() when after the last) if there is none.
std::size_t find_first_row(const node_index_image& index, std::int16_t net, std::int16_t node);

// True when the row at `position` exists and has this net and node.
bool row_has(const node_index_image& index, std::size_t position, std::int16_t net, std::int16_t node);

// The row as zone:net/node@domain, as talvern's warnings write it; the part
// after the '@' is empty for a domain number without a name record.
std::string format_entry(const node_index_image& index, const index_row& row);
