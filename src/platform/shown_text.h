// Shown text: a name or a field that came from outside (a list's line, a
// file name from an inbound, an archive's member, an option's value) as a
// message may show it. Each control byte (0x00 to 0x1F) and DEL is written
// as \x and two hexadecimal digits, so that a stranger's text cannot move
// the cursor, clear the screen or forge a line of its own; the bytes above
// 127 stay as the text's code page has them. Prints nothing.
#pragma once

#include <string>

// What happens to the tab: a list's fields and the names in the update's
// messages keep it (it is harmless on a terminal and common in a field); an
// Internet flag, an option's value and an archive member's name have no use
// for one and show it as \x09.
enum class shown_tab { kept, escaped };

// The case of the two digits: lower ("\x1b") but for the archive members'
// names, which the ARC reader has always shown in upper case ("\x1B").
enum class shown_digits { lower, upper };

std::string shown_safely(const std::string& text, shown_tab tab = shown_tab::kept,
                         shown_digits digits = shown_digits::lower);

// One message line shown safely, its one final newline kept: a newline
// within it (a name that holds one) is shown as \x0a, so that it cannot
// forge a line of its own.
std::string shown_line(const std::string& line);
