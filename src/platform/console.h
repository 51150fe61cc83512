// Console: the one road by which every message leaves the program. Messages
// go to standard output; a test can catch them in a string instead. A
// message is either a report (the banner, progress, the summary, a warning)
// or a failure (what a failing step prints); quiet mode keeps the failures
// only.
#pragma once

#include <string>

// Formats a report or a warning as printf does and sends it to the console,
// unless the console is quiet.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends a failure message, which goes out in quiet mode too; for a step
// that fails without returning false itself.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends a failure message, then returns false, so that a handler can fail in
// one statement: `return fail_with("\nOut of memory.\n");`.
bool fail_with(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Quiet mode on or off (off at the start): while it is on, say() prints
// nothing and only the failures go out.
void set_console_quiet(bool only_failures);

// From now on messages are appended to `sink` instead of standard output;
// nullptr sends them to standard output again.
void capture_console(std::string* sink);

// From now on messages wait, in order, until release_console_messages
// sends them on (`send`) or drops them: for a step whose report stands only
// when a check that ends after it passes.
void hold_console_messages();
void release_console_messages(bool send);

// The forms of a usage error that the four programs share, as text, so that
// each sends them down its own road (talvern and talvern-update to standard
// error, talvern-query and talvern-export to the stream they were given):
// the complaint, "PROG: COMPLAINT\n", then the pointer to --help on a line
// of its own, as the GNU tools word it: "Try 'PROG --help' for more
// information.\n".
std::string usage_complaint_line(const char* program, const std::string& complaint);
std::string help_pointer_line(const char* program);
