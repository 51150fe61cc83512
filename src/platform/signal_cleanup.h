// Signal clean-up: the registry of the output files that are open, so that
// no run leaves a temporary file or a half rewritten file behind, however it
// ends. Every output file enters the registry from its first open until it
// is committed or abandoned (the writer, output_file.h, does both). While
// one is registered:
//   - SIGINT, SIGTERM and SIGHUP, where the program leaves them to their
//     usual action (an ignored or handled signal is left alone), undo what
//     each registered file did to the disk (its temporary file removed, or
//     the old content put back) and then end the process with the signal;
//   - an exit() abandons each one that the exiting process registered (a
//     return abandons them already, through their destructors; a process
//     forked after the open leaves the file to the one that opened it);
//   - SIGXFSZ is ignored, so that a write past the file size limit fails
//     with EFBIG, a short write that keeps the old file.
// The registry is changed only with the termination signals blocked, so
// that the handler never sees it half changed. Prints nothing.
#pragma once

#include <csignal>
#include <string>

struct output_file;
enum class output_mode;

// Blocks SIGINT, SIGTERM and SIGHUP for the life of the record.
struct termination_signals_blocked {
    sigset_t previous;
    termination_signals_blocked();
    ~termination_signals_blocked();
    termination_signals_blocked(const termination_signals_blocked&) = delete;
    termination_signals_blocked& operator=(const termination_signals_blocked&) = delete;
};

// Has the termination signals and an exit clean up the registered files
// (once per process; later calls do nothing). The writer calls it before
// its first open.
void catch_termination_signals();

// Has a write past the file size limit (RLIMIT_FSIZE) fail with EFBIG
// rather than end the process with SIGXFSZ; left alone where the program
// handles or ignores that signal already. open_output_file sees to it
// before its first open; a program calls it first where no write of its own
// (its report) may end it either.
void ignore_file_size_signal();

// Enters `file` in the registry, open in `mode`; with the signals blocked.
void register_open_file(output_file* file, output_mode mode);

// Takes `file` out of the registry and marks it closed; with the signals
// blocked. Harmless for a file that is not in it.
void unregister_open_file(output_file* file);

// Is `name` in `folder` the temporary file of a registered output file?
// (A stale temporary is removed only when it is none.)
bool is_registered_temporary(const std::string& folder, const std::string& name);
