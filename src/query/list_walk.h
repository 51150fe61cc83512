// A walk over every line of the node lists that a configuration names, read
// exactly as talvern reads them: the same DOMAIN statement reading, the same
// series choice, the same text file rules (255-character lines, CR LF,
// Ctrl-Z) and the same line interpretation (node_list_line.h). Each line
// is handed to the caller's visitor with the address it gives. Never
// writes; prints nothing. Used by talvern-query's look-ups by name and by
// talvern-export.
#pragma once

#include "nodelist/node_list_line.h"

#include <cstddef>
#include <string>
#include <vector>

// One line of a node list, as the walk hands it out.
struct walked_line {
    const char* domain;         // the DOMAIN statement's name, as the index stores it
    const std::string* list;    // the node list as opened
    unsigned long number;       // the line's number in the list, counted from 1 by its line ends
    address_state address;      // where the line leaves the address (its row where `outcome` is row)
    node_line_outcome outcome;  // skipped (blank or comment) or row; a refused line ends the list
    const char* text;           // the line's bytes, without its line end
    std::size_t length;
};

// The visitor: called once per line; `context` is the caller's own.
using line_visitor = void (*)(const walked_line& line, void* context);

// Walks the configuration at `config_path` and every node list it names, in
// order. A list that cannot be opened now, one with a line that talvern
// would refuse (the rest of it is not read) and one whose read fails part
// way each add a note to `notes`. The names of the DOMAIN statements read go
// to `domains` where it is not null. False, with the reason in `fault`, when
// the configuration cannot be opened or read.
bool walk_node_lists(const std::string& config_path, line_visitor visit, void* context, std::vector<std::string>* notes,
                     std::string* fault, std::vector<std::string>* domains = nullptr);
