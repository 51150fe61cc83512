// The update's console: what was done goes to standard output, one line per
// action (none with --quiet); every refusal goes to standard error and is
// counted, so that the run can end with exit 1. A test or a fuzz target can
// catch both streams in strings instead.
#pragma once

#include <string>

// `text` as it may go to a terminal or a mail: each control byte but the
// tab (and DEL) written as \xhh, so that no file or member name that
// strangers chose can forge a line or move a cursor.
std::string shown_name(const std::string& text);

// One message line so shown, its one final newline kept.
std::string shown_line(const std::string& line);

// Every line below goes out through shown_line: a name in it cannot break
// the line. One line on standard output (unless quiet), formatted as printf
// does.
void tell(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line on standard error, counted as a refusal; returns false, so that
// a step can fail in one statement: `return refuse("%s: ...\n", name);`.
bool refuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line on standard error that is no refusal (a wait for a lock).
void notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line on standard error that is no refusal (a bad option).
void complain_usage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Leaves out the lines on standard output from now on (or takes them again).
void set_quiet(bool quiet);

// The refusals counted since the start (or the last reset).
unsigned refusal_count();
void reset_refusal_count();

// From now on the lines are appended to `output` and `errors` instead of the
// two streams; nullptr for both sends them to the streams again.
void capture_update_console(std::string* output, std::string* errors);
