// talvern: compiles the node lists that TALVERN.CFG names into TALVERN.NOD.
// Reads no environment; with no arguments it runs in the current directory
// exactly as it always has (options.h gives the options).
#include "driver/options.h"
#include "platform/console.h"
#include "platform/signal_cleanup.h"

int main(int argc, char** argv)
{
    // a file size limit must show as a short write that keeps the old index,
    // not kill the run half way
    ignore_file_size_signal();
    const int result = talvern_main(argc, argv);
    // with options, a full disk or a closed pipe must not pass for a complete
    // report; with none, talvern ends as it always has
    if (argc > 1 && !console_output_written()) {
        note("%s: cannot write the output\n", talvern_program_name);
        return result == run_succeeded ? run_report_lost : result;
    }
    return result;
}
