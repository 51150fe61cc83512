// Signal clean-up: a list of the open output files, newest first, linked
// through the files themselves, which the handler walks with
// async-signal-safe calls only.
#include "platform/signal_cleanup.h"

#include "platform/output_file.h"

#include <cstdlib>
#include <unistd.h>

namespace {

// The open output files, newest first; changed only with the termination
// signals blocked.
output_file* open_files = nullptr;

void clean_up_and_end(int signal_number)
{
    for (const output_file* file = open_files; file != nullptr; file = file->next_open) undo_output_on_disk(file);
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(signal_number, &usual, nullptr);
    // still blocked here: it ends the process as soon as the handler returns
    ::raise(signal_number);
}

// An exit abandons the files this process opened; those that a process
// forked from it inherited are its parent's.
extern "C" void clean_up_at_exit()
{
    const pid_t self = ::getpid();
    for (output_file** link = &open_files; *link != nullptr;) {
        if ((*link)->registered_by == self) {
            abandon_output_file(*link);  // takes it out of the list: *link is the next one now
        } else {
            link = &(*link)->next_open;
        }
    }
}

}  // namespace

termination_signals_blocked::termination_signals_blocked()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, &previous);
}

termination_signals_blocked::~termination_signals_blocked() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

void catch_termination_signals()
{
    static bool caught = false;
    if (caught) return;
    caught = true;
    std::atexit(clean_up_at_exit);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction cleaning {};
        cleaning.sa_handler = clean_up_and_end;
        sigemptyset(&cleaning.sa_mask);
        sigaddset(&cleaning.sa_mask, SIGINT);
        sigaddset(&cleaning.sa_mask, SIGTERM);
        sigaddset(&cleaning.sa_mask, SIGHUP);
        ::sigaction(signal_number, &cleaning, nullptr);
    }
}

void ignore_file_size_signal()
{
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    ::sigaction(SIGXFSZ, &ignored, nullptr);
}

void register_open_file(output_file* file, output_mode mode)
{
    file->mode = mode;
    file->registered_by = ::getpid();
    file->next_open = open_files;
    open_files = file;
}

void unregister_open_file(output_file* file)
{
    for (output_file** link = &open_files; *link != nullptr; link = &(*link)->next_open) {
        if (*link == file) {
            *link = file->next_open;
            break;
        }
    }
    file->next_open = nullptr;
    file->mode = output_mode::closed;
}

bool is_registered_temporary(const std::string& folder, const std::string& name)
{
    for (const output_file* file = open_files; file != nullptr; file = file->next_open) {
        if (file->mode != output_mode::replace_by_rename) continue;
        const std::size_t slash = file->temporary_path.rfind('/');
        const std::string base =
            slash == std::string::npos ? file->temporary_path : file->temporary_path.substr(slash + 1);
        if (base == name && output_directory_of(file->temporary_path) == folder) return true;
    }
    return false;
}
