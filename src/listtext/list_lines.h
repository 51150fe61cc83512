// A list's or a diff's text split into its lines (list_text.h's lines of
// any length, up to a Ctrl-Z), and those lines written out again as a list
// is written. Pure: the bytes stay the caller's, nothing opens a file. Used
// by the NODEDIFF and by the series update.
#pragma once

#include "listtext/list_text.h"

#include <cstddef>
#include <string>
#include <vector>

// A list or a diff split into its lines; the bytes stay the caller's.
struct list_lines {
    const char* data = nullptr;
    std::vector<text_line> lines;
};

// Splits `size` bytes at `data` into lines (up to a Ctrl-Z).
void split_list_lines(const char* data, std::size_t size, list_lines* text);

// True when both lines hold the same bytes (line ends aside).
bool same_line(const list_lines& a, std::size_t a_line, const list_lines& b, std::size_t b_line);

// The text as a written list: every line with CR LF, then one Ctrl-Z. A
// last line that had no line end at all stays without one, so that the CRC
// that its first line states still holds.
void append_list_form(const list_lines& text, std::string* out);

// Appends `count` lines of `text` from `first`, each with CR LF (the lines
// that have CR LF already copied in one piece).
void append_list_lines(const list_lines& text, std::size_t first, std::size_t count, std::string* out);
