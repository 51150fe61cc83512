// talvern: compiles the node lists that TALVERN.CFG names into TALVERN.NOD.
// Reads no environment; with no arguments it runs in the current directory
// exactly as it always has (options.h gives the options).
#include "driver/options.h"
#include "platform/output_file.h"

int main(int argc, char** argv)
{
    // a file size limit must show as a short write that keeps the old index,
    // not kill the run half way
    ignore_file_size_signal();
    return talvern_main(argc, argv);
}
