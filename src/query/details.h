// talvern-query's details: finds, for rows of the index, the node list line
// that put each one there, and shows that line's fields. It reads
// TALVERN.CFG and the node lists it names exactly as talvern does: the same
// DOMAIN statement reading, the same series choice, the same text file rules
// (255-character lines, CR LF, Ctrl-Z) and the same line interpretation
// (node_list_reader.h), so that a row and the line found for it always
// agree. Never writes; prints nothing itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One row asked about, and where it was found.
struct row_origin {
    std::int16_t zone = 0;
    std::int16_t net = 0;
    std::int16_t node = 0;
    std::string domain;              // the domain's name as the index stores it
    bool found = false;
    std::string list;                // the node list as opened
    unsigned long line_number = 0;   // counted from 1 by the list's line ends
    std::string line;                // the line as read, without its line end
};

// The node list named `list` in a configuration at `config_path`, as talvern
// run beside that configuration opens it: a relative name is taken from the
// configuration's directory, and a name without any '.' is the newest member
// of its series.
std::string node_list_path(const std::string& config_path, const char* list);

// Can the configuration at `config_path` be opened? False with the reason in
// `fault` (as find_row_origins gives it), so that a caller can refuse before
// it looks anything up.
bool configuration_opens(const std::string& config_path, std::string* fault);

// Reads the configuration at `config_path` and every node list it names, as
// talvern reads them, and marks each row of `rows` with the first line that
// makes it (the one that put it in the index; later repeats were dropped).
// A list that cannot be opened now adds a note to `notes`, as does one whose
// reading talvern would have refused. False, with the reason in `fault`,
// when the configuration cannot be opened or read.
bool find_row_origins(const std::string& config_path, std::vector<row_origin>* rows,
                      std::vector<std::string>* notes, std::string* fault);

// The fields of a node list line as FTS-5000 gives them: keyword, number,
// system name, location, sysop, phone, speed, then the flags; each as it
// may be shown on a terminal, a control character other than the tab (and
// DEL) written as \xhh.
struct node_list_fields {
    std::string keyword;    // "Zone", "Region", "Host", "Hub", "Pvt", "Hold", "Down", another word as written, or
                            // "none" for an empty keyword
    std::string number;
    std::string system;     // underscores shown as blanks
    std::string location;   // underscores shown as blanks
    std::string sysop;      // underscores shown as blanks
    std::string phone;
    std::string speed;
    std::string flags;      // the rest of the line, commas kept
};

// Splits one node list line (without its line end) at its commas.
node_list_fields split_node_list_line(const std::string& line);
