// The NODEDIFF: a week's changes to a node list, as FTS-5000 lays them out.
// Its first line is an exact copy of the first line of the list it applies
// to; then come command lines, each a letter and a count n > 0:
//
//   A<n>  the next n lines of the diff are added to the new list
//   C<n>  the next n lines of the old list are copied
//   D<n>  the next n lines of the old list are skipped
//
// The commands count from the old list's first line (which the diff's first
// D normally removes, its first A then bringing the new first line), and
// must use up the old list exactly. Texts are held as lines of any length
// (list_text.h); nothing here opens a file. Called by the series update.
#pragma once

#include "listtext/list_lines.h"
#include "listtext/list_text.h"

#include <cstdint>
#include <string>
#include <vector>

// A command line: 'A', 'C' or 'D', decimal digits, blanks or tabs after
// them at most. Counts beyond 10^12 read as 10^12.
struct diff_command {
    char letter = 0;
    std::uint64_t count = 0;
};
bool read_diff_command(const char* line, std::size_t length, diff_command* command);

// True when the text is shaped as a diff: a first line and a command line
// after it. Says nothing of whether its commands fit any list.
bool looks_like_node_diff(const list_lines& text);

// What a diff made.
struct applied_diff {
    std::string list;       // the new list, CR LF lines and one Ctrl-Z
    list_header header;     // its first line read
    std::uint16_t crc = 0;  // the CRC of its text, which its first line states
};

// Applies `diff` (called `diff_name` in messages) to `old_list` (called
// `old_name`). False after one line on standard error, "LABEL: DIFF line N:
// reason", for a first line that differs from the old list's, a line that is
// no command, a count of 0, a C or D past the end of the old list, an A past
// the end of the diff, or old lines left over at the end; "LABEL: DIFF:
// reason" where the new list states no CRC or another one than its text has.
bool apply_node_diff(const char* label, const char* diff_name, const char* old_name, const list_lines& old_list,
                     const list_lines& diff, applied_diff* result);
