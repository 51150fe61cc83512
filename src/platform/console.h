// Console: the one road by which every message leaves the program. Messages
// go to standard output; a test can catch them in a string instead.
#pragma once

#include <string>

// Formats a message as printf does and sends it to the console.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Says the message, then returns false, so that a handler can fail in one
// statement: `return fail_with("\nOut of memory.\n");`.
bool fail_with(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From now on messages are appended to `sink` instead of standard output;
// nullptr sends them to standard output again.
void capture_console(std::string* sink);
