// talvern-update: the weekly update of the node list series that
// TALVERN.CFG names. Actions go to standard output, refusals to standard
// error; the exit code says which.
#include "platform/console.h"
#include "platform/signal_cleanup.h"
#include "update/update_run.h"

int main(int argc, char** argv)
{
    // a file size limit must show as a short write that keeps every file as
    // it was, not kill the run half way
    ignore_file_size_signal();
    const int result = run_update(argc, argv);
    // a full disk or a closed pipe must not pass for a complete report
    if (!console_output_written()) {
        note("%s: cannot write the output\n", update_program_name);
        return result == 0 ? update_refused : result;
    }
    return result;
}
