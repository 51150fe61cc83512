// Console: the one road by which every message of the four programs leaves
// them. A message is one of three kinds:
// - a report (say): the banner, progress, what was done, the results a
//   look-up or an export asks for; on standard output; left out in quiet
//   mode;
// - a failure (fail_with, complain): what a failing step says; counted;
//   sent to the program's failure stream, which is standard output for
//   talvern (its report is one text, failures and all, byte for byte) and
//   standard error for talvern-query, talvern-update and talvern-export
//   (console_form); never left out;
// - a note (note): on standard error, never counted and never left out:
//   a wait for a lock, a flag left out of an export, a series read without
//   its lock.
// A usage error is a failure of its own form (usage_fault), always on
// standard error. The programs whose messages name what strangers wrote
// (talvern-update) have every line shown safely (platform/shown_text.h);
// the others show a stranger's text safely where they put it in a message.
// Standard output is flushed before a line goes to standard error, so that
// both streams sent to one file (cron's mail, 2>&1) keep the order in which
// the lines were said.
// A test or a fuzz target catches both streams in strings instead
// (console_capture).
#pragma once

#include <string>
#include <string_view>

// Formats a report as printf does and sends it to standard output, unless
// the console is quiet.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A report already made: for a result built as one text (an export, a
// look-up's rows).
void say_text(std::string_view text);

// Sends a failure, formatted as printf does, to the failure stream and
// counts it; for a step that fails without returning false itself.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// complain, then false, so that a step can fail in one statement:
// `return fail_with("\nOut of memory.\n");`.
bool fail_with(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A note, formatted as printf does, on standard error.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The usage error of `program`, on standard error, in the form that the
// four programs share, as the GNU tools word it:
//   PROG: COMPLAINT
//   Try 'PROG --help' for more information.
// Counted as a failure; returns false.
bool usage_fault(const char* program, const std::string& complaint);

// The version line that --version says, the same for the four programs:
// "PROG (Talvern) VERSION".
void say_version(const char* program);

// Quiet mode on or off (off at the start): while it is on, say() prints
// nothing and only the failures and notes go out.
void set_console_quiet(bool only_failures);

// Failures to standard error (true) or to standard output with the reports
// (false, the start).
void set_console_failures_to_errors(bool to_errors);

// Every line shown safely (true), its control bytes but the tab written as
// \xhh and its one final newline kept; or as given (false, the start).
void set_console_shown_safely(bool shown_safely);

// The failures sent since the start or the last reset.
// The console's form while it lives: failures to standard error or not,
// every line shown safely or not (the two settings above); the form before
// it comes back when it goes. A program's top takes its form this way, so
// that a run in-process leaves the console as it found it.
struct console_form {
    console_form(bool failures_to_errors, bool shown_safely);
    console_form(const console_form&) = delete;
    console_form& operator=(const console_form&) = delete;
    ~console_form();

  private:
    bool earlier_failures_to_errors;
    bool earlier_shown_safely;
};

unsigned console_failure_count();
void reset_console_failure_count();

// From now on what goes to standard output waits, in order, until
// release_console_messages sends it on (`send`) or drops it: for a step
// whose report stands only when a check that ends after it passes.
void hold_console_messages();
void release_console_messages(bool send);

// From now on what would go to standard output is appended to `output`,
// and what would go to standard error to `errors`; nullptr sends that
// stream's messages to the stream again.
void capture_console(std::string* output, std::string* errors);

// Catches both streams while it lives, then gives the console back to
// whatever caught it before (a capture within a capture nests). The
// failures said while it lives are its own: counted by failures(), and no
// longer counted once it is gone, so that a program that runs a step of
// another in-process and words its failures itself counts each once.
struct console_capture {
    std::string output;
    std::string errors;

    console_capture();
    console_capture(const console_capture&) = delete;
    console_capture& operator=(const console_capture&) = delete;
    ~console_capture();

    unsigned failures() const;

  private:
    std::string* earlier_output;
    std::string* earlier_errors;
    unsigned failures_before;
};

// Flushes standard output; false where any of it could not be written (a
// full disk, a closed pipe), which must not pass for a complete answer.
bool console_output_written();
