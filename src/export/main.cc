// talvern-export: the node lists of TALVERN.CFG as a DNS zone, JSON or binkd
// node lines. Output to standard output (or the file that -o names), notes
// and complaints to standard error.
#include "export/export_run.h"
#include "platform/console.h"
#include "platform/signal_cleanup.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // a file size limit must show as a short write that keeps the old file
    ignore_file_size_signal();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int result = run_export(arguments);
    // a full disk or a closed pipe must not pass for a complete output
    if (!console_output_written()) {
        note("%s: cannot write the output\n", export_program_name);
        return result == export_succeeded ? export_refused : result;
    }
    return result;
}
